/*
 * Finds and decodes WAV samples whose bit depth is not a whole number of bytes, such as 20 bits in
 * a 3-byte container. findLeftJustifiedPcmLayout walks the RIFF chunks and gives a layout only
 * when a usable fmt chunk comes before the data chunk. readLeftJustifiedPcm takes that layout to
 * turn the same stream into floats. Each sets the stream position itself, so the caller need not
 * rewind.
 */
#include "LeftJustifiedPcm.h"

namespace
{
constexpr int pcmFormatTag = 1;
constexpr int extensibleFormatTag = 0xfffe;

bool isWholeByteDepth (int bits)
{
    return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

bool readChunkId (juce::InputStream& stream, const char* expected)
{
    char id[4] {};
    return stream.read (id, 4) == 4 && std::memcmp (id, expected, 4) == 0;
}

/** Reads the fmt chunk's fields; nothing for a layout this decoder does not handle. */
std::optional<LeftJustifiedPcmLayout> readFormat (juce::InputStream& stream)
{
    const auto formatTag = static_cast<int> (static_cast<juce::uint16> (stream.readShort()));
    const auto numChannels = static_cast<int> (static_cast<juce::uint16> (stream.readShort()));
    stream.skipNextBytes (8); // sample rate and byte rate: the framework's reader gives the rate
    const auto blockAlign = static_cast<int> (static_cast<juce::uint16> (stream.readShort()));
    const auto bits = static_cast<int> (static_cast<juce::uint16> (stream.readShort()));

    // Depths of 8, 16, 24 and 32 bits are turned down here, so ordinary files yield no layout.
    if ((formatTag != pcmFormatTag && formatTag != extensibleFormatTag) || isWholeByteDepth (bits))
        return std::nullopt;

    if (numChannels <= 0 || blockAlign % numChannels != 0)
        return std::nullopt;

    const auto containerBytes = blockAlign / numChannels;

    // Stereo 20-bit audio with a block align of 6 gives 3 bytes per sample and passes; 20 bits in
    // 2 bytes fails, as 16 < 20.
    if (containerBytes < 2 || containerBytes > 4 || containerBytes * 8 < bits)
        return std::nullopt;

    // The two zeros are the data start and frame count, filled in once the data chunk is found.
    return LeftJustifiedPcmLayout { 0, 0, numChannels, containerBytes };
}
} // namespace

std::optional<LeftJustifiedPcmLayout> findLeftJustifiedPcmLayout (juce::InputStream& stream)
{
    stream.setPosition (0);

    if (! readChunkId (stream, "RIFF"))
        return std::nullopt;

    stream.skipNextBytes (4);

    if (! readChunkId (stream, "WAVE"))
        return std::nullopt;

    std::optional<LeftJustifiedPcmLayout> layout;

    while (! stream.isExhausted())
    {
        char id[4] {};

        if (stream.read (id, 4) != 4)
            break;

        // Going through uint32 keeps a size of 2 GiB or more from turning negative.
        const auto size = static_cast<juce::int64> (static_cast<juce::uint32> (stream.readInt()));
        const auto chunkStart = stream.getPosition();

        if (std::memcmp (id, "fmt ", 4) == 0)
        {
            layout = readFormat (stream);

            if (! layout.has_value())
                return std::nullopt;
        }
        else if (std::memcmp (id, "data", 4) == 0)
        {
            if (! layout.has_value())
                return std::nullopt;

            layout->dataStart = chunkStart;
            // The division drops an incomplete last frame: 100 bytes of 6-byte frames count as 16.
            layout->numFrames = size / (layout->numChannels * layout->containerBytes);
            return layout;
        }

        // RIFF pads chunks to an even length, so a 17-byte chunk advances by 18. Seeking from
        // chunkStart also passes over fmt fields left unread.
        stream.setPosition (chunkStart + size + (size & 1));
    }

    return std::nullopt;
}

// The buffer is not resized here, so it must already have room for the layout's channels and
// frames.
void readLeftJustifiedPcm (juce::InputStream& stream, const LeftJustifiedPcmLayout& layout, juce::AudioBuffer<float>& buffer)
{
    const auto frameBytes = layout.numChannels * layout.containerBytes;
    const auto scale = 1.0f / static_cast<float> (1u << (8 * layout.containerBytes - 1));
    constexpr int framesPerBlock = 4096;
    juce::HeapBlock<juce::uint8> block (static_cast<size_t> (framesPerBlock * frameBytes));

    stream.setPosition (layout.dataStart);

    for (juce::int64 start = 0; start < layout.numFrames; start += framesPerBlock)
    {
        const auto frames = static_cast<int> (juce::jmin<juce::int64> (framesPerBlock, layout.numFrames - start));
        const auto wanted = frames * frameBytes;
        // After a short or failed read the rest of the block is zeroed, so missing data becomes
        // silence rather than leftovers from the previous block.
        const auto got = juce::jmax (0, stream.read (block.get(), wanted));
        std::fill (block.get() + got, block.get() + wanted, juce::uint8 { 0 });

        for (int f = 0; f < frames; ++f)
        {
            for (int c = 0; c < layout.numChannels; ++c)
            {
                const auto* bytes = block.get() + f * frameBytes + c * layout.containerBytes;
                juce::uint32 word = 0;

                // Little-endian container, placed in the top bytes so the sign comes along.
                for (int b = 0; b < layout.containerBytes; ++b)
                    word |= static_cast<juce::uint32> (bytes[b]) << (8 * (4 - layout.containerBytes + b));

                // The arithmetic shift keeps the sign: the bytes 00 00 80 form 0x80000000, shift
                // down to -8388608 and scale to -1.0.
                const auto value = static_cast<juce::int32> (word) >> (8 * (4 - layout.containerBytes));
                buffer.setSample (c, static_cast<int> (start) + f, static_cast<float> (value) * scale);
            }
        }
    }
}
