#include "AudioLoading.h"
#include "ConvolutionEngine.h"
#include "MemoryEstimate.h"
#include "PartitionedConvolver.h"
#include "SpillFile.h"

#include <optional>

namespace
{
constexpr float targetPeak = 0.99f;

/** One convolved result, held from its convolution until the write phase: in memory while the
    budget allows, otherwise in a spill file (and then its buffer is empty).
*/
struct ProcessedFile
{
    juce::AudioBuffer<float> buffer;
    std::unique_ptr<SpillFile> spill;
    int numChannels = 0, numSamples = 0;
    double sampleRate = 0.0; // the source's; the IR's rate is never used
    int bitDepth = 16; // the source's
    juce::File outputFile;
    float peak = 0.0f; // measured before any gain
    float gain = 1.0f;
};

bool holdsSamples (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0;
}

/** Convolves straight into a spill file, measuring the peak on the way. */
bool convolveToSpill (const juce::AudioBuffer<float>& source, PartitionedConvolver& convolver, ProcessedFile& result)
{
    result.spill = SpillFile::create (result.outputFile);

    if (result.spill == nullptr)
        return false;

    auto peak = 0.0f;
    convolver.process (source, [&] (int, juce::int64, const float* samples, int count) {
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples, count);
        peak = juce::jmax (peak, range.getEnd(), -range.getStart());
        result.spill->append (samples, count);
    });

    result.peak = peak;
    return result.spill->finish();
}

/** Tracks the bytes of results held in memory against the limits. */
struct MemoryBudget
{
    ConvolutionEngine::MemoryLimits limits;
    juce::int64 held = 0;

    bool holds (juce::int64 bytes) const { return held + bytes <= limits.budgetBytes; }

    /** The buffer to read a source of this size into, beside what is held already: the
        result's shape when the result may be held (inMemory), so that it replaces the source
        in place, otherwise the source's own. Nothing when the source, the IR and the working
        arrays would not fit.
    */
    std::optional<BufferShape> plan (int numChannels, juce::int64 numFrames, const juce::AudioBuffer<float>& ir, bool& inMemory) const
    {
        inMemory = holds (resultBytes (numChannels, ir.getNumChannels(), numFrames, ir.getNumSamples()));

        if (estimateConvolutionMemory (held, numChannels, numFrames, ir.getNumChannels(), ir.getNumSamples(), inMemory) > limits.physicalBytes)
            return std::nullopt;

        if (! inMemory)
            return BufferShape { numChannels, static_cast<int> (numFrames) };

        return BufferShape { juce::jmax (numChannels, ir.getNumChannels()), static_cast<int> (numFrames + ir.getNumSamples() - 1) };
    }
};

/** Reads and convolves one source; on failure gives nothing and sets reason. The source's
    samples are released on return, whatever happens.
*/
std::optional<ProcessedFile> convolveSource (const ConvolutionEngine::FilePair& pair,
                                             PartitionedConvolver& convolver,
                                             MemoryBudget& budget,
                                             juce::String& reason)
{
    const auto& file = pair.sourceFile;
    const auto& ir = convolver.getImpulseResponse();
    const auto maxSourceLength = static_cast<juce::int64> (ConvolutionEngine::maxResultLength) - ir.getNumSamples() + 1;

    try
    {
        bool inMemory = false;
        auto source = loadSourceFile (file, reason, maxSourceLength, [&] (int numChannels, juce::int64 numFrames) {
            return budget.plan (numChannels, numFrames, ir, inMemory);
        });

        if (source.numFrames < 1)
            return std::nullopt;

        ProcessedFile result;
        result.numChannels = juce::jmax (source.numChannels, ir.getNumChannels());
        result.numSamples = source.numFrames + ir.getNumSamples() - 1;
        result.sampleRate = source.audio.sampleRate;
        result.bitDepth = source.audio.bitDepth;
        result.outputFile = pair.outputFile;

        auto& storage = source.audio.buffer;

        if (inMemory)
        {
            result.peak = convolver.processInPlace (storage, source.numChannels, source.numFrames);
            result.buffer = std::move (storage);
            budget.held += resultBytes (source.numChannels, ir.getNumChannels(), source.numFrames, ir.getNumSamples());
        }
        else if (! convolveToSpill (storage, convolver, result))
        {
            // The output folder cannot take the temporary, so it could not take the output.
            reason = "Could not create output file: " + pair.outputFile.getFullPathName();
            return std::nullopt;
        }

        return result;
    }
    catch (const std::bad_alloc&)
    {
        reason = "Not enough memory to convolve: " + file.getFullPathName();
        return std::nullopt;
    }
}

