#pragma once

#include "tarvox/BatchTypes.h"

#include <functional>
#include <vector>

namespace tarvox
{
/** A whole batch, as ConvolutionEngine::processBatch describes it: the IRs, then every source
    read and convolved, then the gains, then every output written.
*/
namespace BatchRun
{
    /** Runs the batch on the calling thread and gives the number of files written, with the
        options as ConvolutionEngine::processBatch describes them.
    */
    int run (const std::vector<FilePair>& pairs,
             const std::vector<juce::File>& irFiles,
             bool maintainRelativeLevel,
             juce::StringArray& errors,
             const std::function<void (double)>& progressCallback,
             const BatchOptions& options);
} // namespace BatchRun
} // namespace tarvox
