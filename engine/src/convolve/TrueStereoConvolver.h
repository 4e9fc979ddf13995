#pragma once

#include "convolve/OverlapAddConvolver.h"

namespace tarvox
{
//==============================================================================
/** True-stereo convolution: a four-channel IR taken as LL, LR, RL, RR (the left input heard
    at the left and right outputs, then the right input) gives, for a stereo source,
    L = Ls ∗ LL + Rs ∗ RL and R = Ls ∗ LR + Rs ∗ RR.

    Built from two ordinary convolvers, each with a two-channel IR and fed one source
    channel, so it shares whatever the convolver does inside. Not thread-safe.
*/
class TrueStereoConvolver final
{
public:
    /** True for a four-channel IR and a two-channel source. */
    static bool appliesTo (const juce::AudioBuffer<float>& ir, const juce::AudioBuffer<float>& source) noexcept;

    /** ir must have four channels; it is copied. Both convolvers take the options given. */
    explicit TrueStereoConvolver (const juce::AudioBuffer<float>& ir, OverlapAddConvolver::Options options = {});

    /** The two-channel result for a two-channel source: source length + IR length − 1 frames.
        Throws std::bad_alloc when memory runs out, and nothing else.
    */
    juce::AudioBuffer<float> process (const juce::AudioBuffer<float>& source);

private:
    juce::AudioBuffer<float> fromLeft, fromRight; // (LL, LR) and (RL, RR)
    OverlapAddConvolver leftConvolver, rightConvolver;

    JUCE_DECLARE_NON_COPYABLE (TrueStereoConvolver)
};
} // namespace tarvox
