/*
 * Finds the largest magnitude in a run of samples or a buffer, or the frame where it occurs.
 * Samples of either sign count alike.
 */
#include "base/Peak.h"

#include <cmath>

namespace tarvox
{
namespace Peak
{
    float of (const float* samples, int count)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples, count);
        // The lowest sample is negated to compare as a magnitude: a range from -0.8 to 0.5 gives
        // 0.8.
        return juce::jmax (0.0f, range.getEnd(), -range.getStart());
    }

    float of (const juce::AudioBuffer<float>& buffer)
    {
        auto peak = 0.0f;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            peak = juce::jmax (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));

        return peak;
    }

    int frameOf (const juce::AudioBuffer<float>& buffer)
    {
        auto frame = 0;
        auto peak = 0.0f;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
        {
            const auto* samples = buffer.getReadPointer (c);

            for (int n = 0; n < buffer.getNumSamples(); ++n)
            {
                // With 0.5 at frame 9 of the first channel and -0.5 at frame 4 of the second, the
                // result is 4.
                const auto magnitude = std::abs (samples[n]);

                // Another channel's equal sample counts only where it comes sooner.
                if (magnitude > peak || (juce::exactlyEqual (magnitude, peak) && n < frame))
                {
                    peak = magnitude;
                    frame = n;
                }
            }
        }

        return frame;
    }
} // namespace Peak
} // namespace tarvox
