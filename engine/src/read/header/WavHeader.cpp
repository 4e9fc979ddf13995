/*
 * Decides whether a WAV format chunk describes samples that can be read, and corrects the chunk
 * where its block align or sample width misstates them. checkWavHeader walks the chunks, notes
 * where the samples lie and passes the format body to checkWavFormat, which fills the layout.
 * encodingOf and frameBytesOf do the judging through FormatFields, a view that reads and patches
 * the body in place. The number of frames is computed after the walk, since the data may come
 * before the format.
 */
#include "read/header/WavHeader.h"
#include "read/header/ChunkWalker.h"

namespace tarvox
{
namespace
{
    enum class Encoding
    {
        integer,
        floatingPoint,
        companded ///< µ-law or A-law
    };

    /** The fields of a format chunk body, in the file's byte order. */
    struct FormatFields
    {
        // A reference, so setU16 changes the caller's block, which must outlive this view.
        juce::MemoryBlock& body;
        bool bigEndian;

        // Offsets are not checked here: checkWavFormat requires 16 bytes first, and encodingOf
        // tests for 40 before it reads the sub-format.
        const juce::uint8* at (int offset) const { return static_cast<const juce::uint8*> (body.getData()) + offset; }
        juce::uint16 u16 (int offset) const { return bigEndian ? juce::ByteOrder::bigEndianShort (at (offset)) : juce::ByteOrder::littleEndianShort (at (offset)); }
        juce::uint32 u32 (int offset) const { return bigEndian ? juce::ByteOrder::bigEndianInt (at (offset)) : juce::ByteOrder::littleEndianInt (at (offset)); }

        void setU16 (int offset, int value)
        {
            const auto narrow = static_cast<juce::uint16> (value);
            const auto ordered = bigEndian ? juce::ByteOrder::swapIfLittleEndian (narrow) : juce::ByteOrder::swapIfBigEndian (narrow);
            body.copyFrom (&ordered, offset, 2);
        }
    };

    // An extensible body shorter than 40 bytes gets tag 0, which falls to the default case and is
    // refused.
    std::optional<Encoding> encodingOf (const FormatFields& fields)
    {
        auto tag = static_cast<juce::uint32> (fields.u16 (0));

        // An extensible format names its encoding in the first field of its sub-format GUID.
        if (tag == 0xfffe)
            tag = fields.body.getSize() >= 40 ? fields.u32 (24) : 0;

        switch (tag)
        {
            case 1:
                return Encoding::integer;
            case 3:
                return Encoding::floatingPoint;
            case 6:
            case 7:
                return Encoding::companded;
            default:
                return std::nullopt;
        }
    }

