/*
 * Checks the blend of a convolved result with its unprocessed source against the same sum worked
 * out in double. WetDryMix::apply works in place on the output of the convolution, so the source
 * has to be kept and passed in beside it. Further tests cover the split of a percentage into the
 * two shares and the default amounts, which must not touch the result.
 */
#include "shape/WetDryMix.h"

#include "ReferenceConvolution.h"
#include "Signals.h"

#include "convolve/FftConvolution.h"
#include "tarvox/BatchTypes.h"

#include <gtest/gtest.h>

#include <bit>

using namespace tarvox;

namespace
{
struct MixCase
{
    int sourceChannels, irChannels;
    float wet, dry;
};

class WetDryMixTest : public ::testing::TestWithParam<MixCase>
{
};
} // namespace

TEST_P (WetDryMixTest, MatchesTheMixOfTheConvolutionAndTheSourceInDouble)
{
    const auto [sourceChannels, irChannels, wet, dry] = GetParam();
    const auto source = makeNoise (sourceChannels, 37, 3);
    const auto ir = makeNoise (irChannels, 11, 5);
    auto result = FftConvolution::convolve (source, ir);

    WetDryMix::apply (result, source, { wet, dry });

    ASSERT_EQ (result.getNumChannels(), std::max (sourceChannels, irChannels));

    for (int c = 0; c < result.getNumChannels(); ++c)
    {
        // The side with fewer channels repeats its last one: with 1 source and 2 IR channels, both
        // outputs use source channel 0, and with 3 and 2, output 2 uses IR channel 1.
        const auto s = std::min (c, sourceChannels - 1);
        const auto expected = directConvolution (source.getReadPointer (s), 37, ir.getReadPointer (std::min (c, irChannels - 1)), 11);

        for (int n = 0; n < result.getNumSamples(); ++n)
        {
            // The result has 37 + 11 - 1 = 47 frames, so the last 10 are the convolution's tail
            // and have no dry signal under them.
            const auto drySample = n < 37 ? static_cast<double> (source.getSample (s, n)) : 0.0;
            EXPECT_NEAR (result.getSample (c, n), wet * expected[static_cast<size_t> (n)] + dry * drySample, 1.0e-5) << c << ", " << n;
        }
    }
}

// The shares need not add up to 1: the last case keeps the full wet signal and adds 0.3 of the
// source. The fourth has no wet part at all, so its tail must come out as silence.
INSTANTIATE_TEST_SUITE_P (SharesAndPairings,
                          WetDryMixTest,
                          ::testing::Values (MixCase { 1, 1, 0.25f, 0.75f },
                                             MixCase { 2, 2, 0.6f, 0.4f },
                                             MixCase { 1, 2, 0.5f, 0.5f },
                                             MixCase { 3, 2, 0.0f, 1.0f },
                                             MixCase { 2, 1, 1.0f, 0.3f }));

TEST (WetDryMixAmountsTest, AWetPercentOfTheBatchSplitsIntoWetAndDry)
{
    BatchOptions options;
    options.setWetPercent (100.0);
    // The extra parentheses keep the macro from splitting its argument at the comma inside the
    // braces.
    EXPECT_TRUE ((WetDryMix::Amounts { options.wet, options.dry }.isDefault()));

    options.setWetPercent (30.0);
    EXPECT_FLOAT_EQ (options.wet, 0.3f);
    EXPECT_FLOAT_EQ (options.dry, 0.7f);
    EXPECT_FALSE ((WetDryMix::Amounts { options.wet, options.dry }.isDefault()));

    options.setWetPercent (0.0);
    EXPECT_EQ (options.wet, 0.0f);
    EXPECT_EQ (options.dry, 1.0f);
}

TEST (WetDryMixAmountsTest, TheDefaultLeavesEveryBitOfTheResult)
{
    const auto source = makeNoise (1, 4, 1);
    juce::AudioBuffer<float> result (1, 4);
    result.clear();
    result.setSample (0, 1, -0.0f);
    result.setSample (0, 2, 0.375f);

    WetDryMix::apply (result, source, {});

    // -0.0f == 0.0f holds, so just the bits can tell them apart. Computing the sum anyway could
    // turn -0 into +0, since adding a positive source sample times 0 does so.
    EXPECT_EQ (std::bit_cast<juce::uint32> (result.getSample (0, 1)), std::bit_cast<juce::uint32> (-0.0f));
    EXPECT_EQ (result.getSample (0, 2), 0.375f);
}
