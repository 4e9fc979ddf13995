#pragma once

#include "write/Dither.h"

#include <juce_core/juce_core.h>

namespace tarvox
{
/** Turns samples × gain into what the framework's writers take for an output of bits: each
    product rounded to a float, then the bits of that float for 32 (floating point), otherwise
    an integer of bits (8, 16 or 24) left-justified in 32 bits: the nearest level, ties to even,
    or with a dither, the dithered sample rounded half up. Beyond full scale becomes full scale
    and beyond the float range the largest float;
    NaN goes to the bottom of the scale on every road. For a gain that is a float the product
    is exactly the float product.
*/
class SampleConverter final
{
public:
    SampleConverter (int bits, double gain, const Dither* dither = nullptr) noexcept;

    /** Converts count samples of a channel from frame start; the frame places the dither. */
    void convert (const float* samples, int count, int channel, juce::int64 start, int* destination) const noexcept;

private:
    void convertToFloat (const float* samples, int count, int* destination) const noexcept;
    void convertToInteger (const float* samples, int count, int* destination) const noexcept;
    void convertDithered (const float* samples, int count, int channel, juce::int64 start, int* destination) const noexcept;

    int bits;
    double gain;
    const Dither* dither;
};
} // namespace tarvox
