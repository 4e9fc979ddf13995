/*
 * Checks how Level turns a measured peak and its settings into one gain, and how it counts the
 * samples that this gain pushes past full scale. Normalising divides the target peak by the
 * measured one, while the fixed mode ignores the peak. Several comparisons are exact, because the
 * precision of the gain is part of what is tested.
 */
#include "shape/Level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tarvox;

TEST (LevelTest, NormalisingBringsThePeakToTheTargetAndLeavesSilenceAlone)
{
    const Level::Settings defaults;
    EXPECT_EQ (Level::gainFor (0.5f, defaults), 0.99f / 0.5f);
    // A silent file has no peak to divide by, so its gain is 1 and not infinity.
    EXPECT_EQ (Level::gainFor (0.0f, defaults), 1.0f);

    Level::Settings louder;
    louder.targetPeak = Level::fromDecibels (-6.0);
    EXPECT_NEAR (Level::gainFor (0.25f, louder) * 0.25, std::pow (10.0, -6.0 / 20.0), 1.0e-7);
}

TEST (LevelTest, ANormalisingGainIsAFloatUnlessAFloatCannotHoldIt)
{
    const Level::Settings defaults;

    // A float gain, whatever the peak of an ordinary file, so that every road writes the same
    // samples; the quotient is formed in double and rounded once.
    for (const auto peak : { 0.3f, 0.99f, 1.7f, 1.0e-3f, 123.456f })
    {
        const auto gain = Level::gainFor (peak, defaults);
        EXPECT_EQ (gain, static_cast<double> (static_cast<float> (static_cast<double> (0.99f) / static_cast<double> (peak)))) << peak;
    }

    // Below the smallest normal float the gain would overflow one: it stays in double.
    const auto tiny = 1.0e-39f;
    // 0.99 / 1e-39 is about 9.9e38, above the largest float of about 3.4e38, so rounding this
    // quotient to float would give infinity.
    EXPECT_EQ (Level::gainFor (tiny, defaults), static_cast<double> (0.99f) / static_cast<double> (tiny));
    EXPECT_TRUE (std::isfinite (Level::gainFor (tiny, defaults)));
}

TEST (LevelTest, WithoutNormalisingTheGainIsFixedWhateverThePeak)
{
    Level::Settings fixed;
    fixed.normalise = false;
    EXPECT_EQ (Level::gainFor (0.3f, fixed), 1.0f);
    EXPECT_EQ (Level::gainFor (0.0f, fixed), 1.0f);

    for (const auto db : { -12.0, -0.5, 3.0, 20.0 })
    {
        fixed.fixedGainDb = db;
        // The tolerance scales with the gain: at 20 dB the gain is 10 and may be off by 1e-5.
        EXPECT_NEAR (Level::gainFor (0.7f, fixed), std::pow (10.0, db / 20.0), 1.0e-6 * std::pow (10.0, db / 20.0)) << db;
    }
}

TEST (LevelTest, CountsTheSamplesThatAnIntegerFormatCannotHold)
{
    struct Case
    {
        std::vector<float> samples;
        float gain;
    };

    // The clipped counts are 0, 3, 1 and 2. A level of exactly 1.0 in either direction does not
    // count, and in the second case -0.7 × 1.5 = -1.05 does.
    for (const auto& [samples, gain] : { Case { { 1.0f, -1.0f, 0.5f, 0.0f }, 1.0f },
                                         Case { { 1.0f, -1.0f, 0.5f, -0.7f }, 1.5f },
                                         Case { { 0.9f, -0.95f, 0.2f, 0.6f }, 1.1f },
                                         Case { { 0.2f, 0.1f }, 100.0f } })
    {
        juce::int64 expected = 0;

        for (const auto sample : samples)
            expected += std::abs (static_cast<double> (sample) * gain) > 1.0 ? 1 : 0;

        EXPECT_EQ (Level::countClipped (samples.data(), static_cast<int> (samples.size()), gain, false), expected) << gain;
        // With the last argument true nothing counts as clipped, whatever the gain.
        EXPECT_EQ (Level::countClipped (samples.data(), static_cast<int> (samples.size()), gain, true), 0) << gain;
    }
}
