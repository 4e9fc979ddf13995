#include "tarvox/BatchTypes.h"

#include <algorithm>
#include <cmath>

namespace tarvox
{
LevelMeasure LevelMeasure::ofBatch (const std::vector<LevelMeasure>& inBatchOrder)
{
    const LevelMeasure* highest = nullptr;
    auto loudest = -std::numeric_limits<double>::infinity();

    for (const auto& level : inBatchOrder)
    {
        if (highest == nullptr || level.truePeak() > highest->truePeak())
            highest = &level;

        loudest = std::max (loudest, level.loudness);
    }

    auto batch = highest != nullptr ? *highest : LevelMeasure {};
    batch.loudness = loudest;
    return batch;
}

bool LevelMeasure::isPossible() const noexcept
{
    // A float's level is brought to a safe one by at most 2^149 up or 2^128 down, and a result
    // is held at the source's exponent plus the IR's.
    constexpr int lowestExponent = -2 * 128, highestExponent = 2 * 149;
    const auto silence = loudness == -std::numeric_limits<double>::infinity();

    return std::isfinite (heldPeak) && heldPeak >= 0.0f && exponent >= lowestExponent && exponent <= highestExponent && (std::isfinite (loudness) || silence);
}
} // namespace tarvox
