#include "write/Dither.h"

#include <cmath>

namespace tarvox
{
namespace
{
    /** The SplitMix64 finaliser: every input bit reaches every output bit. */
    juce::uint64 mix (juce::uint64 value) noexcept
    {
        value += 0x9e3779b97f4a7c15ull;
        value = (value ^ (value >> 30)) * 0xbf58476d1ce4e5b9ull;
        value = (value ^ (value >> 27)) * 0x94d049bb133111ebull;
        return value ^ (value >> 31);
    }
} // namespace

Dither::Dither (juce::uint64 seed, size_t filePosition) noexcept
    : key (mix (seed ^ mix (static_cast<juce::uint64> (filePosition))))
{
}

double Dither::at (int channel, juce::int64 frame) const noexcept
{
    // Frames stay below 2^40 and channels below 2^24, so every sample has its own input.
    const auto bits = mix (key ^ ((static_cast<juce::uint64> (channel) << 40) | static_cast<juce::uint64> (frame)));
    constexpr double unit = 1.0 / 16777216.0;
    const auto first = static_cast<double> (bits >> 40) * unit;
    const auto second = static_cast<double> ((bits >> 16) & 0xffffff) * unit;
    return first - second;
}

} // namespace tarvox
