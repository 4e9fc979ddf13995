/*
 * Walks a stream of chunks, each a four-byte id, a four-byte size and a body, from its current
 * position. Each header read is passed to a visitor, whose answer continues, ends or refuses the
 * walk. During its visit the stream stands at the body, where readChunkBody expects it.
 */
#include "ChunkWalker.h"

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
} // namespace

bool walkChunks (juce::InputStream& stream, bool bigEndian, const char* sampleDataId, const std::function<ChunkStep (Chunk&)>& visit)
{
    const auto streamEnd = stream.getTotalLength();

    while (stream.getPosition() + 8 <= streamEnd)
    {
        auto chunk = readChunkHeader (stream, bigEndian, streamEnd);
        if (! chunk.has_value())
            return true;

        // The sample data alone may run past the end of the stream; any other chunk cut short
        // fails the walk.
        if (! chunk->is (sampleDataId) && chunk->isCutShort())
            return false;

        const auto step = visit (*chunk);
        if (step == ChunkStep::refuse)
            return false;
        if (step == ChunkStep::stop || chunk->isCutShort())
            return true;

        // An odd body is followed by a pad byte: 5 bytes at 20 put the next header at 26. Counting
        // from bodyStart lets the visitor read as much or as little as it likes.
        if (! stream.setPosition (chunk->bodyStart + chunk->size + (chunk->size & 1)))
            return true;
    }

    return true;
}

std::optional<juce::MemoryBlock> readChunkBody (juce::InputStream& stream, const Chunk& chunk, juce::int64 maxSize)
{
    // Tested before allocating, so a wrong size in the header cannot claim more than maxSize.
    if (chunk.size > maxSize)
        return std::nullopt;

    juce::MemoryBlock body (static_cast<size_t> (chunk.size));
    if (stream.read (body.getData(), static_cast<int> (chunk.size)) != static_cast<int> (chunk.size))
        return std::nullopt;
    return body;
}
