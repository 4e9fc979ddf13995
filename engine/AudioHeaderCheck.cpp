/*
 * Works out from a WAV or AIFF header where the samples lie and how many whole frames are present,
 * then serves the file anew as a short header joined to that stretch of the original.
 * checkAudioHeader picks the container and walks its chunks, cutting the data to the bytes that
 * exist and keeping a copy of the format chunk. The resulting layout is the only link to the
 * second half: fitsCheckedStream tests its size, and makeCheckedStream builds the header and wraps
 * the original stream. A layout must be used with the same data it was read from.
 */
#include "AudioHeaderCheck.h"

#include <cmath>

namespace
{
// Far beyond any real file, and small enough that no reader's frame arithmetic can overflow.
constexpr int maxBitsPerSample = 64;
// 128 channels of 8 bytes each, the width of a 64-bit sample, make 1024 bytes.
constexpr int maxFrameBytes = maxAudioChannels * 8;
constexpr double maxSampleRate = 1.0e8;
// Bounds what readBody may allocate; a format or ds64 chunk that claims more gets the file
// refused.
constexpr juce::int64 maxFormatChunk = 4096;
constexpr juce::int64 maxDataBytes = 0xfffff000; // what a rebuilt RIFF header can describe

bool idIs (const char* id, const char* expected)
{
    return std::memcmp (id, expected, 4) == 0;
}

bool readId (juce::InputStream& stream, char (&id)[4])
{
    return stream.read (id, 4) == 4;
}

// The bytes 0x44 0xAC give 0xAC44, which is 44100; bigShort needs them in the opposite order for
// the same value.
juce::uint16 littleShort (const juce::uint8* p) { return static_cast<juce::uint16> (p[0] | (p[1] << 8)); }
juce::uint32 littleInt (const juce::uint8* p) { return juce::ByteOrder::littleEndianInt (p); }
juce::uint16 bigShort (const juce::uint8* p) { return static_cast<juce::uint16> ((p[0] << 8) | p[1]); }
juce::uint32 bigInt (const juce::uint8* p) { return juce::ByteOrder::bigEndianInt (p); }

void appendLittleInt (juce::MemoryBlock& block, juce::uint32 value)
{
    const juce::uint8 bytes[4] { static_cast<juce::uint8> (value), static_cast<juce::uint8> (value >> 8), static_cast<juce::uint8> (value >> 16), static_cast<juce::uint8> (value >> 24) };
    block.append (bytes, 4);
}

void appendBigInt (juce::MemoryBlock& block, juce::uint32 value)
{
    const juce::uint8 bytes[4] { static_cast<juce::uint8> (value >> 24), static_cast<juce::uint8> (value >> 16), static_cast<juce::uint8> (value >> 8), static_cast<juce::uint8> (value) };
    block.append (bytes, 4);
}

/** The chunk header of a RIFF or FORM stream: its id, its size and where its body starts. */
struct Chunk
{
    char id[4] {};
    juce::int64 size = 0, bodyStart = 0;
};

// Leaves the stream at the first byte of the body, where readBody expects it. A header cut off by
// the end of the stream gives nothing.
std::optional<Chunk> readChunk (juce::InputStream& stream, bool bigEndian)
{
    Chunk chunk;
    juce::uint8 size[4] {};

    if (! readId (stream, chunk.id) || stream.read (size, 4) != 4)
        return std::nullopt;

    chunk.size = bigEndian ? bigInt (size) : littleInt (size);
    chunk.bodyStart = stream.getPosition();
    return chunk;
}

// The size is compared with maxSize before the block is allocated, so a chunk that claims
// gigabytes costs no memory, and the casts to int hold. A body shorter than its declared size
// gives nothing.
std::optional<juce::MemoryBlock> readBody (juce::InputStream& stream, const Chunk& chunk, juce::int64 maxSize)
{
    if (chunk.size > maxSize)
        return std::nullopt;

    juce::MemoryBlock body (static_cast<size_t> (chunk.size));
    if (stream.read (body.getData(), static_cast<int> (chunk.size)) != static_cast<int> (chunk.size))
        return std::nullopt;
    return body;
}

//==============================================================================
bool checkWavFormat (const juce::MemoryBlock& body, CheckedAudioLayout& layout)
{
    if (body.getSize() < 16)
        return false;

    const auto* p = static_cast<const juce::uint8*> (body.getData());
    const auto formatTag = littleShort (p);
    const auto channels = static_cast<int> (littleShort (p + 2));
    const auto sampleRate = littleInt (p + 4);
    const auto bytesPerSecond = littleInt (p + 8);
    const auto blockAlign = static_cast<int> (littleShort (p + 12));
    const auto bits = static_cast<int> (littleShort (p + 14));

    if (channels < 1 || channels > maxAudioChannels || bits < 1 || bits > maxBitsPerSample)
        return false;
    if (sampleRate < 1 || sampleRate > maxSampleRate || bytesPerSecond > 0x7fffffffu)
        return false;
    // The frame must hold every channel in whole bytes: two channels of 20 bits need at least 2 *
    // 3 = 6. A wider container, such as 8 bytes here, passes. This also keeps frameBytes above
    // zero, which the division in checkWav depends on.
    if (blockAlign < channels * ((bits + 7) / 8) || blockAlign > maxFrameBytes)
        return false;

    auto integerPcm = formatTag == 1;
    // The extensible tag hides the real one in the sub-format field at byte 24, which is there
    // only when the chunk has its full 40 bytes.
    if (formatTag == 0xfffe && body.getSize() >= 40)
        integerPcm = littleShort (p + 24) == 1; // the sub-format GUID starts with the tag

    layout.numChannels = channels;
    layout.bitsPerSample = bits;
    layout.sampleRate = sampleRate;
    layout.frameBytes = blockAlign;
    layout.integerPcm = integerPcm;
    return true;
}

// Expects the stream just after the 12-byte file header. The format and data chunks may come in
// either order, and both must be found. A chunk other than the data that runs past the end of the
// stream refuses the file.
std::optional<CheckedAudioLayout> checkWav (juce::InputStream& stream, bool rf64)
{
    const auto total = stream.getTotalLength();
    CheckedAudioLayout layout;
    layout.container = CheckedAudioLayout::Container::wav;
    juce::int64 rf64DataSize = -1, dataBytes = -1;
    bool haveFormat = false;

    while (stream.getPosition() + 8 <= total)
    {
        const auto chunk = readChunk (stream, false);
        if (! chunk.has_value())
            break;

        auto size = chunk->size;
        // RF64 fills the 32-bit size with ones when the real size stands in the ds64 chunk. If no
        // ds64 came before, the value stays as it is and is cut to the remaining bytes below.
        if (idIs (chunk->id, "data") && rf64 && size == 0xffffffff && rf64DataSize >= 0)
            size = rf64DataSize;

        const auto remaining = total - chunk->bodyStart;

        if (idIs (chunk->id, "data"))
        {
            // A recording cut short keeps the samples it has.
            layout.dataStart = chunk->bodyStart;
            dataBytes = juce::jmin (size, remaining);
            // With the format known there is nothing more to look for. Data that runs past the end
            // has no chunk after it either, and if the format is still missing then, the test
            // after the loop refuses the file.
            if (haveFormat || size > remaining)
                break;
        }
        else if (size > remaining)
            return std::nullopt;
        else if (idIs (chunk->id, "fmt "))
        {
            const auto body = readBody (stream, *chunk, maxFormatChunk);
            if (! body.has_value() || ! checkWavFormat (*body, layout))
                return std::nullopt;

            layout.formatChunk.append ("fmt ", 4);
            appendLittleInt (layout.formatChunk, static_cast<juce::uint32> (body->getSize()));
            layout.formatChunk.append (body->getData(), body->getSize());
            // Chunks start at even offsets, so an odd body takes a padding byte that its size does
            // not count.
            if ((body->getSize() & 1) != 0)
                layout.formatChunk.append ("\0", 1);
            haveFormat = true;
        }
        else if (idIs (chunk->id, "ds64"))
        {
            const auto body = readBody (stream, *chunk, maxFormatChunk);
            if (! body.has_value() || body->getSize() < 16)
                return std::nullopt;
            // The data size is the second 64-bit field, after the RIFF size. Clearing the top bit
            // keeps it from turning negative, since a negative rf64DataSize means that none was
            // read.
            rf64DataSize = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (body->getData()) + 8) & 0x7fffffffffffffff);
        }

