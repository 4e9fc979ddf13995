/*
 * Walks the chunks of an AIFF or AIFC stream and builds the layout of what it holds. COMM gives
 * the shape and the declared frame count, SSND the place and size of the sample data. The count is
 * cut to the data present only after the walk, so the two chunks may come in either order. A
 * stream lacking either one is refused.
 */
#include "read/header/AiffHeader.h"
#include "read/header/ChunkWalker.h"

#include <cmath>

namespace tarvox
{
namespace
{
    /** The 80-bit IEEE extended sample rate of an AIFF file, or 0 if it is not a plain number. */
    double readExtended (const juce::uint8* p)
    {
        // The low 15 bits are the exponent, biased by 16383, and the mantissa has its integer bit
        // on top, hence the further 63. For 44100 the exponent is 16398 and the mantissa 44100 *
        // 2^48, scaled by 2^-48.
        const auto exponent = ((p[0] & 0x7f) << 8) | p[1];
        const auto mantissa = juce::ByteOrder::bigEndianInt64 (p + 2);

        if ((p[0] & 0x80) != 0 || exponent == 0x7fff)
            return 0.0;

        return std::ldexp (static_cast<double> (mantissa), exponent - 16383 - 63);
    }

    bool checkAiffFormat (const juce::MemoryBlock& body, bool aifc, CheckedAudioLayout& layout)
    {
        using namespace HeaderLimits;

        // Channels, frames, bits and rate take 2 + 4 + 2 + 10 = 18 bytes; AIFC adds a four-byte
        // compression type.
        if (body.getSize() < (aifc ? 22u : 18u))
            return false;

        const auto* p = static_cast<const juce::uint8*> (body.getData());
        const auto channels = static_cast<int> (juce::ByteOrder::bigEndianShort (p));
        const auto declaredFrames = juce::ByteOrder::bigEndianInt (p + 2);
        const auto bits = static_cast<int> (juce::ByteOrder::bigEndianShort (p + 6));
        const auto rate = readExtended (p + 8);

        if (channels < 1 || channels > maxAudioChannels || bits < 1 || bits > maxBitsPerSample)
            return false;
        // A rate that readExtended turned into 0 is refused here as well.
        if (! (rate >= 1.0 && rate <= maxSampleRate) || declaredFrames > 0x7fffffffu)
            return false;

        // Samples occupy whole bytes, so 12 bits take 2 and 20 bits take 3.
        auto sampleBytes = (bits + 7) / 8;

        if (aifc)
        {
            // Plain samples in either byte order, or floats: other compressions are not read.
            const auto is = [p] (const char* type) { return std::memcmp (p + 18, type, 4) == 0; };

            // The type alone decides this width, whatever bit count the chunk declares.
            if (is ("fl64") || is ("FL64"))
                sampleBytes = 8;
            else if (! (is ("NONE") || is ("twos") || is ("sowt") || is ("fl32") || is ("FL32")))
                return false;
        }

        layout.formatBody = body;
        layout.numChannels = channels;
        layout.bitsPerSample = bits;
        layout.sampleRate = rate;
        // At least 1 after the checks above, so it can be divided by.
        layout.frameBytes = channels * sampleBytes;
        layout.numFrames = declaredFrames;
        return true;
    }
} // namespace

AudioHeaderCheck checkAiffHeader (juce::InputStream& stream, bool aifc)
{
    CheckedAudioLayout layout;
    layout.container = CheckedAudioLayout::Container::aiff;
    layout.format = CheckedAudioLayout::Format::aiff;
    layout.aifc = aifc;
    // Stays negative until SSND is found, which tells a missing chunk from an empty one.
    juce::int64 dataBytes = -1;
    bool haveFormat = false;

    const auto walked = walkChunks (stream, true, "SSND", [&] (Chunk& chunk) {
        if (chunk.is ("SSND"))
        {
            juce::uint8 head[8] {};
            if (chunk.size < 8 || stream.read (head, 8) != 8)
                return ChunkStep::refuse;
            // SSND opens with an offset and a block size of four bytes each, and the samples start
            // offset bytes after those. An offset past the data present leaves 0 bytes.
            const auto offset = static_cast<juce::int64> (juce::ByteOrder::bigEndianInt (head));
            layout.dataStart = chunk.bodyStart + 8 + offset;
            dataBytes = juce::jmax<juce::int64> (0, chunk.bytesPresent() - 8 - offset);
        }
        else if (chunk.is ("COMM"))
        {
            const auto body = readChunkBody (stream, chunk, HeaderLimits::maxFormatChunk);
            if (! body.has_value() || ! checkAiffFormat (*body, aifc, layout))
                return ChunkStep::refuse;
            haveFormat = true;
        }

        return ChunkStep::next;
    });

    if (! walked || ! haveFormat || dataBytes < 0)
        return AudioHeaderCheck::refusal();

    // With 6-byte frames and 1000 bytes present, a declared 200 becomes 166; the partial frame is
    // dropped.
    layout.numFrames = juce::jmin (layout.numFrames, dataBytes / layout.frameBytes);

    // The rebuilt COMM chunk says how many frames are really there.
    const auto frames = juce::ByteOrder::swapIfLittleEndian (static_cast<juce::uint32> (layout.numFrames));
    // The frame count follows the two-byte channel count.
    std::memcpy (static_cast<juce::uint8*> (layout.formatBody.getData()) + 2, &frames, 4);
    return AudioHeaderCheck::acceptance (std::move (layout));
}
} // namespace tarvox
