#include "read/header/MetadataChunks.h"
#include "read/header/ChunkWalker.h"

#include <algorithm>

namespace tarvox
{
namespace
{
    // Far beyond any description or marker list; a larger chunk is not carried.
    constexpr juce::int64 maxChunkBytes = 1 << 20;

    /** Whether a list of cue points or a sampler chunk holds the entries it counts. */
    bool holdsItsEntries (const SourceMetadata::Chunk& chunk)
    {
        const auto size = static_cast<juce::int64> (chunk.body.getSize());
        const auto* body = static_cast<const juce::uint8*> (chunk.body.getData());

        if (chunk.is ("cue "))
            return size >= 4 && 4 + 24 * static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (body)) <= size;

        if (chunk.is ("smpl"))
            return size >= 36 && 36 + 24 * static_cast<juce::int64> (juce::ByteOrder::littleEndianInt (body + 28)) <= size;

        return true;
    }

    bool isCarried (const Chunk& chunk)
    {
        return chunk.is ("bext") || chunk.is ("LIST") || chunk.is ("iXML") || chunk.is ("cue ") || chunk.is ("smpl");
    }

    bool isInfoList (const SourceMetadata::Chunk& chunk)
    {
        return chunk.body.getSize() >= 4 && std::memcmp (chunk.body.getData(), "INFO", 4) == 0;
    }
} // namespace

std::vector<SourceMetadata::Chunk> readMetadataChunks (juce::InputStream& stream)
{
    std::vector<SourceMetadata::Chunk> chunks;

    if (! stream.setPosition (12))
        return chunks;

    const auto alreadyHas = [&chunks] (const SourceMetadata::Chunk& chunk) {
        return std::any_of (chunks.begin(), chunks.end(), [&chunk] (const auto& kept) { return kept.is (chunk.id); });
    };

    walkChunks (stream, false, "data", [&] (Chunk& chunk) {
        if (! isCarried (chunk) || chunk.size > maxChunkBytes)
            return ChunkStep::next;

        auto body = readChunkBody (stream, chunk, maxChunkBytes);

        if (! body.has_value())
            return ChunkStep::stop;

        // Moved: the framework's copy of an empty block hands memcpy a null pointer.
        SourceMetadata::Chunk read;
        std::memcpy (read.id, chunk.id, 4);
        read.body = std::move (*body);

        // Only the first of each, and of the lists only INFO: the others describe what no output holds.
        if ((! read.is ("LIST") || isInfoList (read)) && holdsItsEntries (read) && ! alreadyHas (read))
            chunks.push_back (std::move (read));

        return ChunkStep::next;
    });

    return chunks;
}
} // namespace tarvox
