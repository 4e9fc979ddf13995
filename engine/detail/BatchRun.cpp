#include "BatchRun.h"

#include "BatchFeatures.h"
#include "FailureTexts.h"
#include "FftConvolution.h"
#include "Level.h"
#include "MemoryBudget.h"
#include "Peak.h"
#include "PowerOfTwoScaling.h"
#include "SpillFile.h"

#include "engine/AudioLoading.h"
#include "engine/PartitionedConvolver.h"

#include <cmath>
#include <optional>

namespace
{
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
    size_t position = 0; // in the batch
    float peak = 0.0f; // of the samples as held, measured before any gain
    int exponent = 0; // the samples as held are the result × 2^exponent
    double gain = 1.0; // for the samples as held
    juce::String writeFailure; // why it cannot be written, when it could be neither held nor spilled
};

bool holdsSamples (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0;
}

/** Convolves into the spill file, if there is one, measuring the peak on the way; true when the
    spill file holds the whole result.
*/
bool convolveToSpill (const juce::AudioBuffer<float>& source, PartitionedConvolver& convolver, ProcessedFile& result)
{
    auto peak = 0.0f;
    convolver.process (source, [&] (int, juce::int64, const float* samples, int count) {
        peak = juce::jmax (peak, Peak::of (samples, count));
        if (result.spill != nullptr)
            result.spill->append (samples, count);
    });

    result.peak = peak;
    return result.spill != nullptr && result.spill->finish();
}

/** Convolves into a new buffer beside the source. */
void convolveIntoMemory (const juce::AudioBuffer<float>& source, PartitionedConvolver& convolver, ProcessedFile& result)
{
    result.buffer = FftConvolution::convolve (source, convolver);
    result.peak = Peak::of (result.buffer);
}

/** The source's head of its storage, scaled where its level is unsafe; gives the exponent. */
int scaleSource (juce::AudioBuffer<float>& storage, int numChannels, int numFrames)
{
    const juce::AudioBuffer<float> head (storage.getArrayOfWritePointers(), numChannels, numFrames);
    const auto exponent = PowerOfTwoScaling::exponentFor (Peak::of (head));
    PowerOfTwoScaling::apply (storage, numChannels, numFrames, exponent);
    return exponent;
}

/** Reads and convolves one source; on failure gives nothing and sets reason. The source's
    samples are released on return, whatever happens.
*/
std::optional<ProcessedFile> convolveSource (const ConvolutionEngine::FilePair& pair,
                                             PartitionedConvolver& convolver,
                                             BatchFeatures& features,
                                             double irRate,
                                             int irExponent,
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
        result.exponent = scaleSource (storage, source.numChannels, source.numFrames) + irExponent;

        // Mixed, cut or true-stereo results, and those of a converted IR, are made whole beside
        // their sources and held in memory.
        if (! features.convolvesPlainly())
        {
            const juce::AudioBuffer<float> head (storage.getArrayOfWritePointers(), source.numChannels, source.numFrames);
            result.buffer = features.makeResult (head, result.sampleRate, convolver, irRate, irExponent, reason);

            if (result.buffer.getNumChannels() == 0)
                return std::nullopt;

            result.numChannels = result.buffer.getNumChannels();
            result.numSamples = result.buffer.getNumSamples();
            result.peak = Peak::of (result.buffer);
            budget.hold (plan);
            return result;
        }

        if (plan.resultHeld)
        {
            result.peak = convolver.processInPlace (storage, source.numChannels, source.numFrames);
            result.buffer = std::move (storage);
            budget.hold (plan);
            return result;
        }

        // A result whose spill file cannot take it stays in memory where the machine allows;
        // otherwise only its peak is kept, which still counts for a shared gain.
        const auto holdInMemory = [&] {
            convolveIntoMemory (storage, convolver, result);
            budget.hold (plan);
        };
        result.spill = SpillFile::create (pair.outputFile);

        if (result.spill == nullptr && budget.canHoldBeside (plan))
            holdInMemory();
        else if (! convolveToSpill (storage, convolver, result))
        {
            result.spill.reset();

            if (budget.canHoldBeside (plan))
                holdInMemory();
            else // the output folder cannot take the temporary, so it could not take the output
                result.writeFailure = FailureTexts::couldNotCreateOutput (pair.outputFile.getFullPathName());
        }

        return result;
    }
    catch (const std::bad_alloc&)
    {
        reason = FailureTexts::notEnoughMemoryToConvolve (file.getFullPathName());
        return std::nullopt;
    }
}

/** The result's peak at its true level. */
double truePeak (const ProcessedFile& result)
{
    return std::ldexp (static_cast<double> (result.peak), -result.exponent);
}

/** The gain that brings samples with this peak to the target: rounded to a float, as the gain
    always is for a file of ordinary level, unless a float cannot hold it.
*/
double gainFor (float peak, float targetPeak)
{
    const auto exact = static_cast<double> (targetPeak) / static_cast<double> (peak);
    const auto rounded = static_cast<float> (exact);
    return std::isnormal (rounded) ? static_cast<double> (rounded) : exact;
}

