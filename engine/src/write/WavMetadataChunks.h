#pragma once

#include "base/SourceMetadata.h"
#include "write/FormatWriter.h"

namespace tarvox
{
/** A source's WAV chunks in its WAV outputs, after their samples, where neither road's header
    has to make room for them.
*/
namespace WavMetadataChunks
{
    /** The chunks as they follow an output's samples, each with its header and pad byte, for an
        output whose first frame is the source's frame firstSourceFrame: cue points and loops
        move back by it (those that would come before the output's start are left out), and
        bext's time reference, the time of the first frame, on. Empty for metadata without WAV
        chunks.
    */
    juce::MemoryBlock make (const SourceMetadata& metadata, juce::int64 firstSourceFrame);

    /** What the framework's WAV writer leaves out of a file of numFrames: the chunks after its
        samples, and its RIFF (or RF64) size counting them. A plain RIFF file that has no room
        for them within its 32-bit size carries none.
    */
    class Addition final : public FormatWriter::Addition
    {
    public:
        Addition (const SourceMetadata& metadata, juce::int64 firstSourceFrame, int numChannels, int bitsPerSample, juce::int64 numFrames);

        bool complete (DurableFile& file) override;
        std::vector<std::string> carried() const override;

        /** The chunks, as make gives them, and their names. */
        const juce::MemoryBlock& getChunks() const noexcept { return chunks; }
        const std::vector<std::string>& getNames() const noexcept { return names; }

    private:
        juce::MemoryBlock chunks;
        std::vector<std::string> names;
        int numChannels, bitsPerSample;
        juce::int64 numFrames;
        bool written = false;
    };
} // namespace WavMetadataChunks
} // namespace tarvox
