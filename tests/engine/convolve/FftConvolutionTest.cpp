/*
 * Checks FFT convolution against the direct sum, sample by sample, over full results of source
 * length + IR length - 1. The parameterised cases feed noise of varied channel counts and lengths
 * to one shared comparison helper. The edge tests instead use inputs whose result is known without
 * a reference: a scale, a single product, a pure delay and an empty buffer.
 */
#include "convolve/FftConvolution.h"

#include "ReferenceConvolution.h"
#include "Signals.h"

#include <gtest/gtest.h>

using namespace tarvox;

namespace
{
/** Compares every output channel with the direct convolution of the channels it pairs. */
void expectMatchesDirectConvolution (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& ir)
{
    const auto result = FftConvolution::convolve (source, ir);
    const auto length = source.getNumSamples() + ir.getNumSamples() - 1;

    // The shape is asserted before any sample is read, since the loops below index expected by the
    // length computed here.
    ASSERT_EQ (result.getNumChannels(), std::max (source.getNumChannels(), ir.getNumChannels()));
    ASSERT_EQ (result.getNumSamples(), length);

    for (int c = 0; c < result.getNumChannels(); ++c)
    {
        // The input with fewer channels repeats its last one. With 4 source and 2 IR channels,
        // output 3 pairs source channel 3 with IR channel 1.
        const auto s = std::min (c, source.getNumChannels() - 1);
        const auto h = std::min (c, ir.getNumChannels() - 1);
        const auto expected = directConvolution (source.getReadPointer (s), source.getNumSamples(), ir.getReadPointer (h), ir.getNumSamples());
        // Float FFT rounding grows with the size and with the sum of |terms|.
        const auto tolerance = 1.0e-5 * std::sqrt (static_cast<double> (std::min (source.getNumSamples(), ir.getNumSamples()))) * 8.0;

        // For 4096 with 4096 samples the tolerance is 1.0e-5 * 64 * 8 = 0.00512; for one sample it
        // is 0.00008.
        for (int n = 0; n < length; ++n)
            ASSERT_NEAR (result.getSample (c, n), expected[static_cast<size_t> (n)], tolerance)
                << "channel " << c << " (source " << s << ", IR " << h << "), sample " << n;
    }
}

struct ConvolveCase
{
    int sourceChannels, sourceLength, irChannels, irLength;
};

class ConvolveTest : public ::testing::TestWithParam<ConvolveCase>
{
};
} // namespace

TEST_P (ConvolveTest, MatchesDirectConvolutionForEveryChannelPairing)
{
    const auto& p = GetParam();
    // The differing last arguments keep source and IR from being the same noise when their shapes
    // match, so using one input twice would show.
    expectMatchesDirectConvolution (makeNoise (p.sourceChannels, p.sourceLength, 11), makeNoise (p.irChannels, p.irLength, 23));
}

INSTANTIATE_TEST_SUITE_P (Sizes,
                          ConvolveTest,
                          ::testing::Values (ConvolveCase { 1, 1000, 1, 25 }, // L = 1024, a power of two
                                             ConvolveCase { 1, 1000, 1, 26 }, // L = 1025, one above
                                             ConvolveCase { 2, 777, 1, 130 },
                                             ConvolveCase { 1, 300, 2, 301 },
                                             ConvolveCase { 2, 512, 2, 513 },
                                             ConvolveCase { 4, 200, 2, 57 },
                                             ConvolveCase { 2, 200, 4, 57 },
                                             ConvolveCase { 3, 64, 2, 1 },
                                             ConvolveCase { 1, 1, 1, 1 },
                                             ConvolveCase { 1, 1, 2, 9 },
                                             ConvolveCase { 2, 4096, 2, 4096 }),
                          [] (const auto& testInfo) {
                              const auto& p = testInfo.param;
                              // GoogleTest needs a unique name for each case, made of letters,
                              // digits and underscores. The first case becomes 1x1000_with_1x25.
                              return std::to_string (p.sourceChannels) + "x" + std::to_string (p.sourceLength) + "_with_"
                                     + std::to_string (p.irChannels) + "x" + std::to_string (p.irLength);
                          });

TEST (ConvolveEdgeTest, OneSampleIrScalesTheSource)
{
    // Two source channels against a mono IR, so the single IR channel has to scale both.
    const auto source = makeNoise (2, 500, 5);
    const auto result = FftConvolution::convolve (source, makeBuffer (1, { -0.5f }));

    ASSERT_EQ (result.getNumSamples(), 500);
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 500; ++n)
            ASSERT_NEAR (result.getSample (c, n), -0.5f * source.getSample (c, n), 1.0e-6f);
}

TEST (ConvolveEdgeTest, OneSampleByOneSampleIsTheirProduct)
{
    const auto result = FftConvolution::convolve (makeBuffer (1, { 0.75f }), makeBuffer (1, { -0.5f }));

    ASSERT_EQ (result.getNumSamples(), 1);
    EXPECT_FLOAT_EQ (result.getSample (0, 0), -0.375f);
}

TEST (ConvolveEdgeTest, UnitImpulseAtKDelaysTheSourceByK)
{
    // The result has 499 samples. The source fills 37 to 436, so 0 to 36 and 437 to 498 must be
    // silent.
    constexpr int k = 37, irLength = 100, sourceLength = 400;
    std::vector<float> impulse (irLength, 0.0f);
    impulse[k] = 1.0f;
    const auto source = makeNoise (1, sourceLength, 3);
    const auto result = FftConvolution::convolve (source, makeBuffer (1, impulse));

    ASSERT_EQ (result.getNumSamples(), sourceLength + irLength - 1);
    for (int n = 0; n < result.getNumSamples(); ++n)
    {
        const auto expected = (n >= k && n < k + sourceLength) ? source.getSample (0, n - k) : 0.0f;
        ASSERT_NEAR (result.getSample (0, n), expected, 1.0e-6f) << "sample " << n;
    }
}

TEST (ConvolveEdgeTest, InputsOutsideTheDesignGiveAnEmptyResult)
{
    // An input without channels has nothing to pair, whatever its length: in the second call the
    // length formula alone would give 1 + 10 - 1 = 10 samples.
    EXPECT_EQ (FftConvolution::convolve ({}, makeBuffer (1, { 1.0f })).getNumSamples(), 0);
    EXPECT_EQ (FftConvolution::convolve (makeBuffer (1, { 1.0f }), juce::AudioBuffer<float> (0, 10)).getNumSamples(), 0);
}