    /** The bytes of one frame: the block align where it is right, otherwise channels times the
        sample width when the byte rate agrees with that. Integer samples may sit in wider
        containers, left-justified.
    */
    int frameBytesOf (const FormatFields& fields, Encoding encoding, int channels, int bits)
    {
        // Widened to 64 bits so that the product with the frame size below cannot wrap.
        const auto sampleRate = static_cast<juce::uint64> (fields.u32 (4));
        const auto bytesPerSecond = fields.u32 (8);
        const auto blockAlign = static_cast<int> (fields.u16 (12));
        // Bits are rounded up to whole bytes: 20-bit stereo takes 2 * 3 = 6.
        const auto natural = channels * ((bits + 7) / 8);

        // For 16-bit stereo at 44100 Hz, a block align of 2 is wrong, but a byte rate of 176400
        // equals 44100 * 4, so the frame is taken as 4 bytes.
        if (blockAlign == natural || bytesPerSecond == sampleRate * static_cast<juce::uint64> (natural))
            return natural;

        // 20-bit stereo with a block align of 8 passes: 8 is above 6, divides by 2 channels and
        // gives 4 bytes per sample. The division needs channels to be at least 1, which the caller
        // has checked.
        const auto wideContainers = encoding == Encoding::integer && blockAlign > natural && blockAlign % channels == 0 && blockAlign / channels <= 4;
        // 0 says that the fields contradict each other; the caller refuses any frame below 1 byte.
        return wideContainers ? blockAlign : 0;
    }

} // namespace

bool checkWavFormat (juce::MemoryBlock body, bool bigEndian, CheckedAudioLayout& layout)
{
    using namespace HeaderLimits;

    if (body.getSize() < 16)
        return false;

    FormatFields fields { body, bigEndian };
    const auto channels = static_cast<int> (fields.u16 (2));
    const auto sampleRate = fields.u32 (4);
    const auto bytesPerSecond = fields.u32 (8);
    const auto bits = static_cast<int> (fields.u16 (14));
    const auto encoding = encodingOf (fields);

    // This must come before frameBytesOf, which divides by channels.
    if (! encoding.has_value() || channels < 1 || channels > maxAudioChannels || bits < 1 || bits > maxBitsPerSample)
        return false;
    if (sampleRate < 1 || sampleRate > maxSampleRate || bytesPerSecond > 0x7fffffffu)
        return false;

    // Integers may have up to 32 bits, floats exactly 32 or 64, and companded samples exactly 8.
    const auto widthFits = *encoding == Encoding::integer ? bits <= 32 : *encoding == Encoding::floatingPoint ? (bits == 32 || bits == 64)
                                                                                                              : bits == 8;
    const auto frameBytes = frameBytesOf (fields, *encoding, channels, bits);

    if (! widthFits || frameBytes < 1 || frameBytes > maxFrameBytes)
        return false;

    // The reader sees integer samples at the width of their containers, which decodes them
    // left-justified, and a block align that is the frame.
    fields.setU16 (12, frameBytes);
    // The division is exact, as a frame is a whole number of bytes per channel. 24-bit stereo in
    // 8-byte frames becomes 8 * 8 / 2 = 32 bits.
    if (*encoding == Encoding::integer)
        fields.setU16 (14, 8 * frameBytes / channels);

    // The layout is first touched here, after the last test, so a refused format leaves it as it
    // was. fields refers to body and must not be used after the move.
    layout.formatBody = std::move (body);
    layout.numChannels = channels;
    // The layout keeps the declared width, such as 20, even where the rebuilt chunk now says 24.
    // Companded samples count as 16 bits.
    layout.bitsPerSample = *encoding == Encoding::companded ? 16 : bits;
    layout.sampleRate = sampleRate;
    layout.frameBytes = frameBytes;
    return true;
}

AudioHeaderCheck checkWavHeader (juce::InputStream& stream, bool bigEndian, bool rf64)
{
    CheckedAudioLayout layout;
    layout.container = CheckedAudioLayout::Container::wav;
    layout.bigEndian = bigEndian;
    // -1 marks a size not yet seen, since 0 is a valid one.
    juce::int64 rf64DataSize = -1, dataBytes = -1;
    bool haveFormat = false;

    const auto walked = walkChunks (stream, bigEndian, "data", [&] (Chunk& chunk) {
        if (chunk.is ("data"))
        {
            // 0xffffffff says that the real size is in ds64, which must have come earlier. The
            // chunk is changed by reference, so the walker skips by the real size too.
            if (rf64 && chunk.size == 0xffffffff && rf64DataSize >= 0)
                chunk.size = rf64DataSize;

            // A recording cut short keeps the samples it has.
            layout.dataStart = chunk.bodyStart;
            dataBytes = chunk.bytesPresent();
            // When the data comes first, the walk goes on past it to look for the format.
            return haveFormat ? ChunkStep::stop : ChunkStep::next;
        }

        if (chunk.is ("fmt "))
        {
            auto body = readChunkBody (stream, chunk, HeaderLimits::maxFormatChunk);
            if (! body.has_value() || ! checkWavFormat (std::move (*body), bigEndian, layout))
                return ChunkStep::refuse;
            haveFormat = true;
        }
        else if (chunk.is ("ds64"))
        {
            const auto body = readChunkBody (stream, chunk, HeaderLimits::maxFormatChunk);
            if (! body.has_value() || body->getSize() < 16)
                return ChunkStep::refuse;
            // The data size is the second 64-bit field, at offset 8. Clearing the top bit keeps it
            // from turning negative and being mistaken for the -1 above.
            rf64DataSize = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (body->getData()) + 8) & 0x7fffffffffffffff);
        }

        return ChunkStep::next;
    });

    if (! walked || ! haveFormat || dataBytes < 0)
        return AudioHeaderCheck::refusal();

    layout.numFrames = dataBytes / layout.frameBytes;
    return AudioHeaderCheck::acceptance (std::move (layout));
}
} // namespace tarvox
