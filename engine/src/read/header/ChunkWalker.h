#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <functional>
#include <optional>

namespace tarvox
{
/** One chunk of a RIFF or FORM stream: its id, its declared size and where its body starts. */
struct Chunk
{
    char id[4] {};
    juce::int64 size = 0; ///< as declared; a visitor may replace a size the header left open
    juce::int64 bodyStart = 0;
    juce::int64 streamEnd = 0;

    bool is (const char* expected) const { return std::memcmp (id, expected, 4) == 0; }
    bool isCutShort() const { return size > streamEnd - bodyStart; }
    juce::int64 bytesPresent() const { return juce::jmin (size, streamEnd - bodyStart); }
};

/** What the walk does after a visitor has seen a chunk. */
enum class ChunkStep
{
    next,
    stop,
    refuse
};

/** Walks the chunks from the stream's position to its end, calling visit for each, and skips
    each chunk's body and pad byte. The rules every chunk obeys: only the sample data chunk
    (sampleDataId) may run past the end, which ends the walk, as a recording cut short does;
    any other chunk that does makes the file one to refuse. An odd-sized chunk is followed by
    a pad byte, unless what follows its end is a chunk id and what follows the pad is not: some
    writers leave the pad out.

    Returns false when the file must be refused.
*/
bool walkChunks (juce::InputStream& stream, bool bigEndian, const char* sampleDataId, const std::function<ChunkStep (Chunk&)>& visit);

/** Reads a chunk's body from the stream's position, or nothing if it is larger than maxSize or
    not all there.
*/
std::optional<juce::MemoryBlock> readChunkBody (juce::InputStream& stream, const Chunk& chunk, juce::int64 maxSize);
} // namespace tarvox
