#pragma once

#include "engine/ConvolutionEngine.h"

/** A whole batch, as ConvolutionEngine::processBatch describes it: the IR, then every source
    read and convolved, then the gains, then every output written.
*/
namespace BatchRun
{
/** Runs the batch on the calling thread and gives the number of files written; each file
    written is reported to fileWrittenCallback, if set, before the progress that follows it.
*/
int run (const std::vector<ConvolutionEngine::FilePair>& pairs,
         const juce::File& irFile,
         bool maintainRelativeLevel,
         juce::StringArray& errors,
         const std::function<void (double)>& progressCallback,
         ConvolutionEngine::MemoryLimits limits,
         const std::function<void (const ConvolutionEngine::WrittenFile&)>& fileWrittenCallback);
} // namespace BatchRun