        // Steps over the padding as well: a 5-byte body moves the stream on by 6. The size is no
        // larger than what remains here, so the sum cannot overflow.
        if (! stream.setPosition (chunk->bodyStart + size + (size & 1)))
            break;
    }

    if (! haveFormat || dataBytes < 0)
        return std::nullopt;

    // Rounds down, which drops a last frame that is incomplete: 1003 bytes in 4-byte frames give
    // 250 frames.
    layout.numFrames = dataBytes / layout.frameBytes;
    return layout;
}

//==============================================================================
/** The 80-bit IEEE extended sample rate of an AIFF file, or 0 if it is not a plain number. */
double readExtended (const juce::uint8* p)
{
    const auto exponent = ((p[0] & 0x7f) << 8) | p[1];
    const auto mantissa = (static_cast<juce::uint64> (bigInt (p + 2)) << 32) | bigInt (p + 6);

    // A negative, infinite or not-a-number rate becomes 0, which checkAiffFormat refuses for being
    // below 1.
    if ((p[0] & 0x80) != 0 || exponent == 0x7fff)
        return 0.0;

    // The mantissa is a 64-bit integer with its leading one stored, hence the 63 beside the
    // exponent bias of 16383. For 44100 the exponent is 16398 and the mantissa 0xAC44 shifted up
    // by 48 bits; 16398 - 16383 - 63 = -48 shifts it back.
    return std::ldexp (static_cast<double> (mantissa), exponent - 16383 - 63);
}

