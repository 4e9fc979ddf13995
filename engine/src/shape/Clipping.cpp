#include "shape/Clipping.h"

#include <cmath>

namespace tarvox
{
namespace Clipping
{
    juce::int64 count (const float* samples, int count, double gain, bool floatingPoint) noexcept
    {
        if (floatingPoint)
            return 0;

        juce::int64 clipped = 0;

        // The product in double, as the writer forms it before clipping.
        for (int i = 0; i < count; ++i)
            clipped += std::abs (samples[i] * gain) > 1.0 ? 1 : 0;

        return clipped;
    }
} // namespace Clipping
} // namespace tarvox
