#pragma once

#include "tarvox/BatchTypes.h"

#include <optional>
#include <vector>

namespace tarvox
{
/** The gains a batch's results are written with, from their levels alone. A gain is for a
    result's samples as the batch holds them (the result × 2^exponent, see LevelMeasure), so that
    it is exact at any level; the gain of the result itself is that × 2^exponent.
*/
namespace GainRule
{
    /** What the user asked for. The default brings the batch's highest peak to 0.99. */
    struct Settings
    {
        /** To targetPeak, or to targetLoudness where it is given; without, the fixed gain of gainDb. */
        bool normalise = true;
        float targetPeak = 0.99f; ///< linear; with a loudness or energy target, the ceiling no peak passes
        std::optional<double> targetLoudness; ///< integrated, in LUFS
        double gainDb = 0.0; ///< without normalise; 0 dB is a gain of exactly 1

        /** One gain for the whole batch, which keeps its results at their relative levels;
            otherwise one per result.
        */
        bool oneForBatch = true;

        /** The whole batch's level, that one gain for the batch follows instead of the results'
            own, as for a share of a batch.
        */
        std::optional<LevelMeasure> batchLevel;

        /** Where no loudness target is given, each result to its source's energy (see
            LevelMeasure::energy), targetPeak the ceiling no peak passes: one gain per result,
            whatever oneForBatch says, as one gain cannot give each result its own source's.
        */
        bool matchEnergy = false;
    };

    /** One result's gain, and whether the peak ceiling held it below the loudness or energy target's. */
    struct Gain
    {
        double held = 1.0; ///< for the samples as held
        bool peakLimited = false;
    };

    /** The gain of each result, in the order of levels. Normalising to a peak brings the highest
        peak (the batch's or each result's) to the target, the gain rounded to a float unless a
        float cannot hold it; to a loudness, brings the loudest result (or each) there, held
        where a peak would pass the ceiling; to the source's energy, gives each result
        √(sourceEnergy / energy), held the same way. Silent results get no gain; a fixed gain
        is the same for every result.
    */
    std::vector<Gain> gainsFor (const std::vector<LevelMeasure>& levels, const Settings& settings);
} // namespace GainRule
} // namespace tarvox
