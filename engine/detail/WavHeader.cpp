/*
 * Reads a WAV file's chunks up to its samples and turns them into a layout or a refusal.
 * checkWavHeader walks the chunks, and its callback collects the format through checkWavFormat,
 * the 64-bit size from "ds64" and the place of the samples from "data". The frame count is worked
 * out only after the walk, once both format and data are known.
 */
#include "WavHeader.h"
#include "ChunkWalker.h"

namespace
{
// Fills layout only after every check has passed, so a refused body leaves it as it was.
bool checkWavFormat (const juce::MemoryBlock& body, CheckedAudioLayout& layout)
{
    using namespace HeaderLimits;

    if (body.getSize() < 16)
        return false;

    const auto* p = static_cast<const juce::uint8*> (body.getData());
    const auto formatTag = juce::ByteOrder::littleEndianShort (p);
    const auto channels = static_cast<int> (juce::ByteOrder::littleEndianShort (p + 2));
    const auto sampleRate = juce::ByteOrder::littleEndianInt (p + 4);
    const auto bytesPerSecond = juce::ByteOrder::littleEndianInt (p + 8);
    const auto blockAlign = static_cast<int> (juce::ByteOrder::littleEndianShort (p + 12));
    const auto bits = static_cast<int> (juce::ByteOrder::littleEndianShort (p + 14));

    if (channels < 1 || channels > maxAudioChannels || bits < 1 || bits > maxBitsPerSample)
        return false;
    if (sampleRate < 1 || sampleRate > maxSampleRate || bytesPerSecond > 0x7fffffffu)
        return false;
    // A frame may be wider than its samples need but not narrower: two channels of 20 bits take 3
    // bytes each, so at least 6.
    if (blockAlign < channels * ((bits + 7) / 8) || blockAlign > maxFrameBytes)
        return false;

    auto integerPcm = formatTag == 1;
    if (formatTag == 0xfffe && body.getSize() >= 40)
        integerPcm = juce::ByteOrder::littleEndianShort (p + 24) == 1; // the sub-format GUID starts with the tag

    layout.formatBody = body;
    layout.numChannels = channels;
    layout.bitsPerSample = bits;
    layout.sampleRate = sampleRate;
    layout.frameBytes = blockAlign;
    layout.integerPcm = integerPcm;
    return true;
}
} // namespace

AudioHeaderCheck checkWavHeader (juce::InputStream& stream, bool rf64)
{
    CheckedAudioLayout layout;
    layout.container = CheckedAudioLayout::Container::wav;
    // -1 means not seen, which keeps a missing data chunk apart from an empty one; the empty one
    // is accepted with 0 frames.
    juce::int64 rf64DataSize = -1, dataBytes = -1;
    bool haveFormat = false;

    const auto walked = walkChunks (stream, false, "data", [&] (Chunk& chunk) {
        if (chunk.is ("data"))
        {
            // The 32-bit field is full here, so the size comes from a "ds64" chunk met earlier. It
            // is replaced before bytesPresent is asked.
            if (rf64 && chunk.size == 0xffffffff && rf64DataSize >= 0)
                chunk.size = rf64DataSize;

            // A recording cut short keeps the samples it has.
            layout.dataStart = chunk.bodyStart;
            dataBytes = chunk.bytesPresent();
            // If the samples come before the format, the walk goes on to look for it.
            return haveFormat ? ChunkStep::stop : ChunkStep::next;
        }

        if (chunk.is ("fmt "))
        {
            const auto body = readChunkBody (stream, chunk, HeaderLimits::maxFormatChunk);
            if (! body.has_value() || ! checkWavFormat (*body, layout))
                return ChunkStep::refuse;
            haveFormat = true;
        }
        else if (chunk.is ("ds64"))
        {
            const auto body = readChunkBody (stream, chunk, HeaderLimits::maxFormatChunk);
            if (! body.has_value() || body->getSize() < 16)
                return ChunkStep::refuse;
            // Clearing the top bit keeps the size from being negative.
            rf64DataSize = static_cast<juce::int64> (juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (body->getData()) + 8) & 0x7fffffffffffffff);
        }

        return ChunkStep::next;
    });

    if (! walked || ! haveFormat || dataBytes < 0)
        return AudioHeaderCheck::refusal();

    // Rounds down, dropping a partial last frame: 10 bytes at 4 per frame give 2 frames.
    layout.numFrames = dataBytes / layout.frameBytes;
    return AudioHeaderCheck::acceptance (std::move (layout));
}
