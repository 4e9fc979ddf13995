#include "batch/GainRule.h"

#include "tarvox/Decibels.h"

#include <cmath>

namespace tarvox
{
namespace GainRule
{
    namespace
    {
        /** The gain that brings peak to the target, as a float, as it always is for a result of
            ordinary level, unless a float cannot hold it; none for silence.
        */
        double toPeak (float peak, float targetPeak) noexcept
        {
            if (! (peak > 0.0f))
                return 1.0;

            const auto exact = static_cast<double> (targetPeak) / static_cast<double> (peak);
            const auto rounded = static_cast<float> (exact);
            return std::isnormal (rounded) ? static_cast<double> (rounded) : exact;
        }

        /** The gain that brings loudness to the target; none for silence, which has no loudness. */
        double toLoudness (double loudness, double targetLoudness) noexcept
        {
            return std::isfinite (loudness) ? Decibels::toGain (targetLoudness - loudness) : 1.0;
        }

        /** The level one gain for the batch follows from. */
        LevelMeasure batchLevelOf (const std::vector<LevelMeasure>& levels, const Settings& settings)
        {
            return settings.batchLevel.has_value() ? *settings.batchLevel : LevelMeasure::ofBatch (levels);
        }

        /** The same at every level; each result's samples are held at their own. */
        std::vector<Gain> fixedGains (const std::vector<LevelMeasure>& levels, const Settings& settings)
        {
            const auto gain = static_cast<double> (static_cast<float> (Decibels::toGain (settings.gainDb)));
            std::vector<Gain> gains;

            for (const auto& level : levels)
                gains.push_back ({ std::ldexp (gain, -level.exponent), false });

            return gains;
        }

        std::vector<Gain> peakGains (const std::vector<LevelMeasure>& levels, const Settings& settings)
        {
            std::vector<Gain> gains (levels.size());

            if (! settings.oneForBatch)
            {
                for (size_t i = 0; i < levels.size(); ++i)
                    gains[i].held = toPeak (levels[i].heldPeak, settings.targetPeak);

                return gains;
            }

            const auto batch = batchLevelOf (levels, settings);

            if (batch.heldPeak <= 0.0f)
                return gains;

            // The gain for the batch's highest peak as it is held.
            const auto gain = toPeak (batch.heldPeak, settings.targetPeak);

            for (size_t i = 0; i < levels.size(); ++i)
                gains[i].held = std::ldexp (gain, batch.exponent - levels[i].exponent);

            return gains;
        }

        std::vector<Gain> loudnessGains (const std::vector<LevelMeasure>& levels, const Settings& settings, double targetLoudness)
        {
            const auto ceiling = static_cast<double> (settings.targetPeak);
            std::vector<Gain> gains;

            if (settings.oneForBatch)
            {
                const auto batch = batchLevelOf (levels, settings);
                const auto highestPeak = batch.truePeak();
                auto gain = toLoudness (batch.loudness, targetLoudness);
                const auto limited = highestPeak * gain > ceiling;
                if (limited)
                    gain = ceiling / highestPeak;

                for (const auto& level : levels)
                    gains.push_back ({ std::ldexp (gain, -level.exponent), limited });

                return gains;
            }

            for (const auto& level : levels)
            {
                const auto gain = toLoudness (level.loudness, targetLoudness);
                const auto peak = level.truePeak();
                const auto limited = peak * gain > ceiling;
                gains.push_back ({ std::ldexp (limited ? ceiling / peak : gain, -level.exponent), limited });
            }

            return gains;
        }

        /** Each result's own: its source's energy, short of a peak beyond the ceiling. */
        std::vector<Gain> energyGains (const std::vector<LevelMeasure>& levels, const Settings& settings)
        {
            const auto ceiling = static_cast<double> (settings.targetPeak);
            std::vector<Gain> gains;

            for (const auto& level : levels)
            {
                const auto gain = level.energy > 0.0 ? std::sqrt (level.sourceEnergy / level.energy) : 1.0;
                const auto peak = level.truePeak();
                const auto limited = peak * gain > ceiling;
                gains.push_back ({ std::ldexp (limited ? ceiling / peak : gain, -level.exponent), limited });
            }

            return gains;
        }
    } // namespace

    std::vector<Gain> gainsFor (const std::vector<LevelMeasure>& levels, const Settings& settings)
    {
        if (! settings.normalise)
            return fixedGains (levels, settings);

        if (settings.targetLoudness.has_value())
            return loudnessGains (levels, settings, *settings.targetLoudness);

        if (settings.matchEnergy)
            return energyGains (levels, settings);

        return peakGains (levels, settings);
    }
} // namespace GainRule
} // namespace tarvox
