/*
 * Measures peaks from the lowest and highest sample.
 */
#include "base/Peak.h"

namespace tarvox
{
namespace Peak
{
    float of (const float* samples, int count)
    {
        // The lowest sample is negated so that it counts by its size: a range of -0.8 to 0.5 gives
        // 0.8.
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples, count);
        return juce::jmax (0.0f, range.getEnd(), -range.getStart());
    }

    float of (const juce::AudioBuffer<float>& buffer)
    {
        auto peak = 0.0f;

        for (int c = 0; c < buffer.getNumChannels(); ++c)
            peak = juce::jmax (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));

        return peak;
    }
} // namespace Peak
} // namespace tarvox
