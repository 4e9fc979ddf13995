#include "convolve/TrueStereoConvolver.h"

#include "ReferenceConvolution.h"
#include "Signals.h"

#include <gtest/gtest.h>

using namespace tarvox;

namespace
{
struct Lengths
{
    int source, ir;
};

class TrueStereoConvolverTest : public ::testing::TestWithParam<Lengths>
{
};
} // namespace

TEST_P (TrueStereoConvolverTest, EachOutputSumsBothInputsThroughTheirOwnPaths)
{
    const auto [sourceLength, irLength] = GetParam();
    const auto source = makeNoise (2, sourceLength, 21);
    const auto ir = makeNoise (4, irLength, 22);

    TrueStereoConvolver convolver (ir);
    const auto result = convolver.process (source);

    ASSERT_EQ (result.getNumChannels(), 2);
    ASSERT_EQ (result.getNumSamples(), sourceLength + irLength - 1);

    // L = Ls ∗ LL + Rs ∗ RL, R = Ls ∗ LR + Rs ∗ RR, with IR channels LL, LR, RL, RR.
    for (int out = 0; out < 2; ++out)
    {
        const auto fromLeft = directConvolution (source.getReadPointer (0), sourceLength, ir.getReadPointer (out), irLength);
        const auto fromRight = directConvolution (source.getReadPointer (1), sourceLength, ir.getReadPointer (2 + out), irLength);
        double worst = 0.0;

        for (int n = 0; n < result.getNumSamples(); ++n)
            worst = std::max (worst, std::abs (result.getSample (out, n) - (fromLeft[static_cast<size_t> (n)] + fromRight[static_cast<size_t> (n)])));

        // Float FFT rounding grows with the square root of the IR's length; noise of unit
        // amplitude keeps the sums near sqrt (irLength).
        EXPECT_LT (worst, 2.0e-6 * irLength) << "output " << out;
    }
}

INSTANTIATE_TEST_SUITE_P (ShortAndPartitioned,
                          TrueStereoConvolverTest,
                          ::testing::Values (Lengths { 1, 1 }, Lengths { 50, 13 }, Lengths { 20000, 700 }));

TEST (TrueStereoConvolverAppliesTest, OnlyToAFourChannelIrOnAStereoSource)
{
    EXPECT_TRUE (TrueStereoConvolver::appliesTo (juce::AudioBuffer<float> (4, 1), juce::AudioBuffer<float> (2, 1)));
    EXPECT_FALSE (TrueStereoConvolver::appliesTo (juce::AudioBuffer<float> (4, 1), juce::AudioBuffer<float> (1, 1)));
    EXPECT_FALSE (TrueStereoConvolver::appliesTo (juce::AudioBuffer<float> (2, 1), juce::AudioBuffer<float> (2, 1)));
}
