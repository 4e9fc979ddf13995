#pragma once

#include <juce_core/juce_core.h>

namespace tarvox
{
//==============================================================================
/** TPDF dither for integer outputs: the difference of two uniform values, spanning ±1 LSB,
    added before rounding to the output's depth.

    The value for a sample depends only on the seed, the file's position in the batch, the
    channel and the frame, never on the order in which samples are converted, so a run gives
    the same bytes on any number of threads.
*/
class Dither final
{
public:
    static constexpr juce::uint64 defaultSeed = 1;

    Dither (juce::uint64 seed, size_t filePosition) noexcept;

    /** The dither at one sample, in LSB: in (−1, 1), mean 0, variance 1/6. */
    double at (int channel, juce::int64 frame) const noexcept;

private:
    juce::uint64 key;
};
} // namespace tarvox
