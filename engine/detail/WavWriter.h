#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <stop_token>

/** Writing a result as a WAV file that replaces the previous one only once it is complete. */
namespace WavWriter
{
/** Writes buffer × gain (each product rounded to a float) at outputFile through a scratch file beside it, which replaces the
    target once its data is on the disk. bitDepth is 8, 16, 24 or 32 (floating point).
    Returns an empty string on success, otherwise the reason; a failed write leaves the
    previous file untouched and nothing else behind. A stop request gives up between blocks,
    as a failed write.
*/
juce::String write (const juce::AudioBuffer<float>& buffer, double sampleRate, int bitDepth, const juce::File& outputFile, double gain, const std::stop_token& stop = {});
} // namespace WavWriter