void chooseGains (std::vector<ProcessedFile>& results, bool maintainRelativeLevel, const ConvolutionEngine::BatchOptions& options)
{
    // A fixed gain is the same at every level; each result's samples are held at their own.
    if (! options.normalise)
    {
        const auto gain = static_cast<double> (Level::fromDecibels (options.gainDb));

        for (auto& result : results)
            result.gain = std::ldexp (gain, -result.exponent);

        return;
    }

    const auto targetPeak = options.targetPeak;

    if (maintainRelativeLevel)
    {
        const ProcessedFile* loudest = nullptr;

        for (const auto& result : results)
            if (loudest == nullptr || truePeak (result) > truePeak (*loudest))
                loudest = &result;

        if (loudest == nullptr || loudest->peak <= 0.0f)
            return;

        // Each result's samples are held at a level of their own.
        const auto gain = gainFor (loudest->peak, targetPeak);
        const auto exponent = loudest->exponent;

        for (auto& result : results)
            result.gain = std::ldexp (gain, exponent - result.exponent);

        return;
    }

    for (auto& result : results)
        if (result.peak > 0.0f)
            result.gain = gainFor (result.peak, targetPeak);
}

/** Writes one result with its gain, reading it back first if it was spilled, and releases it;
    counts the samples that clip on the way.
*/
juce::String writeResult (ProcessedFile& result, const BatchFeatures& features, juce::int64& clipped, const std::stop_token& stop)
{
    if (result.writeFailure.isNotEmpty())
        return result.writeFailure;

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

    clipped = features.countClipped (result.buffer, result.bitDepth, result.gain);
    const auto reason = features.write (result.buffer, result.sampleRate, result.bitDepth, result.outputFile, result.gain, result.position, stop);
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
         const ConvolutionEngine::BatchOptions& options)
{
    const auto& stop = options.stop;

    const auto reportProgress = [&progressCallback] (double fraction) {
        if (progressCallback)
            progressCallback (juce::jlimit (0.0, 1.0, fraction));
    };

    reportProgress (0.0);

    juce::String irReason;
    auto ir = loadAudioFile (irFile, irReason, ConvolutionEngine::maxResultLength, {});

    if (stop.stop_requested())
        return 0;

    if (! holdsSamples (ir.buffer))
    {
        errors.add ("IR: " + irReason);
        return 0;
    }

    const PartitionedConvolver::Options convolverOptions { options.threads, options.measureFftPlans ? FftPlanning::measure : FftPlanning::estimate, stop };
    BatchFeatures features (options, convolverOptions);
    features.shapeImpulseResponse (ir.buffer, ir.sampleRate);

    const auto irExponent = PowerOfTwoScaling::exponentFor (Peak::of (ir.buffer));
    PowerOfTwoScaling::apply (ir.buffer, ir.buffer.getNumChannels(), ir.buffer.getNumSamples(), irExponent);
    PartitionedConvolver convolver (ir.buffer, convolverOptions);
    MemoryBudget budget (options.limits, convolver.getNumThreads());
    std::vector<ProcessedFile> results;
    results.reserve (pairs.size());
    const auto numPairs = static_cast<double> (juce::jmax<size_t> (1, pairs.size()));

    for (size_t i = 0; i < pairs.size(); ++i)
    {
        juce::String reason;
        auto result = convolveSource (pairs[i], convolver, features, ir.sampleRate, irExponent, budget, reason);

        // A stopped convolution is incomplete; dropping the results removes their spill files.
        if (stop.stop_requested())
            return 0;

        if (result.has_value() && ! options.resampleIr && options.rateMismatchCallback && ! juce::exactlyEqual (result->sampleRate, ir.sampleRate))
            options.rateMismatchCallback (pairs[i], result->sampleRate, ir.sampleRate);

        if (result.has_value())
        {
            result->position = i;
            results.push_back (std::move (*result));
        }
        else
            errors.add (pairs[i].sourceFile.getFileName() + ": " + reason);

        reportProgress (static_cast<double> (i + 1) / numPairs * 0.5);
    }

    // Every result exists before any gain is chosen, and every gain is chosen before the
    // first file is written.
    chooseGains (results, maintainRelativeLevel, options);

    int written = 0;
    const auto numResults = static_cast<double> (juce::jmax<size_t> (1, results.size()));

    for (size_t k = 0; k < results.size() && ! stop.stop_requested(); ++k)
    {
        juce::int64 clipped = 0;
        const auto reason = writeResult (results[k], features, clipped, stop);

        // A write given up for the stop is no failure of the file's.
        if (reason.isNotEmpty() && stop.stop_requested())
            return written;

        if (reason.isNotEmpty())
            errors.add (results[k].outputFile.getFileName() + ": " + reason);
        else
        {
            ++written;

            if (options.fileWrittenCallback)
                options.fileWrittenCallback ({ results[k].outputFile,
                                               results[k].peak,
                                               static_cast<float> (results[k].gain),
                                               results[k].numSamples,
                                               results[k].numChannels,
                                               results[k].sampleRate,
                                               clipped });
        }

        reportProgress (static_cast<double> (k + 1) / numResults * 0.5 + 0.5);
    }

    if (stop.stop_requested())
        return written;

    reportProgress (1.0);
    return written;
}
} // namespace BatchRun
