#pragma once

#include <juce_core/juce_core.h>

namespace tarvox
{
/** The most channels any loaded file may have: the framework's channel layouts hold no more. */
constexpr int maxAudioChannels = 128;

/** Far beyond any real file, and small enough that no reader's frame arithmetic can overflow. */
namespace HeaderLimits
{
    constexpr int maxBitsPerSample = 64;
    constexpr int maxFrameBytes = maxAudioChannels * 8;
    constexpr double maxSampleRate = 1.0e8;
    constexpr juce::int64 maxFormatChunk = 4096;
} // namespace HeaderLimits

//==============================================================================
/** What a WAV, AIFF, W64 or CAF file really holds, read from its header before any reader sees it.

    Readers trust the sizes and counts in a header, so the loader hands them a rebuilt file
    instead (see CheckedStream): the file's own format chunk, with counts cut down to what is
    present, followed by the sample data that is actually there, and no other chunk. A W64 or
    CAF file is rebuilt as a WAV file of the same samples.
*/
struct CheckedAudioLayout
{
    /** The form of the rebuilt file. */
    enum class Container
    {
        wav,
        aiff
    };

    /** The format of the file itself, which its name's extension must give. */
    enum class Format
    {
        wav,
        aiff,
        w64,
        caf
    };

    Container container = Container::wav;
    Format format = Format::wav;
    bool bigEndian = false; ///< RIFX: a WAV file in big-endian byte order
    bool aifc = false;
    juce::MemoryBlock formatBody; ///< the format chunk's body, its counts and widths corrected
    juce::int64 dataStart = 0; ///< where the sample data starts in the file
    juce::int64 numFrames = 0; ///< whole frames present in the file
    int numChannels = 0;
    int bitsPerSample = 0; ///< the precision the samples decode to
    double sampleRate = 0.0;
    int frameBytes = 0; ///< bytes of one frame of all channels
};

/** The outcome of checking a header: whether the stream is WAV, AIFF, W64 or CAF at all, and if
    so whether it may be read, with what it holds.
*/
struct AudioHeaderCheck
{
    enum class Verdict
    {
        notWavOrAiff, ///< some other format: left to its own reader
        refused, ///< a stream of these formats that must not be read
        accepted
    };

    Verdict verdict = Verdict::notWavOrAiff;
    CheckedAudioLayout layout; ///< meaningful only when accepted

    static AudioHeaderCheck refusal() { return { Verdict::refused, {} }; }
    static AudioHeaderCheck acceptance (CheckedAudioLayout layout) { return { Verdict::accepted, std::move (layout) }; }
};
} // namespace tarvox
