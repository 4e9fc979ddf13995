#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>

/** Writing a result through one of the framework's audio formats into a file that replaces the
    previous one only once it is complete.
*/
namespace FormatWriter
{
/** Fills destination with count samples of channel from frame start, as the framework's
    writers take them: integers left-justified in 32 bits, or the bits of floats when the
    format writes floating point.
*/
using Converter = std::function<void (int channel, int start, int count, int* destination)>;

/** What to write: its shape and the format's settings. */
struct Layout
{
    int numChannels = 0;
    int numSamples = 0;
    double sampleRate = 0.0;
    int bitsPerSample = 16;
    int qualityOptionIndex = 0;
};

/** Writes layout.numSamples frames from convert at outputFile, through a temporary file beside
    it that is renamed over the target once its data is on the disk. Returns an empty string on
    success, otherwise the reason; a failed write leaves the previous file untouched and nothing
    else behind.
*/
juce::String write (juce::AudioFormat& format, const Layout& layout, const Converter& convert, const juce::File& outputFile);
} // namespace FormatWriter