bool checkAiffFormat (juce::MemoryBlock& body, bool aifc, CheckedAudioLayout& layout)
{
    // AIFC adds a four-byte compression type at byte 18, which is read further down.
    if (body.getSize() < (aifc ? 22u : 18u))
        return false;

    auto* p = static_cast<juce::uint8*> (body.getData());
    const auto channels = static_cast<int> (bigShort (p));
    const auto declaredFrames = bigInt (p + 2);
    const auto bits = static_cast<int> (bigShort (p + 6));
    const auto rate = readExtended (p + 8);

    if (channels < 1 || channels > maxAudioChannels || bits < 1 || bits > maxBitsPerSample)
        return false;
    // Put as a negated range so that a rate that is not a number would fail as well.
    if (! (rate >= 1.0 && rate <= maxSampleRate) || declaredFrames > 0x7fffffffu)
        return false;

    // Samples take whole bytes, so 12 bits need 2. The 64-bit float types take 8 bytes whatever
    // depth the chunk declares.
    auto sampleBytes = (bits + 7) / 8;
    if (aifc && (std::memcmp (p + 18, "fl64", 4) == 0 || std::memcmp (p + 18, "FL64", 4) == 0))
        sampleBytes = 8;

    layout.numChannels = channels;
    layout.bitsPerSample = bits;
    layout.sampleRate = rate;
    layout.frameBytes = channels * sampleBytes;
    // Only the declared count so far; checkAiff lowers it to the frames present once the sample
    // data has been found.
    layout.numFrames = declaredFrames;
    return true;
}

