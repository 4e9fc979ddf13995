/*
 * Checks the real FFT that createRealFft gives for an order, at 64, 2048 and 65536 points. Noise
 * is transformed forward and compared with the framework's FFT, taken back through the inverse,
 * and transformed again by a clone. Seeds come from the order, so a failure repeats with the same
 * input.
 */
#include "TestFiles.h"
#include "base/AlignedFloats.h"
#include "fft/ChosenRealFft.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace tarvox;

namespace
{
/** Float rounding of two FFT engines, relative to the largest bin. */
constexpr double relativeTolerance = 1.0e-6;

AlignedFloats makeTime (int size, juce::int64 seed)
{
    const auto noise = makeNoise (1, size, seed);
    AlignedFloats time (static_cast<size_t> (size));
    std::copy_n (noise.getReadPointer (0), size, time.data());
    return time;
}

// The tests read size + 2 floats of the result: the real and imaginary parts of bins 0 to size /
// 2.
AlignedFloats forwardOf (RealFft& fft, const AlignedFloats& time)
{
    AlignedFloats spectrum (fft.getSpectrumFloats());
    fft.forward (time.data(), spectrum.data());
    return spectrum;
}
} // namespace

class RealFftTest : public ::testing::TestWithParam<int>
{
protected:
    // Order 11 gives a size of 2048. Members are initialised in this sequence, so order has to
    // stand before fft, which is created from it.
    int order = GetParam();
    int size = 1 << GetParam();
    std::unique_ptr<RealFft> fft = createRealFft (order);
};

TEST_P (RealFftTest, AgreesWithTheFrameworksFft)
{
    const auto time = makeTime (size, order);
    const auto spectrum = forwardOf (*fft, time);

    // The framework transforms in place and needs room for twice the size, though only the first
    // half is input.
    std::vector<float> expected (2 * static_cast<size_t> (size), 0.0f);
    std::copy_n (time.data(), size, expected.begin());
    juce::dsp::FFT (order).performRealOnlyForwardTransform (expected.data(), true);

    double largest = 0.0, worst = 0.0;
    // For 64 points that is 66 floats, or 33 bins. Dividing by the largest value keeps one
    // tolerance usable at all sizes.
    for (int i = 0; i < size + 2; ++i)
    {
        largest = std::max (largest, std::abs (static_cast<double> (expected[static_cast<size_t> (i)])));
        worst = std::max (worst, std::abs (static_cast<double> (spectrum.data()[i]) - expected[static_cast<size_t> (i)]));
    }
    EXPECT_LT (worst / largest, relativeTolerance);
}

TEST_P (RealFftTest, InvertsItsForwardTransformUpToItsScale)
{
    const auto time = makeTime (size, order + 100);
    auto spectrum = forwardOf (*fft, time);
    AlignedFloats back (static_cast<size_t> (size));
    fft->inverse (spectrum.data(), back.data());

    double worst = 0.0;
    // The inverse leaves its result unscaled, so each sample is multiplied by getInverseScale
    // before it is compared.
    for (int i = 0; i < size; ++i)
        worst = std::max (worst, std::abs (static_cast<double> (back.data()[i]) * fft->getInverseScale() - time.data()[i]));
    EXPECT_LT (worst, relativeTolerance);
}

TEST_P (RealFftTest, HasTwinsForOtherThreadsThatComputeTheSameBytes)
{
    const auto twin = fft->clone();
    ASSERT_EQ (twin->getSize(), size);

    const auto time = makeTime (size, order + 200);
    const auto spectrum = forwardOf (*fft, time);
    const auto twinSpectrum = forwardOf (*twin, time);
    // Compares bytes, not values within a tolerance: a result must not depend on which twin
    // computed it.
    EXPECT_EQ (std::memcmp (spectrum.data(), twinSpectrum.data(), sizeof (float) * static_cast<size_t> (size + 2)), 0);
}

INSTANTIATE_TEST_SUITE_P (Orders, RealFftTest, ::testing::Values (6, 11, 16), [] (const auto& testInfo) { return "order_" + std::to_string (testInfo.param); });
