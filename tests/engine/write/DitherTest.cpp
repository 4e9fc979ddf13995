#include "write/Dither.h"
#include "write/SampleConverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tarvox;

namespace
{
constexpr int numSamples = 1'000'000;

/** samples × gain, dithered by dither and rounded to bits, as the writers convert them. */
void convertDithered (const Dither& dither, const float* samples, int count, double gain, int bits, int channel, juce::int64 start, int* destination)
{
    SampleConverter (bits, gain, &dither).convert (samples, count, channel, start, destination);
}

/** The mean and variance of values, in double. */
std::pair<double, double> momentsOf (const std::vector<double>& values)
{
    double sum = 0.0, squares = 0.0;

    for (const auto v : values)
        sum += v;

    const auto mean = sum / static_cast<double> (values.size());

    for (const auto v : values)
        squares += (v - mean) * (v - mean);

    return { mean, squares / static_cast<double> (values.size() - 1) };
}
} // namespace

// The dither is the difference of two independent uniform values on [0, 1) LSB: its mean is 0
// and its variance 1/12 + 1/12 = 1/6 LSB². Over a million values the mean's standard error is
// sqrt (1/6 / 10^6) ≈ 4.1e-4, and the variance's is sqrt ((1/15 − 1/36) / 10^6) ≈ 2.0e-4 (1/15
// being the triangular distribution's fourth moment); the bounds are five of each.
TEST (DitherTest, HasMeanZeroAndVarianceOneSixthOfAnLsbSquared)
{
    const Dither dither (Dither::defaultSeed, 0);
    std::vector<double> values;

    for (int n = 0; n < numSamples; ++n)
    {
        values.push_back (dither.at (n % 2, n / 2));
        ASSERT_LT (std::abs (values.back()), 1.0);
    }

    const auto [mean, variance] = momentsOf (values);
    EXPECT_NEAR (mean, 0.0, 2.1e-3);
    EXPECT_NEAR (variance, 1.0 / 6.0, 1.0e-3);
}

// Rounding after TPDF dither leaves an error whose mean is 0 and whose variance is 1/12 (the
// rounding) + 1/6 (the dither) = 1/4 LSB² at every level, which is what dither is for: without
// it a level of 0.25 LSB would always round to 0. The bounds are five standard errors.
TEST (DitherTest, RoundsEveryLevelWithoutBiasAndWithAQuarterLsbSquaredOfError)
{
    const Dither dither (7, 3);
    constexpr int bits = 16;
    const auto lsb = std::ldexp (1.0, 1 - bits);
    std::vector<int> converted (numSamples);

    for (const auto level : { 0.0, 0.25, 0.5, 0.73, -3.4 })
    {
        const std::vector<float> samples (numSamples, static_cast<float> (level * lsb));
        convertDithered (dither, samples.data(), numSamples, 1.0f, bits, 0, 0, converted.data());

        std::vector<double> errors;

        for (int n = 0; n < numSamples; ++n)
        {
            ASSERT_EQ (converted[static_cast<size_t> (n)] & 0xffff, 0) << "not left-justified";
            errors.push_back (converted[static_cast<size_t> (n)] / 65536.0 - static_cast<double> (samples[0]) / lsb);
        }

        const auto [mean, variance] = momentsOf (errors);
        EXPECT_NEAR (mean, 0.0, 2.5e-3) << level;
        EXPECT_NEAR (variance, 0.25, 1.5e-3) << level;
    }
}

TEST (DitherTest, DependsOnTheSeedAndTheFilesPositionButNotOnTheOrderOfWork)
{
    const std::vector<float> samples (1000, 0.1f);
    std::vector<int> whole (1000), inParts (1000), again (1000), otherFile (1000), otherSeed (1000);

    convertDithered (Dither (5, 2), samples.data(), 1000, 0.5f, 24, 1, 0, whole.data());
    const Dither sameAgain (5, 2);
    convertDithered (sameAgain, samples.data() + 600, 400, 0.5f, 24, 1, 600, inParts.data() + 600);
    convertDithered (sameAgain, samples.data(), 600, 0.5f, 24, 1, 0, inParts.data());
    convertDithered (Dither (5, 2), samples.data(), 1000, 0.5f, 24, 1, 0, again.data());
    convertDithered (Dither (5, 3), samples.data(), 1000, 0.5f, 24, 1, 0, otherFile.data());
    convertDithered (Dither (6, 2), samples.data(), 1000, 0.5f, 24, 1, 0, otherSeed.data());

    EXPECT_EQ (whole, inParts);
    EXPECT_EQ (whole, again);
    EXPECT_NE (whole, otherFile);
    EXPECT_NE (whole, otherSeed);
}

TEST (DitherTest, SetsLevelsBeyondFullScaleToFullScale)
{
    const float samples[] = { 1.5f, -1.5f, 1.0f, -1.0f };
    int converted[4] = {};

    convertDithered (Dither (Dither::defaultSeed, 0), samples, 4, 1.0f, 16, 0, 0, converted);

    EXPECT_EQ (converted[0], 32767 << 16);
    EXPECT_EQ (converted[1], -32768 * 65536);
    EXPECT_GE (converted[2], 32766 << 16);
    EXPECT_LE (converted[3], -32767 * 65536);
}
