/*
 * Sums up a batch's levels in one: the measure with the highest true peak, given the batch's
 * greatest loudness, which may come from another entry.
 */
#include "tarvox/BatchTypes.h"

#include <algorithm>

namespace tarvox
{
LevelMeasure LevelMeasure::ofBatch (const std::vector<LevelMeasure>& inBatchOrder)
{
    const LevelMeasure* highest = nullptr;
    // An empty batch keeps this value.
    auto loudest = -std::numeric_limits<double>::infinity();

    for (const auto& level : inBatchOrder)
    {
        // Strictly greater, so the earliest of equal peaks stays.
        if (highest == nullptr || level.truePeak() > highest->truePeak())
            highest = &level;

        loudest = std::max (loudest, level.loudness);
    }

    auto batch = highest != nullptr ? *highest : LevelMeasure {};
    batch.loudness = loudest;
    return batch;
}
} // namespace tarvox
