/*
 * Checks the power of two chosen to bring an extreme peak into range, and its exact application to
 * part of a buffer. The exponent cases sit on both edges of the range and at the ends of the float
 * format.
 */
#include "convolve/PowerOfTwoScaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace tarvox;

namespace
{
// The peaks 2^-32 and 2^32 themselves stay unscaled; the next floats outside them must be scaled.
struct PeakCase
{
    float peak;
    bool scaled;
};

class ExponentTest : public ::testing::TestWithParam<PeakCase>
{
};
} // namespace

TEST_P (ExponentTest, BringsOnlyAPeakOutsideTheSafeRangeToBetweenAHalfAndOne)
{
    const auto [peak, scaled] = GetParam();
    const auto exponent = PowerOfTwoScaling::exponentFor (peak);

    if (! scaled)
    {
        EXPECT_EQ (exponent, 0);
        return;
    }

    // Computed in double, where the scaled peak is exact. The smallest denormal, 2^-149, reaches
    // 0.5 with exponent 148.
    const auto level = std::ldexp (static_cast<double> (peak), exponent);
    EXPECT_GE (level, 0.5);
    EXPECT_LT (level, 1.0);
}

INSTANTIATE_TEST_SUITE_P (Peaks,
                          ExponentTest,
                          ::testing::Values (PeakCase { 0.0f, false },
                                             PeakCase { 1.0f, false },
                                             PeakCase { 0x1p-32f, false },
                                             PeakCase { 0x1p32f, false },
                                             PeakCase { 0x1.fffffep-33f, true },
                                             PeakCase { 0x1.000002p32f, true },
                                             PeakCase { std::numeric_limits<float>::denorm_min(), true },
                                             PeakCase { 1.0e-39f, true },
                                             PeakCase { std::numeric_limits<float>::max(), true }));

TEST (PowerOfTwoScalingTest, ScalesDenormalSamplesExactlyAndOnlyTheHeadOfTheBuffer)
{
    const auto tiny = std::numeric_limits<float>::denorm_min();
    juce::AudioBuffer<float> buffer (2, 3);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 3; ++i)
            buffer.setSample (c, i, static_cast<float> (i + 1) * tiny);

    // One channel and two samples are scaled by 2^149. That factor is beyond the float range, yet
    // 2 * 2^-149 must become exactly 2.
    PowerOfTwoScaling::apply (buffer, 1, 2, 149);

    EXPECT_EQ (buffer.getSample (0, 0), 1.0f);
    EXPECT_EQ (buffer.getSample (0, 1), 2.0f);
    EXPECT_EQ (buffer.getSample (0, 2), 3.0f * tiny);
    EXPECT_EQ (buffer.getSample (1, 0), tiny);
}
