#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

/** Writing a result as a WAV file that replaces the previous one only once it is complete. */
namespace WavWriter
{
/** Writes buffer × gain (each product rounded to a float) at outputFile through a temporary file beside it, which is renamed over
    the target once its data is on the disk. bitDepth is 8, 16, 24 or 32 (floating point).
    Returns an empty string on success, otherwise the reason; a failed write leaves the
    previous file untouched and nothing else behind.
*/
juce::String write (const juce::AudioBuffer<float>& buffer, double sampleRate, int bitDepth, const juce::File& outputFile, double gain);
} // namespace WavWriter
