#include "write/SampleConverter.h"

#include <bit>
#include <cmath>
#include <limits>

namespace tarvox
{
SampleConverter::SampleConverter (int bitsPerSample, double gainToApply, const Dither* ditherToAdd) noexcept
    : bits (bitsPerSample)
    , gain (gainToApply)
    , dither (ditherToAdd)
{
}

void SampleConverter::convert (const float* samples, int count, int channel, juce::int64 start, int* destination) const noexcept
{
    if (bits == 32)
        convertToFloat (samples, count, destination);
    else if (dither != nullptr)
        convertDithered (samples, count, channel, start, destination);
    else
        convertToInteger (samples, count, destination);
}

void SampleConverter::convertToFloat (const float* samples, int count, int* destination) const noexcept
{
    // A double beyond the float range has no float to become; the bounds keep it defined.
    // Comparisons rather than fmin and fmax, which are calls: NaN fails the first and ends at
    // the bottom.
    constexpr double largest = std::numeric_limits<float>::max();

    for (int i = 0; i < count; ++i)
    {
        const auto product = samples[i] * gain;
        const auto bounded = product > -largest ? (product < largest ? product : largest) : -largest;
        destination[i] = std::bit_cast<int> (static_cast<float> (bounded));
    }
}

void SampleConverter::convertToInteger (const float* samples, int count, int* destination) const noexcept
{
    // Each sample goes to the nearest level of the output's depth, so that a sample that is a
    // level passes exactly and silence stays silent; the top of the scale is one level short of
    // +1. Adding and taking away 1.5 * 2^52 rounds any double below 2^51 to an integer, ties to
    // even.
    constexpr double rounding = 6755399441055744.0;
    const auto scale = std::ldexp (1.0, bits - 1);
    const auto largest = scale - 1.0;
    const auto shift = 32 - bits;

    for (int i = 0; i < count; ++i)
    {
        const auto product = samples[i] * gain;
        const double sample = static_cast<float> (product > -1.0 ? (product < 1.0 ? product : 1.0) : -1.0);
        const auto level = (sample * scale + rounding) - rounding;
        destination[i] = static_cast<int> (static_cast<juce::uint32> (static_cast<int> (level < largest ? level : largest)) << shift);
    }
}

void SampleConverter::convertDithered (const float* samples, int count, int channel, juce::int64 start, int* destination) const noexcept
{
    const auto scale = std::ldexp (1.0, bits - 1);
    const auto largest = scale - 1.0;
    const auto shift = 32 - bits;

    for (int i = 0; i < count; ++i)
    {
        const double sample = static_cast<float> (samples[i] * gain);
        const auto level = std::floor (sample * scale + dither->at (channel, start + i) + 0.5);
        const auto clamped = std::isnan (level) ? -scale : juce::jlimit (-scale, largest, level);
        destination[i] = static_cast<int> (static_cast<juce::uint32> (static_cast<juce::int64> (clamped)) << shift);
    }
}
} // namespace tarvox
