#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarvox
{
/** Blending a convolution result with its source: wet × (source ∗ IR) + dry × source. */
namespace WetDryMix
{
    /** The two shares; the default is the whole result and none of the source. */
    struct Amounts
    {
        float wet = 1.0f;
        float dry = 0.0f;

        /** True when the mix leaves every result as it is. */
        bool isDefault() const noexcept { return juce::exactlyEqual (wet, 1.0f) && juce::exactlyEqual (dry, 0.0f); }
    };

    /** Mixes one channel in place: result[n] = wet × result[n] + dry × source[n], the source
        aligned at sample 0 and silent beyond its length. The default amounts change nothing, not
        even the sign of a zero.
    */
    void apply (float* result, int resultLength, const float* source, int sourceLength, Amounts amounts) noexcept;

    /** Every channel of result, paired with the source's channels as the convolution pairs them:
        a result channel beyond the source's channels takes the source's last channel.
    */
    void apply (juce::AudioBuffer<float>& result, const juce::AudioBuffer<float>& source, Amounts amounts) noexcept;
} // namespace WetDryMix
} // namespace tarvox
