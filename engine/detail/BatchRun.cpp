#include "BatchRun.h"

#include "FailureTexts.h"
#include "MemoryBudget.h"
#include "Peak.h"
#include "SpillFile.h"
#include "WavWriter.h"

#include "engine/AudioLoading.h"
#include "engine/PartitionedConvolution.h"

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
        peak = juce::jmax (peak, Peak::of (samples, count));
        result.spill->append (samples, count);
    });

    result.peak = peak;
    return result.spill->finish();
}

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
        SourcePlan plan;
        auto source = loadSourceFile (file, reason, maxSourceLength, [&] (int numChannels, juce::int64 numFrames) -> std::optional<BufferShape> {
            plan = budget.plan (numChannels, numFrames, ir.getNumChannels(), ir.getNumSamples());
            if (! plan.fits)
                return std::nullopt;
            return plan.storage;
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

        if (plan.resultHeld)
        {
            result.peak = convolver.processInPlace (storage, source.numChannels, source.numFrames);
            result.buffer = std::move (storage);
            budget.hold (plan);
        }
        else if (! convolveToSpill (storage, convolver, result))
        {
            // The output folder cannot take the temporary, so it could not take the output.
            reason = FailureTexts::couldNotCreateOutput (pair.outputFile.getFullPathName());
            return std::nullopt;
        }

        return result;
    }
    catch (const std::bad_alloc&)
    {
        reason = FailureTexts::notEnoughMemoryToConvolve (file.getFullPathName());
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
juce::String writeResult (ProcessedFile& result, const std::stop_token& stop)
{
    try
    {
        if (result.spill != nullptr && ! result.spill->readInto (result.buffer, result.numChannels, result.numSamples))
            return FailureTexts::couldNotCreateOutput (result.outputFile.getFullPathName());
    }
    catch (const std::bad_alloc&)
    {
        return FailureTexts::notEnoughMemoryToWrite (result.outputFile.getFullPathName());
    }

    result.spill.reset();

    const auto reason = WavWriter::write (result.buffer, result.sampleRate, ConvolutionEngine::standardBitDepth (result.bitDepth), result.outputFile, result.gain, stop);
    result.buffer.setSize (0, 0);
    return reason;
}
} // namespace

namespace BatchRun
{
int run (const std::vector<ConvolutionEngine::FilePair>& pairs,
         const juce::File& irFile,
         bool maintainRelativeLevel,
         juce::StringArray& errors,
         const std::function<void (double)>& progressCallback,
         ConvolutionEngine::MemoryLimits limits,
         const std::stop_token& stop)
{
    const auto reportProgress = [&progressCallback] (double fraction) {
        if (progressCallback)
            progressCallback (juce::jlimit (0.0, 1.0, fraction));
    };

    reportProgress (0.0);

    juce::String irReason;
    const auto ir = loadAudioFile (irFile, irReason, ConvolutionEngine::maxResultLength, {});

    if (stop.stop_requested())
        return 0;

    if (! holdsSamples (ir.buffer))
    {
        errors.add ("IR: " + irReason);
        return 0;
    }

    PartitionedConvolver convolver (ir.buffer, stop);
    MemoryBudget budget (limits);
    std::vector<ProcessedFile> results;
    results.reserve (pairs.size());
    const auto numPairs = static_cast<double> (juce::jmax<size_t> (1, pairs.size()));

    for (size_t i = 0; i < pairs.size(); ++i)
    {
        juce::String reason;
        auto result = convolveSource (pairs[i], convolver, budget, reason);

        // A stopped convolution is incomplete; dropping the results removes their spill files.
        if (stop.stop_requested())
            return 0;

        if (result.has_value())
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

    for (size_t k = 0; k < results.size() && ! stop.stop_requested(); ++k)
    {
        const auto reason = writeResult (results[k], stop);

        // A write given up for the stop is no failure of the file's.
        if (reason.isNotEmpty() && stop.stop_requested())
            return written;

        if (reason.isNotEmpty())
            errors.add (results[k].outputFile.getFileName() + ": " + reason);
        else
            ++written;

        reportProgress (static_cast<double> (k + 1) / numResults * 0.5 + 0.5);
    }

    if (stop.stop_requested())
        return written;

    reportProgress (1.0);
    return written;
}
} // namespace BatchRun
