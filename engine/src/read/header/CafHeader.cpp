/*
 * Turns the description of a CAF file into the body of a WAV format chunk, so that one set of
 * format rules, checkWavFormat, judges both kinds of file. The check walks the chunks from byte 8
 * until it has both the description and the sample data, in whichever order they come. wavFormatOf
 * maps the description's fields and picks the byte order, which then has to reach both
 * checkWavFormat and the layout. The frame count is worked out last, because it needs the frame
 * size from one chunk and the byte count from the other.
 */
#include "read/header/CafHeader.h"
#include "read/header/ChunkWalker.h"
#include "read/header/WavHeader.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace tarvox
{
namespace
{
    // The format flags of linear PCM.
    constexpr juce::uint32 isFloat = 1, isLittleEndian = 2, isAlignedHigh = 16;

    // A four-byte id and a 64-bit size that does not count these 12 bytes.
    constexpr int chunkHeaderBytes = 12;
    // The rate (8 bytes), the format id (4) and five 32-bit fields (20). wavFormatOf reads all of
    // it without a check of its own, so the caller must test the length first.
    constexpr juce::int64 descriptionBytes = 32;

    /** Appends a WAV format chunk's fields in one byte order. */
    struct FormatBody
    {
        juce::MemoryBlock block;
        bool bigEndian;

        void field (juce::uint64 value, int bytes)
        {
            for (int i = 0; i < bytes; ++i)
            {
                // The value 0x0102 in two bytes takes shifts 8 and 0 when big-endian, giving 01
                // 02, and shifts 0 and 8 otherwise, giving 02 01.
                const auto shift = 8 * (bigEndian ? bytes - 1 - i : i);
                const auto byte = static_cast<char> ((value >> shift) & 0xff);
                block.append (&byte, 1);
            }
        }
    };

    /** The WAV format chunk that says what the CAF description does, in the byte order of its
        samples; nothing for an encoding that is not read.
    */
    std::optional<juce::MemoryBlock> wavFormatOf (const juce::uint8* d, bool& bigEndian)
    {
        const auto rateBits = juce::ByteOrder::bigEndianInt64 (d);
        // The rate is stored as a big-endian double: its bits are put in native order as an
        // integer, then copied, not converted, into the double.
        double rate = 0.0;
        std::memcpy (&rate, &rateBits, sizeof (rate));

        const auto formatId = d + 8;
        const auto flags = juce::ByteOrder::bigEndianInt (d + 12);
        const auto bytesPerPacket = juce::ByteOrder::bigEndianInt (d + 16);
        const auto framesPerPacket = juce::ByteOrder::bigEndianInt (d + 20);
        const auto channels = juce::ByteOrder::bigEndianInt (d + 24);
        const auto bits = juce::ByteOrder::bigEndianInt (d + 28);

        const auto linear = std::memcmp (formatId, "lpcm", 4) == 0;
        const auto muLaw = std::memcmp (formatId, "ulaw", 4) == 0;
        const auto aLaw = std::memcmp (formatId, "alaw", 4) == 0;

        // The rate test is written as a negated range so that NaN, which fails every comparison,
        // is refused too.
        if (! (linear || muLaw || aLaw) || framesPerPacket != 1 || ! (rate >= 1.0 && rate <= HeaderLimits::maxSampleRate))
            return std::nullopt;
        if (channels < 1 || channels > maxAudioChannels || bits < 1 || bits > HeaderLimits::maxBitsPerSample)
            return std::nullopt;

        // Samples wider than their bits sit at the top of their containers, where WAV keeps them.
        const auto natural = channels * ((bits + 7) / 8);
        // Stereo 24-bit samples have a natural packet of 6 bytes. A packet of 8 passes only for
        // integers flagged as aligned high; checkWavFormat then decides whether that container
        // width can be read.
        if (bytesPerPacket != natural && (! linear || (flags & isFloat) != 0 || (flags & isAlignedHigh) == 0))
            return std::nullopt;

        const auto tag = muLaw ? 7 : aLaw                 ? 6
                                 : (flags & isFloat) != 0 ? 3
                                                          : 1;
        const auto wholeRate = static_cast<juce::uint64> (std::lround (rate));
        // Companded samples are single bytes and have no order, so their format chunk is written
        // little-endian.
        bigEndian = linear && (flags & isLittleEndian) == 0;

        FormatBody body { {}, bigEndian };
        body.field (static_cast<juce::uint64> (tag), 2);
        body.field (channels, 2);
        body.field (wholeRate, 4);
        // The product is formed in 64 bits and held at the field's maximum, since a wrapped value
        // could look plausible. checkWavFormat refuses byte rates above 0x7fffffff, so a capped
        // one does not pass.
        body.field (juce::jmin<juce::uint64> (wholeRate * bytesPerPacket, std::numeric_limits<juce::uint32>::max()), 4);
        body.field (juce::jmin<juce::uint32> (bytesPerPacket, 0xffff), 2);
        body.field (bits, 2);
        return body.block;
    }
} // namespace

AudioHeaderCheck checkCafHeader (juce::InputStream& stream)
{
    juce::uint8 head[8] {};

    if (! stream.setPosition (0) || stream.read (head, 8) != 8 || std::memcmp (head, "caff", 4) != 0)
        return {};

    if (juce::ByteOrder::bigEndianShort (head + 4) != 1)
        return AudioHeaderCheck::refusal();

    CheckedAudioLayout layout;
    layout.container = CheckedAudioLayout::Container::wav;
    layout.format = CheckedAudioLayout::Format::caf;
    const auto streamEnd = stream.getTotalLength();
    // -1 means that no data chunk has been seen, which differs from a data chunk with 0 bytes.
    juce::int64 position = 8, dataBytes = -1;
    bool haveFormat = false;

    while (position + chunkHeaderBytes <= streamEnd && ! (haveFormat && dataBytes >= 0))
    {
        juce::uint8 header[chunkHeaderBytes] {};

        if (! stream.setPosition (position) || stream.read (header, chunkHeaderBytes) != chunkHeaderBytes)
            break;

        Chunk chunk;
        std::memcpy (chunk.id, header, 4);
        chunk.size = static_cast<juce::int64> (juce::ByteOrder::bigEndianInt64 (header + 4));
        chunk.bodyStart = position + chunkHeaderBytes;
        chunk.streamEnd = streamEnd;

        if (chunk.is ("data"))
        {
            // A size of -1 is a recording still open when it was cut: its data runs to the end.
            if (chunk.size == -1)
                chunk.size = streamEnd - chunk.bodyStart;

            // The samples follow a count of edits.
            if (chunk.size < 4)
                return AudioHeaderCheck::refusal();

            // With a declared size of 1004 and only 504 bytes left in the stream, 500 bytes of
            // samples remain after the edit count.
            layout.dataStart = chunk.bodyStart + 4;
            dataBytes = juce::jmax<juce::int64> (0, chunk.bytesPresent() - 4);

            if (chunk.isCutShort())
                break;
        }
        else if (chunk.size < 0 || chunk.isCutShort())
        {
            // With negative and overlong sizes refused here, position moves forward on each pass
            // and stays within the stream.
            return AudioHeaderCheck::refusal();
        }
        else if (chunk.is ("desc"))
        {
            // The body is read from the stream's position, which reading the header has left at
            // bodyStart.
            const auto body = readChunkBody (stream, chunk, HeaderLimits::maxFormatChunk);
            auto bigEndian = false;
            const auto format = body.has_value() && body->getSize() >= descriptionBytes ? wavFormatOf (static_cast<const juce::uint8*> (body->getData()), bigEndian) : std::nullopt;

            if (! format.has_value() || ! checkWavFormat (*format, bigEndian, layout))
                return AudioHeaderCheck::refusal();

            layout.bigEndian = bigEndian;
            haveFormat = true;
        }

        position = chunk.bodyStart + chunk.size;
    }

    if (! haveFormat || dataBytes < 0)
        return AudioHeaderCheck::refusal();

    // A partial frame at the end is dropped: 503 bytes in frames of 4 give 125. checkWavFormat has
    // made sure that frameBytes is at least 1.
    layout.numFrames = dataBytes / layout.frameBytes;
    return AudioHeaderCheck::acceptance (std::move (layout));
}
} // namespace tarvox
