#pragma once

#include <juce_core/juce_core.h>

namespace tarvox
{
/** The gain a result is written with: normalised to a peak, or a fixed gain, and how many of
    its samples that gain drives beyond full scale.
*/
namespace Level
{
    /** What the user asked for. The default normalises to 0.99. */
    struct Settings
    {
        bool normalise = true;
        float targetPeak = 0.99f; ///< linear, for normalise
        double fixedGainDb = 0.0; ///< without normalise; 0 dB is a gain of exactly 1
    };

    /** 10^(decibels / 20); 0 dB gives exactly 1. */
    float fromDecibels (double decibels) noexcept;

    /** The gain for a result (or a batch) whose loudest sample is peak. Normalising brings peak to
        the target, and gives a silent result no gain; otherwise the fixed gain, whatever the peak.
        A normalising gain is rounded to a float, as it always is for a file of ordinary level,
        unless a float cannot hold it.
    */
    double gainFor (float peak, const Settings& settings) noexcept;

    /** How many of the samples, multiplied by gain, an integer format cannot hold: those beyond
        ±1, which the writer sets to full scale. A floating-point format holds them all, so none.
    */
    juce::int64 countClipped (const float* samples, int count, double gain, bool floatingPoint) noexcept;
} // namespace Level
} // namespace tarvox
