#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace tarvox
{
/** The header the framework's WAV writer puts before the samples of a plain RIFF file without
    metadata, made up front, so that the samples can be written at their places in any order.
*/
namespace WavHeaderWriter
{
    /** Its length, which the framework keeps fixed whatever the layout. */
    constexpr int size = 104;

    /** The bytes of one frame: every channel's sample. */
    juce::int64 bytesPerFrame (int numChannels, int bitsPerSample) noexcept;

    /** True when numFrames of this shape, and trailingBytes of chunks after them, fit a plain
        RIFF file, whose sizes are 32 bits.
    */
    bool fitsPlainRiff (int numChannels, int bitsPerSample, juce::int64 numFrames, juce::int64 trailingBytes = 0) noexcept;

    /** What the RIFF size counts of a file of numFrames: everything after its own eight bytes
        up to the end of the samples and their pad byte.
    */
    juce::int64 riffSizeOf (int numChannels, int bitsPerSample, juce::int64 numFrames) noexcept;

    /** Where the chunks after the samples of a file of numFrames start: past the pad byte. */
    juce::int64 trailingChunksStart (int numChannels, int bitsPerSample, juce::int64 numFrames) noexcept;

    /** The header of a file of numFrames as the framework writes it: integer PCM below 32 bits,
        floating point at 32, an extensible format chunk where the channel count has a layout of
        its own (3 to 8 channels); its RIFF size counts trailingBytes of chunks after the
        samples too. Only for files that fit plain RIFF.
    */
    std::array<char, size> make (int numChannels, double sampleRate, int bitsPerSample, juce::int64 numFrames, juce::int64 trailingBytes = 0);
} // namespace WavHeaderWriter
} // namespace tarvox
