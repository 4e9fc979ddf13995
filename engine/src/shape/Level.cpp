/*
 * Works out the one factor that a result is multiplied by, and counts the samples which that
 * factor pushes past ±1.
 */
#include "shape/Level.h"

#include "tarvox/Decibels.h"

#include <cmath>

namespace tarvox
{
namespace Level
{
    float fromDecibels (double decibels) noexcept
    {
        return static_cast<float> (Decibels::toGain (decibels));
    }

    double gainFor (float peak, const Settings& settings) noexcept
    {
        if (! settings.normalise)
            return static_cast<double> (fromDecibels (settings.fixedGainDb));

        // Written as a negation so that a NaN peak also gets a gain of 1.
        if (! (peak > 0.0f))
            return 1.0;

        const auto exact = static_cast<double> (settings.targetPeak) / static_cast<double> (peak);
        const auto rounded = static_cast<float> (exact);
        // A peak of 1e-39 needs a gain near 1e39, which overflows a float to infinity, so the
        // double is kept.
        return std::isnormal (rounded) ? static_cast<double> (rounded) : exact;
    }

    juce::int64 countClipped (const float* samples, int count, double gain, bool floatingPoint) noexcept
    {
        if (floatingPoint)
            return 0;

        juce::int64 clipped = 0;

        // The product in double, as the writer forms it before clipping.
        for (int i = 0; i < count; ++i)
            clipped += std::abs (samples[i] * gain) > 1.0 ? 1 : 0;

        return clipped;
    }
} // namespace Level
} // namespace tarvox
