/*
 * Forwards the engine's batch and memory-limit calls to BatchRun and MemoryBudget, holding no
 * state of its own. Both processBatch overloads end in the same run, so they differ only in where
 * the options come from.
 */
#include "ConvolutionEngine.h"

#include "detail/BatchRun.h"
#include "detail/MemoryBudget.h"

// Uses default-constructed options. The run appends to errors without clearing it, accepts an
// empty progressCallback, and returns the number of files written.
int ConvolutionEngine::processBatch (const std::vector<FilePair>& pairs,
                                     const juce::File& irFile,
                                     bool maintainRelativeLevel,
                                     juce::StringArray& errors,
                                     std::function<void (double)> progressCallback)
{
    return BatchRun::run (pairs, irFile, maintainRelativeLevel, errors, progressCallback, BatchOptions {});
}

int ConvolutionEngine::processBatch (const std::vector<FilePair>& pairs,
                                     const juce::File& irFile,
                                     bool maintainRelativeLevel,
                                     juce::StringArray& errors,
                                     std::function<void (double)> progressCallback,
                                     const BatchOptions& options)
{
    return BatchRun::run (pairs, irFile, maintainRelativeLevel, errors, progressCallback, options);
}

ConvolutionEngine::MemoryLimits ConvolutionEngine::MemoryLimits::ofThisMachine()
{
    return MemoryBudget::limitsOfThisMachine();
}
