/*
 * Converts an impulse response to another sample rate in a single libsoxr call over all channels.
 * The output length is settled first, checked against the caller's limit and allocated, and the
 * resampler then writes straight into the result's channels. Apart from the copy made at equal
 * rates, failures come back as text in the result, with an empty buffer.
 */
#include "shape/IrResampler.h"

#include <soxr.h>

#include <cmath>
#include <new>
#include <vector>

namespace tarvox
{
namespace IrResampler
{
    juce::int64 resampledLength (int length, double fromRate, double toRate)
    {
        // 48000 samples from 48000 to 44100 Hz become 44100. A single sample from 96000 to 44100
        // Hz would round to 0 and is raised to 1.
        return juce::jmax<juce::int64> (1, std::llround (static_cast<double> (length) * toRate / fromRate));
    }

    Result toRate (const juce::AudioBuffer<float>& ir, double fromRate, double toRate, juce::int64 maxLength)
    {
        // Written as a negated test so that NaN rates are rejected along with zero and negative
        // ones.
        if (! (fromRate > 0.0 && toRate > 0.0))
            return { {}, "Cannot resample the impulse response from " + juce::String (fromRate) + " Hz to " + juce::String (toRate) + " Hz." };

        if (juce::exactlyEqual (fromRate, toRate))
            return { ir, {} };

        const auto length = resampledLength (ir.getNumSamples(), fromRate, toRate);

        // Must come before the allocation, where the length is narrowed to int.
        if (length > maxLength)
            return { {}, "The impulse response is too long at " + juce::String (toRate) + " Hz." };

        Result result;
        std::vector<const void*> inputs;
        std::vector<void*> outputs;

        try
        {
            result.buffer.setSize (ir.getNumChannels(), static_cast<int> (length));
            // Reserving here keeps the push_back calls, which lie outside the try block, from
            // allocating.
            inputs.reserve (static_cast<size_t> (ir.getNumChannels()));
            outputs.reserve (static_cast<size_t> (ir.getNumChannels()));
        }
        catch (const std::bad_alloc&)
        {
            return { {}, "Not enough memory to resample the impulse response." };
        }

        for (int c = 0; c < ir.getNumChannels(); ++c)
        {
            inputs.push_back (ir.getReadPointer (c));
            outputs.push_back (result.buffer.getWritePointer (c));
        }

        // The _S types mean split channels: one pointer per channel instead of interleaved
        // samples.
        const auto io = soxr_io_spec (SOXR_FLOAT32_S, SOXR_FLOAT32_S);
        const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
        // Counts samples per channel. Resizing the buffer need not zero it, so whatever lies
        // beyond this count has to be cleared below.
        size_t written = 0;
        const auto error = soxr_oneshot (fromRate,
                                         toRate,
                                         static_cast<unsigned> (ir.getNumChannels()),
                                         inputs.data(),
                                         static_cast<size_t> (ir.getNumSamples()),
                                         nullptr,
                                         outputs.data(),
                                         static_cast<size_t> (length),
                                         &written,
                                         &io,
                                         &quality,
                                         nullptr);

        if (error != nullptr)
            return { {}, "Could not resample the impulse response: " + juce::String (error) };

        // The resampler may stop a sample or two short of the rounded length; those are silence.
        for (int c = 0; c < result.buffer.getNumChannels(); ++c)
            result.buffer.clear (c, static_cast<int> (written), static_cast<int> (length - static_cast<juce::int64> (written)));

        return result;
    }
} // namespace IrResampler
} // namespace tarvox
