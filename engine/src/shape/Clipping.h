#pragma once

#include <juce_core/juce_core.h>

namespace tarvox
{
/** The samples a gain drives beyond what an output can hold. */
namespace Clipping
{
    /** How many of the samples, multiplied by gain, an integer format cannot hold: those beyond
        ±1, which the writer sets to full scale. A floating-point format holds them all, so none.
    */
    juce::int64 count (const float* samples, int count, double gain, bool floatingPoint) noexcept;
} // namespace Clipping
} // namespace tarvox
