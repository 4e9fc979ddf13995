#pragma once

#include "tarvox/ArrayConvolution.h"

#include <vector>

namespace tarvox::ArrayConvolution
{
/** One call, its arguments checked: its IRs prepared, every job convolved on its lanes, the
    gains chosen and applied.
*/
Outcome runCall (const std::vector<SignalView>& signals, const std::vector<SignalView>& irs, const std::vector<Job>& jobs, const Options& options);
} // namespace tarvox::ArrayConvolution
