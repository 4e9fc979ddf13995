/*
 * Splits threads by whole division: 8 threads for 3 sources give 3 lanes of 2, and no sources
 * still give one lane.
 */
#include "BatchLanes.h"

#include "engine/PartitionedConvolver.h"

#include <algorithm>

BatchLanes BatchLanes::choose (int threads, size_t numSources)
{
    const auto total = threads > 0 ? threads : PartitionedConvolver::defaultNumThreads();
    const auto lanes = static_cast<int> (std::clamp<size_t> (numSources, 1, static_cast<size_t> (total)));
    return { lanes, std::max (1, total / lanes), total };
}
