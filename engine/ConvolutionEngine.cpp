#include "ConvolutionEngine.h"

#include "AudioLoading.h"
#include "detail/BatchRun.h"
#include "detail/MemoryBudget.h"

#include <limits>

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

LoadedAudio ConvolutionEngine::loadAudioFile (const juce::File& file, juce::String& errorMessage)
{
    return loadAudioFile (file, errorMessage, std::numeric_limits<int>::max());
}

LoadedAudio ConvolutionEngine::loadAudioFile (const juce::File& file, juce::String& errorMessage, juce::int64 maxSamples)
{
    return ::loadAudioFile (file, errorMessage, maxSamples, {});
}
