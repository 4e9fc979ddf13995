/*
 * Compares block-wise FFT convolution with two independent references: one FFT over the whole
 * result, and the sum from the definition. Noise with fixed seeds goes through
 * ConvolutionEngine::convolve, and the length chosen by chooseFftOrder decides what is demanded: a
 * tolerance when the source is cut into blocks, exact equality when one block holds the result.
 * Further tests reuse one convolver across sources and bound the chosen FFT size.
 */
#include "engine/PartitionedConvolver.h"
#include "ReferenceConvolution.h"
#include "TestFiles.h"

namespace
{
/** Agreement is measured against the result's peak: float rounding of both FFT methods stays
    far below this, while a misplaced or missing block shows at the level of the signal.
*/
constexpr double relativeTolerance = 2.0e-6;

// The largest magnitude over all channels; an empty or silent buffer gives 0, so relativeError
// needs a reference that is not silent.
double peakOf (const juce::AudioBuffer<float>& buffer)
{
    double peak = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, static_cast<double> (buffer.getMagnitude (c, 0, buffer.getNumSamples())));
    return peak;
}

/** The largest difference to the reference, relative to the reference's peak. */
double relativeError (const juce::AudioBuffer<float>& result, const juce::AudioBuffer<float>& reference)
{
    double worst = 0.0;
    for (int c = 0; c < reference.getNumChannels(); ++c)
        for (int n = 0; n < reference.getNumSamples(); ++n)
            worst = std::max (worst, std::abs (static_cast<double> (result.getSample (c, n)) - reference.getSample (c, n)));
    return worst / peakOf (reference);
}

// A linear convolution has sourceLength + irLength - 1 samples, and one transform must hold them
// all to avoid wrapping round. For 4096 with 4096 that is 8191, which fits 8192. The 64-bit shift
// keeps large orders from overflowing.
bool fitsOneBlock (int sourceLength, int irLength)
{
    return (juce::int64 { 1 } << PartitionedConvolver::chooseFftOrder (sourceLength, irLength)) >= sourceLength + irLength - 1;
}

struct BlockCase
{
    int sourceChannels, sourceLength, irChannels, irLength;
};
} // namespace

class PartitionedConvolutionTest : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P (PartitionedConvolutionTest, AgreesWithTheWholeResultFftAndTheDefinition)
{
    const auto& p = GetParam();
    // A case that fitted one block would pass without testing how blocks are joined, so it stops
    // here.
    ASSERT_FALSE (fitsOneBlock (p.sourceLength, p.irLength)) << "the case must cut the source into blocks";

    const auto source = makeNoise (p.sourceChannels, p.sourceLength, 7);
    const auto ir = makeNoise (p.irChannels, p.irLength, 9);
    const auto result = ConvolutionEngine::convolve (source, ir);
    const auto reference = wholeResultFftConvolution (source, ir);

    ASSERT_EQ (result.getNumChannels(), reference.getNumChannels());
    ASSERT_EQ (result.getNumSamples(), reference.getNumSamples());
    EXPECT_LT (relativeError (result, reference), relativeTolerance);

    // The second reference shares no FFT with the code under test, so an error common to both FFT
    // methods would still show.
    juce::AudioBuffer<float> direct (result.getNumChannels(), result.getNumSamples());
    for (int c = 0; c < direct.getNumChannels(); ++c)
    {
        // The side with fewer channels repeats its last one: with three source channels and two IR
        // channels, result channel 2 pairs source channel 2 with IR channel 1.
        const auto exact = directConvolution (source.getReadPointer (std::min (c, p.sourceChannels - 1)),
                                              p.sourceLength,
                                              ir.getReadPointer (std::min (c, p.irChannels - 1)),
                                              p.irLength);
        for (int n = 0; n < direct.getNumSamples(); ++n)
            direct.setSample (c, n, static_cast<float> (exact[static_cast<size_t> (n)]));
    }
    EXPECT_LT (relativeError (result, direct), relativeTolerance);
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          PartitionedConvolutionTest,
                          ::testing::Values (BlockCase { 1, 200000, 1, 3 }, // many small blocks
                                             BlockCase { 2, 150001, 1, 64 }, // a short last block
                                             BlockCase { 1, 120000, 2, 1000 }, // more IR than source channels
                                             BlockCase { 3, 90000, 2, 1025 }, // an IR one past a power of two
                                             BlockCase { 1, 200000, 1, 20000 }, // a long IR
                                             BlockCase { 2, 300000, 2, 1 }),
                          [] (const auto& info) {
                              // Test names may hold letters, digits and underscores, so the sizes
                              // are joined as in 2x150001_with_1x64.
                              const auto& p = info.param;
                              return std::to_string (p.sourceChannels) + "x" + std::to_string (p.sourceLength) + "_with_"
                                     + std::to_string (p.irChannels) + "x" + std::to_string (p.irLength);
                          });

