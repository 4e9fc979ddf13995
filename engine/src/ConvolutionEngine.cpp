/*
 * Offers the batch entry points as thin fronts to BatchRun::run, whose result they return
 * unchanged. A caller with one impulse response has it wrapped in a list of one; a caller with
 * several has each pair's index checked against the list first. Errors and progress go straight
 * through to the run.
 */
#include "tarvox/ConvolutionEngine.h"

#include "batch/BatchRun.h"
#include "batch/MemoryBudget.h"

namespace tarvox
{
int ConvolutionEngine::processBatch (const std::vector<FilePair>& pairs,
                                     const juce::File& irFile,
                                     bool maintainRelativeLevel,
                                     juce::StringArray& errors,
                                     std::function<void (double)> progressCallback)
{
    // Without options from the caller, the batch runs on a default BatchOptions.
    return BatchRun::run (pairs, { irFile }, maintainRelativeLevel, errors, progressCallback, BatchOptions {});
}

int ConvolutionEngine::processBatch (const std::vector<FilePair>& pairs,
                                     const juce::File& irFile,
                                     bool maintainRelativeLevel,
                                     juce::StringArray& errors,
                                     std::function<void (double)> progressCallback,
                                     const BatchOptions& options)
{
    return BatchRun::run (pairs, { irFile }, maintainRelativeLevel, errors, progressCallback, options);
}

int ConvolutionEngine::processBatch (const std::vector<FilePair>& pairs,
                                     const std::vector<juce::File>& irFiles,
                                     bool maintainRelativeLevel,
                                     juce::StringArray& errors,
                                     std::function<void (double)> progressCallback,
                                     const BatchOptions& options)
{
    // The whole batch is checked before anything runs, so one bad index stops every pair and not
    // just its own. With two impulse responses, indexes 0 and 1 pass and 2 fails.
    for (const auto& pair : pairs)
        if (pair.irIndex >= irFiles.size())
        {
            errors.add ("IR: no impulse response for " + pair.sourceFile.getFullPathName());
            return 0;
        }

    return BatchRun::run (pairs, irFiles, maintainRelativeLevel, errors, progressCallback, options);
}

MemoryLimits MemoryLimits::ofThisMachine()
{
    return MemoryBudget::limitsOfThisMachine();
}
} // namespace tarvox
