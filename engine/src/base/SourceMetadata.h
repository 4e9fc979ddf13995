#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <string>
#include <vector>

namespace tarvox
{
/** What a source says of itself beyond its samples, in the forms its outputs carry: a WAV
    file's descriptive chunks and a FLAC file's Vorbis comments.
*/
struct SourceMetadata
{
    /** One RIFF chunk as the source holds it, little-endian: its id and its body. */
    struct Chunk
    {
        char id[4] {};
        juce::MemoryBlock body;

        bool is (const char* expected) const noexcept { return std::memcmp (id, expected, 4) == 0; }
    };

    std::vector<Chunk> wavChunks; ///< bext, LIST (of INFO), iXML, "cue " and smpl, each at most once, in the source's order
    std::vector<std::string> vorbisComments; ///< "NAME=value" each, as FLAC holds them, without the vendor's

    bool isEmpty() const noexcept { return wavChunks.empty() && vorbisComments.empty(); }

    /** What it holds, as a report names it: each chunk's id ("LIST/INFO" for the list of INFO,
        "cue" for "cue "), then "VORBIS_COMMENT" for the comments.
    */
    std::vector<std::string> names() const;
};
} // namespace tarvox
