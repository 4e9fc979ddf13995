/*
 * Splits a four-channel IR into two stereo halves, runs each source channel through its half as a
 * mono input, and sums the two stereo results.
 */
#include "convolve/TrueStereoConvolver.h"

#include "convolve/FftConvolution.h"

namespace tarvox
{
namespace
{
    juce::AudioBuffer<float> channelsOf (const juce::AudioBuffer<float>& buffer, int first, int count)
    {
        juce::AudioBuffer<float> result (count, buffer.getNumSamples());

        for (int c = 0; c < count; ++c)
            result.copyFrom (c, 0, buffer, first + c, 0, buffer.getNumSamples());

        return result;
    }
} // namespace

bool TrueStereoConvolver::appliesTo (const juce::AudioBuffer<float>& ir, const juce::AudioBuffer<float>& source) noexcept
{
    return ir.getNumChannels() == 4 && source.getNumChannels() == 2;
}

// The convolvers keep references to fromLeft and fromRight, so these copies must stay declared
// before them: built first, destroyed last.
TrueStereoConvolver::TrueStereoConvolver (const juce::AudioBuffer<float>& ir, OverlapAddConvolver::Options options)
    : fromLeft (channelsOf (ir, 0, 2)), fromRight (channelsOf (ir, 2, 2)), leftConvolver (fromLeft, options), rightConvolver (fromRight, options)
{
    jassert (ir.getNumChannels() == 4);
}

juce::AudioBuffer<float> TrueStereoConvolver::process (const juce::AudioBuffer<float>& source)
{
    jassert (source.getNumChannels() == 2);

    // A mono input on a two-channel IR gives both outputs of that input.
    auto result = FftConvolution::convolve (channelsOf (source, 0, 1), leftConvolver);
    const auto fromRightInput = FftConvolution::convolve (channelsOf (source, 1, 1), rightConvolver);

    // Both halves and both inputs have equal lengths, so the results line up sample for sample:
    // 1000 source frames and a 200-frame IR give 1199 frames each.
    for (int c = 0; c < 2; ++c)
        result.addFrom (c, 0, fromRightInput, c, 0, result.getNumSamples());

    return result;
}
} // namespace tarvox