TEST (PartitionedConvolutionTest, IsTheWholeResultFftExactlyWhenTheResultFitsOneBlock)
{
    // The results have 5099, 8191 and 22999 samples, covering an IR longer than the source, equal
    // lengths, and a short source under a long IR.
    for (const auto& [sourceLength, irLength] : { std::pair { 100, 5000 }, std::pair { 4096, 4096 }, std::pair { 3000, 20000 } })
    {
        ASSERT_TRUE (fitsOneBlock (sourceLength, irLength));
        const auto source = makeNoise (2, sourceLength, 3);
        const auto ir = makeNoise (2, irLength, 4);
        const auto result = ConvolutionEngine::convolve (source, ir);
        const auto reference = wholeResultFftConvolution (source, ir);

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < reference.getNumSamples(); ++n)
                ASSERT_EQ (result.getSample (c, n), reference.getSample (c, n)) << sourceLength << " with " << irLength << " at " << n;
    }
}

// One convolver serves four sources in turn, while the fresh result gets its spectra from the IR
// anew each time. Exact equality shows that nothing left from an earlier source leaks into a later
// one.
TEST (PartitionedConvolutionTest, ReusesTheIrSpectraForLaterSourcesWithTheSameResult)
{
    const auto ir = makeNoise (2, 700, 5);
    PartitionedConvolver convolver (ir);

    // The first length returns after a much shorter one, so going back to an earlier size is
    // covered too. The length is also the seed, so both runs at 100000 use the same noise.
    for (const auto length : { 100000, 5000, 100000, 77777 })
    {
        const auto source = makeNoise (1, length, length);
        const auto shared = ConvolutionEngine::convolve (source, convolver);
        const auto fresh = ConvolutionEngine::convolve (source, ir);
        ASSERT_EQ (shared.getNumSamples(), fresh.getNumSamples());
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < fresh.getNumSamples(); ++n)
                ASSERT_EQ (shared.getSample (c, n), fresh.getSample (c, n)) << "length " << length << ", sample " << n;
    }
}

TEST (PartitionedConvolutionTest, ChoosesBlocksThatHoldTheIrAndNeverMoreThanTheWholeResult)
{
    struct Case
    {
        juce::int64 sourceLength;
        int irLength;
    };
    // The last case gives a result of exactly 2^30 samples, the largest order allowed below; the
    // one before it gives exactly 2^29, so a transform twice that size would fail.
    for (const auto& c : { Case { 1, 1 }, Case { 44100 * 600, 1024 }, Case { 48000 * 600, 240000 }, Case { 1, 1 << 29 }, Case { (1 << 30) - 5, 6 } })
    {
        const auto order = PartitionedConvolver::chooseFftOrder (c.sourceLength, c.irLength);
        const auto size = juce::int64 { 1 } << order;
        EXPECT_GE (size, c.irLength) << c.sourceLength << " with " << c.irLength;
        EXPECT_LE (order, 30);
        // Half the size must be too small for the whole result, so the size is at most the next
        // power of two. The floor of 64 lets tiny results, such as 1 with 1, use a transform of up
        // to 64.
        EXPECT_LT (size / 2, std::max<juce::int64> (64, c.sourceLength + c.irLength - 1)) << "no transform beyond the whole result";
    }
    // The whole result has 29039999 samples and would need order 25; 22 allows at most 4194304 per
    // transform.
    EXPECT_LE (PartitionedConvolver::chooseFftOrder (48000 * 600, 240000), 22) << "a long file is cut into blocks";
}
