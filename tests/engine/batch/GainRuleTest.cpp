#include "batch/GainRule.h"
#include "tarvox/Decibels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace tarvox;

namespace
{
constexpr auto silence = -std::numeric_limits<double>::infinity();

/** The gain of one result of this peak, held at its own level, with a gain per result. */
double gainFor (float peak, GainRule::Settings settings)
{
    settings.oneForBatch = false;
    return GainRule::gainsFor ({ { peak, 0, silence } }, settings).front().held;
}

GainRule::Settings toPeak (float targetPeak, bool oneForBatch)
{
    GainRule::Settings settings;
    settings.targetPeak = targetPeak;
    settings.oneForBatch = oneForBatch;
    return settings;
}

GainRule::Settings fixedGain (double gainDb, bool oneForBatch)
{
    GainRule::Settings settings;
    settings.normalise = false;
    settings.gainDb = gainDb;
    settings.oneForBatch = oneForBatch;
    return settings;
}

GainRule::Settings toLoudness (double targetLoudness, float ceiling, bool oneForBatch)
{
    GainRule::Settings settings;
    settings.targetLoudness = targetLoudness;
    settings.targetPeak = ceiling;
    settings.oneForBatch = oneForBatch;
    return settings;
}

GainRule::Settings toEnergy (float ceiling, bool oneForBatch)
{
    GainRule::Settings settings;
    settings.matchEnergy = true;
    settings.targetPeak = ceiling;
    settings.oneForBatch = oneForBatch;
    return settings;
}

/** A level with the energies of the result and of its source. */
LevelMeasure withEnergies (float heldPeak, int exponent, double energy, double sourceEnergy)
{
    return { heldPeak, exponent, silence, energy, sourceEnergy };
}

GainRule::Settings withBatchLevel (GainRule::Settings settings, LevelMeasure batch)
{
    settings.batchLevel = batch;
    return settings;
}

GainRule::Settings withLoudness (GainRule::Settings settings, double targetLoudness)
{
    settings.targetLoudness = targetLoudness;
    return settings;
}

// 10^(6 / 20) and 10^(20 / 20): 6 and 20 LU of gain.
constexpr double sixLu = 1.9952623149688795;
constexpr double twentyLu = 10.0;

struct GainCase
{
    const char* name;
    GainRule::Settings settings;
    std::vector<LevelMeasure> levels; // held peak, the power of two it is held at, loudness
    std::vector<GainRule::Gain> expected; // for the samples as held
};

void PrintTo (const GainCase& c, std::ostream* os)
{
    *os << c.name;
}

class GainRuleTableTest : public ::testing::TestWithParam<GainCase>
{
};
} // namespace

TEST_P (GainRuleTableTest, GivesTheGainsWorkedOutByHand)
{
    const auto& [name, settings, levels, expected] = GetParam();
    const auto gains = GainRule::gainsFor (levels, settings);
    ASSERT_EQ (gains.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_NEAR (gains[i].held, expected[i].held, 1.0e-12 * expected[i].held) << "result " << i;
        EXPECT_EQ (gains[i].peakLimited, expected[i].peakLimited) << "result " << i;
    }
}