void chooseGains (std::vector<ProcessedFile>& results, bool maintainRelativeLevel)
{
    if (maintainRelativeLevel)
    {
        auto batchPeak = 0.0f;

        for (const auto& result : results)
            batchPeak = juce::jmax (batchPeak, result.peak);

        if (batchPeak > 0.0f)
            for (auto& result : results)
                result.gain = targetPeak / batchPeak;

        return;
    }

    for (auto& result : results)
        if (result.peak > 0.0f)
            result.gain = targetPeak / result.peak;
}

/** Writes one result with its gain, reading it back first if it was spilled, and releases it. */
juce::String writeResult (ProcessedFile& result)
{
    try
    {
        if (result.spill != nullptr && ! result.spill->readInto (result.buffer, result.numChannels, result.numSamples))
            return "Could not create output file: " + result.outputFile.getFullPathName();
    }
    catch (const std::bad_alloc&)
    {
        return "Not enough memory to write: " + result.outputFile.getFullPathName();
    }

    result.spill.reset();

    const auto reason = ConvolutionEngine::writeWavFile (result.buffer, result.sampleRate, result.bitDepth, result.outputFile, result.gain);
    result.buffer.setSize (0, 0);
    return reason;
}
} // namespace

ConvolutionEngine::MemoryLimits ConvolutionEngine::MemoryLimits::ofThisMachine()
{
    const auto physical = static_cast<juce::int64> (juce::SystemStats::getMemorySizeInMegabytes()) * 1024 * 1024;
    return { physical / 2, physical };
}

float ConvolutionEngine::findPeak (const juce::AudioBuffer<float>& buffer)
{
    auto peak = 0.0f;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = juce::jmax (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));

    return peak;
}

int ConvolutionEngine::processBatch (const std::vector<FilePair>& pairs,
                                     const juce::File& irFile,
                                     bool maintainRelativeLevel,
                                     juce::StringArray& errors,
                                     std::function<void (double)> progressCallback)
{
    return processBatch (pairs, irFile, maintainRelativeLevel, errors, std::move (progressCallback), MemoryLimits::ofThisMachine());
}

int ConvolutionEngine::processBatch (const std::vector<FilePair>& pairs,
                                     const juce::File& irFile,
                                     bool maintainRelativeLevel,
                                     juce::StringArray& errors,
                                     std::function<void (double)> progressCallback,
                                     MemoryLimits limits)
{
    const auto reportProgress = [&progressCallback] (double fraction) {
        if (progressCallback)
            progressCallback (juce::jlimit (0.0, 1.0, fraction));
    };

    reportProgress (0.0);

    juce::String irReason;
    const auto ir = loadAudioFile (irFile, irReason, maxResultLength);

    if (! holdsSamples (ir.buffer))
    {
        errors.add ("IR: " + irReason);
        return 0;
    }

    PartitionedConvolver convolver (ir.buffer);
    MemoryBudget budget { limits, 0 };
    std::vector<ProcessedFile> results;
    results.reserve (pairs.size());
    const auto numPairs = static_cast<double> (juce::jmax<size_t> (1, pairs.size()));

    for (size_t i = 0; i < pairs.size(); ++i)
    {
        juce::String reason;

        if (auto result = convolveSource (pairs[i], convolver, budget, reason))
            results.push_back (std::move (*result));
        else
            errors.add (pairs[i].sourceFile.getFileName() + ": " + reason);

        reportProgress (static_cast<double> (i + 1) / numPairs * 0.5);
    }

    // Every result exists before any gain is chosen, and every gain is chosen before the
    // first file is written.
    chooseGains (results, maintainRelativeLevel);

    int written = 0;
    const auto numResults = static_cast<double> (juce::jmax<size_t> (1, results.size()));

    for (size_t k = 0; k < results.size(); ++k)
    {
        const auto reason = writeResult (results[k]);

        if (reason.isNotEmpty())
            errors.add (results[k].outputFile.getFileName() + ": " + reason);
        else
            ++written;

        reportProgress (static_cast<double> (k + 1) / numResults * 0.5 + 0.5);
    }

    reportProgress (1.0);
    return written;
}
