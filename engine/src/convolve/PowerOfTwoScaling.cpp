#include "convolve/PowerOfTwoScaling.h"

#include <cmath>

namespace tarvox
{
namespace PowerOfTwoScaling
{
    namespace
    {
        // With both inputs' peaks within 2^±32, a sum over 2^30 products of a block's FFT stays far
        // below the float maximum of 2^128, and a result's samples 24 bits below its peak stay above
        // the smallest normal float, 2^-126.
        constexpr float lowestSafePeak = 0x1p-32f;
        constexpr float highestSafePeak = 0x1p32f;
    } // namespace

    int exponentFor (float peak)
    {
        jassert (std::isfinite (peak) && peak >= 0.0f);

        if (peak == 0.0f || (peak >= lowestSafePeak && peak <= highestSafePeak))
            return 0;

        int exponent = 0;
        std::frexp (peak, &exponent); // peak = m × 2^exponent with m in [0.5, 1)
        return -exponent;
    }

    void apply (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, int exponent)
    {
        jassert (numChannels <= buffer.getNumChannels() && numSamples <= buffer.getNumSamples());

        if (exponent == 0)
            return;

        // ldexp is exact for every float, denormal ones included, wherever the result is a normal
        // number; a factor of 2^exponent itself may not even be a float.
        for (int c = 0; c < numChannels; ++c)
        {
            auto* samples = buffer.getWritePointer (c);

            for (int i = 0; i < numSamples; ++i)
                samples[i] = std::ldexp (samples[i], exponent);
        }
    }
} // namespace PowerOfTwoScaling
} // namespace tarvox