// Unlike checkWav, this walk goes on after both chunks are found, so the last COMM and the last
// SSND count, and a later chunk that claims more than remains still refuses the file.
std::optional<CheckedAudioLayout> checkAiff (juce::InputStream& stream, bool aifc)
{
    const auto total = stream.getTotalLength();
    CheckedAudioLayout layout;
    layout.container = CheckedAudioLayout::Container::aiff;
    layout.aifc = aifc;
    juce::MemoryBlock format;
    juce::int64 dataBytes = -1;

    while (stream.getPosition() + 8 <= total)
    {
        const auto chunk = readChunk (stream, true);
        if (! chunk.has_value())
            break;

        const auto remaining = total - chunk->bodyStart;

        if (idIs (chunk->id, "SSND"))
        {
            juce::uint8 head[8] {};
            if (chunk->size < 8 || stream.read (head, 8) != 8)
                return std::nullopt;
            // The sample data begins after an 8-byte head and a further offset that the head
            // gives. A chunk of 1008 bytes with offset 16 holds 1008 - 8 - 16 = 984 bytes of
            // samples; an offset beyond the chunk gives 0, not a negative count.
            const auto offset = static_cast<juce::int64> (bigInt (head));
            layout.dataStart = chunk->bodyStart + 8 + offset;
            dataBytes = juce::jmax<juce::int64> (0, juce::jmin (chunk->size, remaining) - 8 - offset);
            if (chunk->size > remaining)
                break;
        }
        else if (chunk->size > remaining)
            return std::nullopt;
        else if (idIs (chunk->id, "COMM"))
        {
            auto body = readBody (stream, *chunk, maxFormatChunk);
            if (! body.has_value() || ! checkAiffFormat (*body, aifc, layout))
                return std::nullopt;
            format = std::move (*body);
        }

        if (! stream.setPosition (chunk->bodyStart + chunk->size + (chunk->size & 1)))
            break;
    }

    if (format.isEmpty() || dataBytes < 0)
        return std::nullopt;

    // Done after the loop because SSND may come before COMM, when the frame size is not yet known.
    // The smaller of the declared and the present count wins.
    layout.numFrames = juce::jmin (layout.numFrames, dataBytes / layout.frameBytes);

    // The rebuilt COMM chunk says how many frames are really there.
    auto* p = static_cast<juce::uint8*> (format.getData());
    const auto frames = static_cast<juce::uint32> (layout.numFrames);
    const juce::uint8 count[4] { static_cast<juce::uint8> (frames >> 24), static_cast<juce::uint8> (frames >> 16), static_cast<juce::uint8> (frames >> 8), static_cast<juce::uint8> (frames) };
    // The frame count follows the two-byte channel count, high byte first.
    std::memcpy (p + 2, count, 4);

    layout.formatChunk.append ("COMM", 4);
    appendBigInt (layout.formatChunk, static_cast<juce::uint32> (format.getSize()));
    layout.formatChunk.append (format.getData(), format.getSize());
    if ((format.getSize() & 1) != 0)
        layout.formatChunk.append ("\0", 1);
    return layout;
}
} // namespace

// The flag is set as soon as the container is recognised, before its chunks are checked. An empty
// result with the flag set therefore means a refused file, and with it clear a stream of some
// other kind.
std::optional<CheckedAudioLayout> checkAudioHeader (juce::InputStream& stream, bool& isWavOrAiff)
{
    char riff[4] {}, form[4] {};
    juce::uint8 size[4] {};
    isWavOrAiff = false;

    // The file's own size field is read only to get past it; the walks go by the stream's real
    // length.
    if (! stream.setPosition (0) || ! readId (stream, riff) || stream.read (size, 4) != 4 || ! readId (stream, form))
        return std::nullopt;

    if ((idIs (riff, "RIFF") || idIs (riff, "RF64") || idIs (riff, "BW64")) && idIs (form, "WAVE"))
    {
        isWavOrAiff = true;
        return checkWav (stream, ! idIs (riff, "RIFF"));
    }

    if (idIs (riff, "FORM") && (idIs (form, "AIFF") || idIs (form, "AIFC")))
    {
        isWavOrAiff = true;
        return checkAiff (stream, idIs (form, "AIFC"));
    }

    return std::nullopt;
}

//==============================================================================
namespace
{
/** A rebuilt header followed by a window on the original stream's sample data. */
class CheckedStream final : public juce::InputStream
{
public:
    CheckedStream (juce::MemoryBlock headerToUse, std::unique_ptr<juce::InputStream> originalToUse, juce::int64 start, juce::int64 bytes)
        : header (std::move (headerToUse)), original (std::move (originalToUse)), dataStart (start), dataBytes (bytes)
    {
    }

