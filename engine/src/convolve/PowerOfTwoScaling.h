#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarvox
{
/** Exact scaling by powers of two, which keeps float convolution away from overflow and from
    denormal numbers: a signal whose peak lies outside a safe range is brought to a peak
    between 0.5 and 1 before it is convolved, and the result remembers the factor. Inside the
    range nothing is scaled, so ordinary files come out exactly as without it.
*/
namespace PowerOfTwoScaling
{
    /** The exponent e for which peak × 2^e lies in [0.5, 1) when peak is outside the safe range;
        0 inside it and for silence. peak must be finite and not negative.
    */
    int exponentFor (float peak);

    /** Multiplies the first numSamples samples of the first numChannels channels by 2^exponent. */
    void apply (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, int exponent);
} // namespace PowerOfTwoScaling
} // namespace tarvox