// True peaks are held peak × 2^-exponent: a held peak of 0.5 at 2 is a result whose peak is 0.125.
INSTANTIATE_TEST_SUITE_P (
    Branches,
    GainRuleTableTest,
    ::testing::Values (
        // The batch's highest true peak is 0.25 (the first and the third); 0.5 / 0.25 is a gain of 2 for them all.
        GainCase { "PeakOneForTheBatch", toPeak (0.5f, true), { { 0.25f, 0, silence }, { 0.5f, 2, silence }, { 0.125f, -1, silence } }, { { 2.0 }, { 0.5 }, { 4.0 } } },
        GainCase { "PeakOneForASilentBatch", toPeak (0.5f, true), { { 0.0f, 0, silence }, { 0.0f, 0, silence } }, { { 1.0 }, { 1.0 } } },
        // The whole batch's true peak is 1.0: a gain of 0.5, whatever these results' own.
        GainCase { "PeakOneForTheWholeBatchGiven", withBatchLevel (toPeak (0.5f, true), { 0.5f, -1, silence }), { { 0.25f, 0, silence }, { 0.5f, 2, silence } }, { { 0.5 }, { 0.125 } } },
        GainCase { "PeakOnePerResult", toPeak (0.5f, false), { { 0.25f, 0, silence }, { 0.5f, 2, silence }, { 0.0f, 0, silence } }, { { 2.0 }, { 1.0 }, { 1.0 } } },
        GainCase { "PeakOnePerResultIgnoresTheWholeBatch", withBatchLevel (toPeak (0.5f, false), { 0.5f, -1, silence }), { { 0.25f, 0, silence } }, { { 2.0 } } },
        // 20 dB is a gain of 10 for every result, silent or not, held at its own level.
        GainCase { "FixedOneForTheBatch", fixedGain (20.0, true), { { 0.25f, 0, silence }, { 0.0f, 2, silence }, { 3.0f, -1, -10.0 } }, { { 10.0 }, { 2.5 }, { 20.0 } } },
        GainCase { "FixedOnePerResult", fixedGain (20.0, false), { { 0.25f, 0, silence }, { 0.0f, 2, silence }, { 3.0f, -1, -10.0 } }, { { 10.0 }, { 2.5 }, { 20.0 } } },
        GainCase { "FixedZeroDecibelsIsExactlyOne", fixedGain (0.0, true), { { 0.7f, 0, silence } }, { { 1.0 } } },
        GainCase { "FixedEvenWithALoudnessTarget", withLoudness (fixedGain (20.0, true), -20.0), { { 0.25f, 0, -26.0 } }, { { 10.0 } } },
        // The batch: true peak 0.25 (the second), loudness -26 (the second). -20 LUFS is 6 LU up, to 0.499.
        GainCase { "LoudnessOneForTheBatch", toLoudness (-20.0, 1.0f, true), { { 0.25f, 2, -40.0 }, { 0.5f, 1, -26.0 } }, { { sixLu / 4 }, { sixLu / 2 } } },
        // -6 LUFS is 20 LU up, which would take 0.25 to 2.5: the ceiling of 1 holds it at 4.
        GainCase { "LoudnessOneForTheBatchHeldByTheCeiling", toLoudness (-6.0, 1.0f, true), { { 0.25f, 2, -40.0 }, { 0.5f, 1, -26.0 } }, { { 1.0, true }, { 2.0, true } } },
        GainCase { "LoudnessOneForASilentBatch", toLoudness (-20.0, 1.0f, true), { { 0.0f, 2, silence } }, { { 0.25 } } },
        GainCase { "LoudnessOneForTheWholeBatchGiven", withBatchLevel (toLoudness (-20.0, 1.0f, true), { 0.5f, 0, -26.0 }), { { 0.25f, 1, -40.0 } }, { { sixLu / 2 } } },
        // 6 LU up keeps 0.125 below 1; 20 LU up would take 0.5 to 5, held at 2; silence has no loudness.
        GainCase { "LoudnessOnePerResult", toLoudness (-20.0, 1.0f, false), { { 0.25f, 1, -26.0 }, { 0.5f, 0, -40.0 }, { 0.0f, 1, silence } }, { { sixLu / 2 }, { 2.0, true }, { 0.5 } } },
        GainCase { "LoudnessOnePerResultIgnoresTheWholeBatch", withBatchLevel (toLoudness (-20.0, 1.0f, false), { 0.5f, 0, -6.0 }), { { 0.5f, 0, -40.0 } }, { { 2.0, true } } },
        // √(1 / 4) halves the first; the second, held at 2, is √(16 / 4) = 2 up, 0.5 for its samples as held.
        GainCase { "EnergyOnePerResult", toEnergy (1.0f, false), { withEnergies (0.25f, 0, 4.0, 1.0), withEnergies (0.5f, 2, 4.0, 16.0) }, { { 0.5 }, { 0.5 } } },
        GainCase { "EnergyOnePerResultEvenForTheBatch", toEnergy (1.0f, true), { withEnergies (0.25f, 0, 4.0, 1.0), withEnergies (0.5f, 2, 4.0, 16.0) }, { { 0.5 }, { 0.5 } } },
        GainCase { "EnergyIgnoresTheWholeBatch", withBatchLevel (toEnergy (1.0f, true), withEnergies (0.9f, 0, 1.0, 100.0)), { withEnergies (0.25f, 0, 4.0, 1.0) }, { { 0.5 } } },
        // √(16 / 1) would take 0.5 to 2: the ceiling of 0.75 holds it at 1.5. The second's true peak of 0.125 is
        // held at a gain of 6 instead of 10, 1.5 for its samples as held.
        GainCase { "EnergyHeldByTheCeiling", toEnergy (0.75f, false), { withEnergies (0.5f, 0, 1.0, 16.0), withEnergies (0.5f, 2, 1.0, 100.0) }, { { 1.5, true }, { 1.5, true } } },
        GainCase { "EnergyOfASilentResultIsNoGain", toEnergy (1.0f, false), { withEnergies (0.0f, 1, 0.0, 0.0), withEnergies (0.0f, 0, 0.0, 2.0) }, { { 0.5 }, { 1.0 } } },
        GainCase { "EnergyOfTheSourceItselfIsExactlyOne", toEnergy (1.0f, false), { withEnergies (0.5f, 0, 0.3, 0.3) }, { { 1.0 } } },
        GainCase { "EnergyGivesWayToALoudnessTarget", withLoudness (toEnergy (1.0f, false), -20.0), { { 0.25f, 1, -26.0, 1.0, 100.0 } }, { { sixLu / 2 } } },
        GainCase { "EnergyGivesWayToAFixedGain", [] {
                      auto settings = toEnergy (1.0f, false);
                      settings.normalise = false;
                      settings.gainDb = 20.0;
                      return settings;
                  }(),
                   { withEnergies (0.25f, 0, 4.0, 1.0) },
                   { { 10.0 } } }),
    [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (GainRuleTest, NormalisingBringsThePeakToTheTargetAndLeavesSilenceAlone)
{
    const GainRule::Settings defaults;
    EXPECT_EQ (gainFor (0.5f, defaults), 0.99f / 0.5f);
    EXPECT_EQ (gainFor (0.0f, defaults), 1.0f);

    GainRule::Settings louder;
    louder.targetPeak = static_cast<float> (Decibels::toGain (-6.0));
    EXPECT_NEAR (gainFor (0.25f, louder) * 0.25, std::pow (10.0, -6.0 / 20.0), 1.0e-7);
}

TEST (GainRuleTest, ANormalisingGainIsAFloatUnlessAFloatCannotHoldIt)
{
    const GainRule::Settings defaults;

    // A float gain, whatever the peak of an ordinary file, so that every road writes the same
    // samples; the quotient is formed in double and rounded once.
    for (const auto peak : { 0.3f, 0.99f, 1.7f, 1.0e-3f, 123.456f })
    {
        const auto gain = gainFor (peak, defaults);
        EXPECT_EQ (gain, static_cast<double> (static_cast<float> (static_cast<double> (0.99f) / static_cast<double> (peak)))) << peak;
    }

    // Below the smallest normal float the gain would overflow one: it stays in double.
    const auto tiny = 1.0e-39f;
    EXPECT_EQ (gainFor (tiny, defaults), static_cast<double> (0.99f) / static_cast<double> (tiny));
    EXPECT_TRUE (std::isfinite (gainFor (tiny, defaults)));
}

TEST (GainRuleTest, WithoutNormalisingTheGainIsFixedWhateverThePeak)
{
    GainRule::Settings fixed;
    fixed.normalise = false;
    EXPECT_EQ (gainFor (0.3f, fixed), 1.0f);
    EXPECT_EQ (gainFor (0.0f, fixed), 1.0f);

    for (const auto db : { -12.0, -0.5, 3.0, 20.0 })
    {
        fixed.gainDb = db;
        EXPECT_NEAR (gainFor (0.7f, fixed), std::pow (10.0, db / 20.0), 1.0e-6 * std::pow (10.0, db / 20.0)) << db;
    }
}