    juce::int64 getTotalLength() override { return static_cast<juce::int64> (header.getSize()) + dataBytes; }
    bool isExhausted() override { return position >= getTotalLength(); }
    juce::int64 getPosition() override { return position; }

    bool setPosition (juce::int64 newPosition) override
    {
        // A position outside the rebuilt file is moved to its nearest end, so the call succeeds
        // for any value.
        position = juce::jlimit<juce::int64> (0, getTotalLength(), newPosition);
        return true;
    }

    // One call may cross from the header into the samples. With a 44-byte header, position 40 and
    // 10 bytes asked for, 4 come from the header and 6 from dataStart on.
    int read (void* destination, int maxBytes) override
    {
        auto* out = static_cast<char*> (destination);
        const auto headerSize = static_cast<juce::int64> (header.getSize());
        int done = 0;

        if (position < headerSize && maxBytes > 0)
        {
            const auto n = static_cast<int> (juce::jmin<juce::int64> (maxBytes, headerSize - position));
            std::memcpy (out, static_cast<const char*> (header.getData()) + position, static_cast<size_t> (n));
            done += n;
            position += n;
        }

        // The original is positioned anew for each read, so its own position between calls does
        // not matter. If it gives fewer bytes or fails, position advances only by what arrived,
        // and the caller sees a short count.
        const auto wanted = static_cast<int> (juce::jmin<juce::int64> (maxBytes - done, getTotalLength() - position));
        if (wanted > 0 && original->setPosition (dataStart + position - headerSize))
        {
            const auto got = juce::jmax (0, original->read (out + done, wanted));
            done += got;
            position += got;
        }

        return done;
    }

private:
    juce::MemoryBlock header;
    std::unique_ptr<juce::InputStream> original;
    juce::int64 dataStart, dataBytes, position = 0;
};
} // namespace

std::unique_ptr<juce::InputStream> makeCheckedStream (std::unique_ptr<juce::InputStream> original, const CheckedAudioLayout& layout)
{
    // Data beyond the 32-bit limit is cut off here without a word, so fitsCheckedStream has to be
    // asked first if that matters.
    const auto dataBytes = juce::jmin (layout.numFrames * layout.frameBytes, maxDataBytes);
    const auto padded = dataBytes + (dataBytes & 1);
    juce::MemoryBlock header;

    if (layout.container == CheckedAudioLayout::Container::wav)
    {
        header.append ("RIFF", 4);
        // Counts everything after this field: the WAVE id, the format chunk, the 8-byte data
        // header and the samples. A 16-byte format body and 1000 bytes of samples give 4 + 24 + 8
        // + 1000 = 1036. An RF64 source becomes plain RIFF too, since the size now fits.
        appendLittleInt (header, static_cast<juce::uint32> (4 + layout.formatChunk.getSize() + 8 + static_cast<size_t> (padded)));
        header.append ("WAVE", 4);
        header.append (layout.formatChunk.getData(), layout.formatChunk.getSize());
        header.append ("data", 4);
        appendLittleInt (header, static_cast<juce::uint32> (dataBytes));
    }
    else
    {
        header.append ("FORM", 4);
        // The 16 is the SSND chunk header and the 8-byte head inside it; the chunk's own size
        // below counts only that head and the samples.
        appendBigInt (header, static_cast<juce::uint32> (4 + layout.formatChunk.getSize() + 16 + static_cast<size_t> (padded)));
        header.append (layout.aifc ? "AIFC" : "AIFF", 4);
        header.append (layout.formatChunk.getData(), layout.formatChunk.getSize());
        header.append ("SSND", 4);
        appendBigInt (header, static_cast<juce::uint32> (8 + dataBytes));
        // Offset and block size are zero because dataStart already lies past the offset of the
        // source file.
        appendBigInt (header, 0);
        appendBigInt (header, 0);
    }

    return std::make_unique<CheckedStream> (std::move (header), std::move (original), layout.dataStart, dataBytes);
}

bool fitsCheckedStream (const CheckedAudioLayout& layout)
{
    // For a layout from checkAudioHeader the product is at most the bytes found in the stream, so
    // it cannot overflow.
    return layout.numFrames * layout.frameBytes <= maxDataBytes;
}
