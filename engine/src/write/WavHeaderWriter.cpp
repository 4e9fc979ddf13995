#include "write/WavHeaderWriter.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace tarvox
{
namespace
{
    /** The layout the framework gives a channel count when none is asked for. */
    juce::AudioChannelSet canonicalLayout (int numChannels)
    {
        switch (numChannels)
        {
            case 1:
                return juce::AudioChannelSet::mono();
            case 2:
                return juce::AudioChannelSet::stereo();
            case 3:
                return juce::AudioChannelSet::createLCR();
            case 4:
                return juce::AudioChannelSet::quadraphonic();
            case 5:
                return juce::AudioChannelSet::create5point0();
            case 6:
                return juce::AudioChannelSet::create5point1();
            case 7:
                return juce::AudioChannelSet::create7point0SDDS();
            case 8:
                return juce::AudioChannelSet::create7point1SDDS();
            // Any other count, such as 9, gets numbered channels without speaker positions, for
            // which channelMask gives 0.
            default:
                return juce::AudioChannelSet::discreteChannels (numChannels);
        }
    }

    /** The speaker mask of the extensible format chunk; none for mono, stereo and plain counts. */
    std::uint32_t channelMask (int numChannels)
    {
        const auto layout = canonicalLayout (numChannels);

        // Discrete channel types are numbered beyond 32, too high to shift into this mask, so they
        // have to leave before the loop.
        if (layout.isDiscreteLayout() || layout == juce::AudioChannelSet::mono() || layout == juce::AudioChannelSet::stereo())
            return 0;

        std::uint32_t mask = 0;

        // Channel types count from 1 and mask bits from 0: left, right and centre are 1, 2 and 3,
        // so three channels give 0x7.
        for (const auto channel : layout.getChannelTypes())
            mask |= std::uint32_t { 1 } << (static_cast<int> (channel) - 1);

        return mask;
    }

    /** Appends little-endian fields, whatever the machine's own order. */
    class Fields
    {
    public:
        explicit Fields (char* destination)
            : next (destination) {}

        void bytes (const char* text, size_t count)
        {
            std::memcpy (next, text, count);
            next += count;
        }

        // The array length of 5 admits only four-letter names; the terminating zero is not
        // written.
        void tag (const char (&name)[5]) { bytes (name, 4); }

        void zeros (size_t count)
        {
            std::memset (next, 0, count);
            next += count;
        }

        void u16 (std::uint32_t value) { little (value, 2); }
        void u32 (std::uint32_t value) { little (value, 4); }

    private:
        void little (std::uint32_t value, int count)
        {
            // Lowest byte first: 0x1234 as a u16 becomes 0x34, 0x12. Bits above count bytes are
            // dropped.
            for (int i = 0; i < count; ++i)
                *next++ = static_cast<char> ((value >> (8 * i)) & 0xff);
        }

        char* next;
    };

    // The RIFF size counts everything after its own eight bytes: the rest of the header, the data
    // and its pad byte.
    constexpr juce::int64 riffSizeBeyondData = WavHeaderWriter::size - 8;
} // namespace

namespace WavHeaderWriter
{
    juce::int64 bytesPerFrame (int numChannels, int bitsPerSample) noexcept
    {
        // Multiplied before dividing, and in 64 bits: stereo at 24 bits is 48 / 8 = 6 bytes.
        return static_cast<juce::int64> (numChannels) * bitsPerSample / 8;
    }

    juce::int64 riffSizeOf (int numChannels, int bitsPerSample, juce::int64 numFrames) noexcept
    {
        const auto dataSize = bytesPerFrame (numChannels, bitsPerSample) * numFrames;
        return riffSizeBeyondData + dataSize + (dataSize & 1);
    }

    juce::int64 trailingChunksStart (int numChannels, int bitsPerSample, juce::int64 numFrames) noexcept
    {
        return 8 + riffSizeOf (numChannels, bitsPerSample, numFrames);
    }

    bool fitsPlainRiff (int numChannels, int bitsPerSample, juce::int64 numFrames, juce::int64 trailingBytes) noexcept
    {
        return riffSizeOf (numChannels, bitsPerSample, numFrames) + trailingBytes <= std::numeric_limits<std::uint32_t>::max();
    }

    std::array<char, size> make (int numChannels, double sampleRate, int bitsPerSample, juce::int64 numFrames, juce::int64 trailingBytes)
    {
        jassert (fitsPlainRiff (numChannels, bitsPerSample, numFrames, trailingBytes));

        const auto frameBytes = bytesPerFrame (numChannels, bitsPerSample);
        const auto dataSize = frameBytes * numFrames;
        const auto mask = channelMask (numChannels);
        const auto extensible = mask != 0;
        const auto floatingPoint = bitsPerSample == 32;

        std::array<char, size> header {};
        Fields out (header.data());

        out.tag ("RIFF");
        out.u32 (static_cast<std::uint32_t> (riffSizeOf (numChannels, bitsPerSample, numFrames) + trailingBytes));
        out.tag ("WAVE");

        // The writer keeps room to turn the file into RF64; an extensible format chunk takes 24 of it.
        const auto junk = extensible ? 28u : 52u;
        out.tag ("JUNK");
        out.u32 (junk);
        out.zeros (junk);

        out.tag ("fmt ");
        out.u32 (extensible ? 40 : 16);
        out.u16 (extensible ? 0xfffe : (floatingPoint ? 3 : 1));
        out.u16 (static_cast<std::uint32_t> (numChannels));
        // The writer truncates the rate and the byte rate to integers.
        out.u32 (static_cast<std::uint32_t> (static_cast<int> (sampleRate)));
        out.u32 (static_cast<std::uint32_t> (static_cast<int> (static_cast<double> (frameBytes) * sampleRate)));
        out.u16 (static_cast<std::uint32_t> (frameBytes));
        out.u16 (static_cast<std::uint32_t> (bitsPerSample));

        if (extensible)
        {
            static constexpr char guidTail[] = { '\x80', '\x00', '\x00', '\xaa', '\x00', '\x38', '\x9b', '\x71' };
            out.u16 (22);
            out.u16 (static_cast<std::uint32_t> (bitsPerSample));
            out.u32 (mask);
            out.u32 (floatingPoint ? 3 : 1);
            out.u16 (0);
            out.u16 (0x10);
            out.bytes (guidTail, sizeof (guidTail));
        }

        out.tag ("data");
        out.u32 (static_cast<std::uint32_t> (dataSize));
        return header;
    }
} // namespace WavHeaderWriter
} // namespace tarvox
