/*
 * Blends a result with its source in place: the buffer version pairs the channels and hands each
 * pair to the pointer version.
 */
#include "shape/WetDryMix.h"

namespace tarvox
{
namespace WetDryMix
{
    void apply (float* result, int resultLength, const float* source, int sourceLength, Amounts amounts) noexcept
    {
        if (amounts.isDefault())
            return;

        const auto overlap = juce::jmin (resultLength, sourceLength);

        for (int n = 0; n < overlap; ++n)
            result[n] = amounts.wet * result[n] + amounts.dry * source[n];

        // Past the source's end only wet applies: with 10 result samples and 4 of source, samples
        // 4 to 9 are just scaled.
        for (int n = overlap; n < resultLength; ++n)
            result[n] *= amounts.wet;
    }

    void apply (juce::AudioBuffer<float>& result, const juce::AudioBuffer<float>& source, Amounts amounts) noexcept
    {
        // With no source channel the index below would be -1.
        if (source.getNumChannels() == 0)
            return;

        for (int c = 0; c < result.getNumChannels(); ++c)
            apply (result.getWritePointer (c),
                   result.getNumSamples(),
                   source.getReadPointer (juce::jmin (c, source.getNumChannels() - 1)),
                   source.getNumSamples(),
                   amounts);
    }
} // namespace WetDryMix
} // namespace tarvox
