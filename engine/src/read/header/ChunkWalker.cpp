/*
 * Steps through the chunks of a RIFF or FORM stream, giving each to a visitor that may read the
 * body, change the declared size or end the walk. The next position is computed from the chunk's
 * own start and size, so it does not matter how much the visitor read.
 */
#include "read/header/ChunkWalker.h"

#include <algorithm>

namespace tarvox
{
namespace
{
    std::optional<Chunk> readChunkHeader (juce::InputStream& stream, bool bigEndian, juce::int64 streamEnd)
    {
        Chunk chunk;
        juce::uint8 size[4] {};

        if (stream.read (chunk.id, 4) != 4 || stream.read (size, 4) != 4)
            return std::nullopt;

        chunk.size = bigEndian ? juce::ByteOrder::bigEndianInt (size) : juce::ByteOrder::littleEndianInt (size);
        chunk.bodyStart = stream.getPosition();
        chunk.streamEnd = streamEnd;
        return chunk;
    }

    bool looksLikeChunkId (const juce::uint8* id)
    {
        return std::all_of (id, id + 4, [] (juce::uint8 c) { return c >= 0x20 && c <= 0x7e; });
    }

    /** Where the chunk after an odd-sized one starts: after its pad byte, or right at its end
        where the writer left the pad byte out.
    */
    juce::int64 afterOddChunk (juce::InputStream& stream, juce::int64 chunkEnd)
    {
        juce::uint8 bytes[5] {};
        // Too few bytes left to compare both positions, so the pad byte is assumed.
        if (! stream.setPosition (chunkEnd) || stream.read (bytes, 5) != 5)
            return chunkEnd + 1;

        // With "LIST" right at the end, the first four bytes are printable; the four from the next
        // byte end in a size byte, often unprintable, which shows that there is no pad.
        return looksLikeChunkId (bytes) && ! looksLikeChunkId (bytes + 1) ? chunkEnd : chunkEnd + 1;
    }
} // namespace

bool walkChunks (juce::InputStream& stream, bool bigEndian, const char* sampleDataId, const std::function<ChunkStep (Chunk&)>& visit)
{
    const auto streamEnd = stream.getTotalLength();

    while (stream.getPosition() + 8 <= streamEnd)
    {
        auto chunk = readChunkHeader (stream, bigEndian, streamEnd);
        if (! chunk.has_value())
            return true;

        if (! chunk->is (sampleDataId) && chunk->isCutShort())
            return false;

        const auto step = visit (*chunk);
        if (step == ChunkStep::refuse)
            return false;
        // Checked again after the visit because the visitor may have replaced the size.
        if (step == ChunkStep::stop || chunk->isCutShort())
            return true;

        const auto chunkEnd = chunk->bodyStart + chunk->size;
        if (! stream.setPosition ((chunk->size & 1) != 0 ? afterOddChunk (stream, chunkEnd) : chunkEnd))
            return true;
    }

    return true;
}

std::optional<juce::MemoryBlock> readChunkBody (juce::InputStream& stream, const Chunk& chunk, juce::int64 maxSize)
{
    // Checked before allocating, so a huge declared size costs no memory.
    if (chunk.size > maxSize)
        return std::nullopt;

    juce::MemoryBlock body (static_cast<size_t> (chunk.size));
    if (stream.read (body.getData(), static_cast<int> (chunk.size)) != static_cast<int> (chunk.size))
        return std::nullopt;
    return body;
}
} // namespace tarvox
