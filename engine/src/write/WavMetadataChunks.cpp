#include "write/WavMetadataChunks.h"

#include "files/DurableFile.h"
#include "write/WavHeaderWriter.h"

#include <limits>

namespace tarvox
{
namespace
{
    juce::uint32 u32At (const juce::MemoryBlock& block, size_t offset)
    {
        return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + offset);
    }

    void setU32 (juce::MemoryBlock& block, size_t offset, juce::uint64 value)
    {
        for (size_t i = 0; i < 4; ++i)
            block[offset + i] = static_cast<char> ((value >> (8 * i)) & 0xff);
    }

    /** A frame position moved back by shift; nothing when it falls outside the file's 32 bits. */
    std::optional<juce::uint32> shifted (juce::uint32 position, juce::int64 shift)
    {
        const auto moved = static_cast<juce::int64> (position) - shift;

        if (moved < 0 || moved > std::numeric_limits<juce::uint32>::max())
            return std::nullopt;
        return static_cast<juce::uint32> (moved);
    }

    /** Keeps the entries of entryBytes after headerBytes whose positions keep moves to their new
        places; rewrites the count at countOffset.
    */
    juce::MemoryBlock keepEntries (const juce::MemoryBlock& body, size_t headerBytes, size_t countOffset, const std::function<bool (juce::MemoryBlock&)>& keep)
    {
        constexpr size_t entryBytes = 24;
        const auto count = static_cast<size_t> (u32At (body, countOffset));
        juce::MemoryBlock result (body.getData(), headerBytes);
        juce::uint32 kept = 0;

        for (size_t i = 0; i < count; ++i)
        {
            juce::MemoryBlock entry (static_cast<const char*> (body.getData()) + headerBytes + i * entryBytes, entryBytes);

            if (keep (entry))
            {
                result.append (entry.getData(), entryBytes);
                ++kept;
            }
        }

        // What follows the entries, as a sampler's own data, stays as it was.
        const auto end = headerBytes + count * entryBytes;
        result.append (static_cast<const char*> (body.getData()) + end, body.getSize() - end);
        setU32 (result, countOffset, kept);
        return result;
    }

    juce::MemoryBlock bodyFor (const SourceMetadata::Chunk& chunk, juce::int64 shift)
    {
        if (shift == 0)
            return chunk.body;

        // A cue point's position and its offset in the data are frames.
        if (chunk.is ("cue "))
            return keepEntries (chunk.body, 4, 0, [shift] (juce::MemoryBlock& point) {
                const auto position = shifted (u32At (point, 4), shift), offset = shifted (u32At (point, 20), shift);
                if (! position.has_value() || ! offset.has_value())
                    return false;
                setU32 (point, 4, *position);
                setU32 (point, 20, *offset);
                return true;
            });

        // A loop that would start before the output's first frame is no longer the loop.
        if (chunk.is ("smpl"))
            return keepEntries (chunk.body, 36, 28, [shift] (juce::MemoryBlock& loop) {
                const auto start = shifted (u32At (loop, 8), shift), end = shifted (u32At (loop, 12), shift);
                if (! start.has_value() || ! end.has_value())
                    return false;
                setU32 (loop, 8, *start);
                setU32 (loop, 12, *end);
                return true;
            });

        // The time reference counts the frames since midnight to the first one.
        constexpr size_t timeReference = 338;
        if (chunk.is ("bext") && chunk.body.getSize() >= timeReference + 8)
        {
            auto body = chunk.body;
            const auto time = static_cast<juce::uint64> (u32At (body, timeReference)) | (static_cast<juce::uint64> (u32At (body, timeReference + 4)) << 32);
            const auto moved = time + static_cast<juce::uint64> (shift);
            setU32 (body, timeReference, moved & 0xffffffff);
            setU32 (body, timeReference + 4, moved >> 32);
            return body;
        }

        return chunk.body;
    }
} // namespace

namespace WavMetadataChunks
{
    juce::MemoryBlock make (const SourceMetadata& metadata, juce::int64 firstSourceFrame)
    {
        juce::MemoryBlock chunks;

        for (const auto& chunk : metadata.wavChunks)
        {
            const auto body = bodyFor (chunk, firstSourceFrame);
            juce::MemoryBlock size (4, true);
            setU32 (size, 0, body.getSize());

            chunks.append (chunk.id, 4);
            chunks.append (size.getData(), 4);
            chunks.append (body.getData(), body.getSize());

            if ((body.getSize() & 1) != 0)
                chunks.append ("\0", 1);
        }

        return chunks;
    }

    Addition::Addition (const SourceMetadata& metadata, juce::int64 firstSourceFrame, int channels, int bits, juce::int64 frames)
        : chunks (make (metadata, firstSourceFrame)), numChannels (channels), bitsPerSample (bits), numFrames (frames)
    {
        for (const auto& name : metadata.names())
            if (name != "VORBIS_COMMENT")
                names.push_back (name);
    }

    bool Addition::complete (DurableFile& file)
    {
        if (chunks.isEmpty())
            return true;

        const auto trailing = static_cast<juce::int64> (chunks.getSize());
        const auto riffSize = WavHeaderWriter::riffSizeOf (numChannels, bitsPerSample, numFrames) + trailing;
        const auto dataSize = WavHeaderWriter::bytesPerFrame (numChannels, bitsPerSample) * numFrames;

        // The framework's writer turns a file of 4 GiB of samples or more into RF64, whose size is in its ds64 chunk.
        const auto rf64 = dataSize >= (juce::int64 { 1 } << 32);

        if (! rf64 && ! WavHeaderWriter::fitsPlainRiff (numChannels, bitsPerSample, numFrames, trailing))
            return true;

        juce::MemoryBlock size;
        size.setSize (rf64 ? 8 : 4, true);
        setU32 (size, 0, static_cast<juce::uint64> (riffSize) & 0xffffffff);
        if (rf64)
            setU32 (size, 4, static_cast<juce::uint64> (riffSize) >> 32);

        file.setPosition (WavHeaderWriter::trailingChunksStart (numChannels, bitsPerSample, numFrames));
        written = file.write (chunks.getData(), chunks.getSize());
        file.setPosition (rf64 ? 20 : 4);
        return file.write (size.getData(), size.getSize()) && written;
    }

    std::vector<std::string> Addition::carried() const
    {
        return written ? names : std::vector<std::string> {};
    }
} // namespace WavMetadataChunks
} // namespace tarvox
