#pragma once

#include <cmath>

namespace tarvox
{
/** Levels in decibels and the linear gains they stand for: 20 log10 of an amplitude ratio.
    The one place the conversion is written, so that every stage and front end rounds alike.
*/
namespace Decibels
{
    /** The linear gain of a level in dB: 10^(dB / 20). */
    inline double toGain (double decibels) noexcept { return std::pow (10.0, decibels / 20.0); }

    /** The level in dB of a linear gain: 20 log10 (gain); minus infinity for 0. */
    inline double fromGain (double gain) noexcept { return 20.0 * std::log10 (gain); }
} // namespace Decibels
} // namespace tarvox
