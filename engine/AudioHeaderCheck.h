#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** The most channels any loaded file may have: the framework's channel layouts hold no more. */
constexpr int maxAudioChannels = 128;

//==============================================================================
/** What a WAV or AIFF file really holds, read from its header before the framework sees it.

    The framework's readers trust every size and count in a header, so the loader hands them a
    rebuilt file instead: the file's own format chunk (with counts cut down to what is present)
    followed by the sample data that is actually there, and no other chunk.
*/
struct CheckedAudioLayout
{
    enum class Container
    {
        wav,
        aiff
    };

    Container container = Container::wav;
    juce::MemoryBlock formatChunk; ///< the whole format chunk, header included, counts corrected
    juce::int64 dataStart = 0; ///< where the sample data starts in the file
    juce::int64 numFrames = 0; ///< whole frames present in the file
    int numChannels = 0;
    int bitsPerSample = 0;
    double sampleRate = 0.0;
    int frameBytes = 0; ///< bytes of one frame of all channels
    bool integerPcm = false; ///< plain or extensible integer PCM (WAV)
    bool aifc = false;
};

/** Checks the header of a WAV (RIFF, RF64, BW64) or AIFF stream. Gives the layout, or nothing
    for a file that must be refused. Sets isWavOrAiff to say whether the stream is one of those
    at all; other streams are left to the framework.
*/
std::optional<CheckedAudioLayout> checkAudioHeader (juce::InputStream& stream, bool& isWavOrAiff);

/** A rebuilt file that holds only the checked format chunk and the sample data present; it
    reads the samples from the original stream. Length in bytes stays within 32 bits.
*/
std::unique_ptr<juce::InputStream> makeCheckedStream (std::unique_ptr<juce::InputStream> original, const CheckedAudioLayout& layout);

/** Whether the sample data present fits a rebuilt file at all; if not, the file is too long. */
bool fitsCheckedStream (const CheckedAudioLayout& layout);
