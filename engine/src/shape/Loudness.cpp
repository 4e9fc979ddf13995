/*
 * Feeds audio to a libebur128 meter in blocks, so that a long result need not be in memory at
 * once, and asks for the gated loudness at the end. The callback version does the work; the buffer
 * version wraps its samples in a callback.
 */
#include "shape/Loudness.h"

#include <ebur128.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace tarvox
{
namespace Loudness
{
    double integrated (int numChannels, juce::int64 numSamples, double sampleRate, const std::function<bool (int, juce::int64, int, float*)>& readChannel)
    {
        constexpr auto silence = -std::numeric_limits<double>::infinity();

        if (numChannels < 1 || numSamples < 1 || sampleRate < 1.0)
            return silence;

        // The library's destroy function takes the address of the pointer, hence the lambda as
        // deleter. It also runs on the early return and the throw below.
        const std::unique_ptr<ebur128_state, void (*) (ebur128_state*)> meter (
            ebur128_init (static_cast<unsigned> (numChannels), static_cast<unsigned long> (std::lround (sampleRate)), EBUR128_MODE_I),
            [] (ebur128_state* state) { ebur128_destroy (&state); });

        if (meter == nullptr)
            throw std::bad_alloc();

        constexpr int blockFrames = 1 << 14;
        std::vector<float> block (static_cast<size_t> (blockFrames));
        // The meter wants interleaved frames, while readChannel delivers one channel at a time:
        // sample 3 of channel 1 in stereo goes to index 7.
        std::vector<float> frames (static_cast<size_t> (blockFrames) * static_cast<size_t> (numChannels));

        for (juce::int64 start = 0; start < numSamples; start += blockFrames)
        {
            // The last block may be short: 40000 samples are read as 16384, 16384 and 7232.
            const auto count = static_cast<int> (juce::jmin<juce::int64> (blockFrames, numSamples - start));

            for (int c = 0; c < numChannels; ++c)
            {
                // A result that cannot be read back fails when it is written; it gets no gain.
                if (! readChannel (c, start, count, block.data()))
                    return silence;

                for (int i = 0; i < count; ++i)
                    frames[static_cast<size_t> (i * numChannels + c)] = block[static_cast<size_t> (i)];
            }

            if (ebur128_add_frames_float (meter.get(), frames.data(), static_cast<size_t> (count)) != EBUR128_SUCCESS)
                throw std::bad_alloc();
        }

        double loudness = silence;
        // The library reports minus infinity when no block passes the gates.
        if (ebur128_loudness_global (meter.get(), &loudness) != EBUR128_SUCCESS || ! std::isfinite (loudness))
            return silence;
        return loudness;
    }

    double integrated (const juce::AudioBuffer<float>& buffer, double sampleRate)
    {
        return integrated (buffer.getNumChannels(), buffer.getNumSamples(), sampleRate, [&buffer] (int channel, juce::int64 start, int count, float* destination) {
            // The cast to int loses nothing, because start stays below the buffer's own int
            // length.
            std::copy_n (buffer.getReadPointer (channel, static_cast<int> (start)), count, destination);
            return true;
        });
    }
} // namespace Loudness
} // namespace tarvox
