/*
 * Decodes interleaved little-endian samples to floats, a block of up to 4096 frames at a time.
 * Because the samples are left-justified, full scale is that of the container, and the declared
 * bit depth is not needed: 12-bit 0x400 is stored as 0x4000 in two bytes and gives 0.5.
 */
#include "LeftJustifiedPcm.h"

void readLeftJustifiedPcm (juce::InputStream& stream, const LeftJustifiedPcmLayout& layout, juce::AudioBuffer<float>& buffer)
{
    jassert (buffer.getNumChannels() >= layout.numChannels && buffer.getNumSamples() >= layout.numFrames);
    jassert (layout.containerBytes >= 2 && layout.containerBytes <= 4);

    const auto frameBytes = layout.numChannels * layout.containerBytes;
    // Two bytes give 1 / 32768. The unsigned 1u keeps the shift by 31 for four bytes well defined.
    const auto scale = 1.0f / static_cast<float> (1u << (8 * layout.containerBytes - 1));
    constexpr int framesPerBlock = 4096;
    juce::HeapBlock<juce::uint8> block (static_cast<size_t> (framesPerBlock * frameBytes));

    stream.setPosition (layout.dataStart);

    for (juce::int64 start = 0; start < layout.numFrames; start += framesPerBlock)
    {
        const auto frames = static_cast<int> (juce::jmin<juce::int64> (framesPerBlock, layout.numFrames - start));
        const auto wanted = frames * frameBytes;
        const auto got = juce::jmax (0, stream.read (block.get(), wanted));
        // A failed read counts as 0 bytes. The block is reused, so without clearing, a short read
        // would repeat samples of the previous block.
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

                // The signed shift brings the sign down: bytes 00 80 become 0x80000000, then
                // -32768, which scales to -1.0.
                const auto value = static_cast<juce::int32> (word) >> (8 * (4 - layout.containerBytes));
                buffer.setSample (c, static_cast<int> (start) + f, static_cast<float> (value) * scale);
            }
        }
    }
}
