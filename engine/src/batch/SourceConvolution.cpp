#include "batch/SourceConvolution.h"

#include "base/Energy.h"
#include "base/FailureTexts.h"
#include "base/ParallelFor.h"
#include "base/Peak.h"
#include "batch/LaneSchedule.h"
#include "batch/ResultRecipe.h"
#include "convolve/FftConvolution.h"
#include "convolve/PowerOfTwoScaling.h"
#include "read/AudioLoading.h"

#include <algorithm>
#include <cmath>

namespace tarvox
{
namespace
{
    /** Gives the turn on or the work back, whichever way the source ends, once its samples are gone. */
    struct SourceTurn
    {
        LaneSchedule& lanes;
        size_t index;
        std::optional<SourcePlan> started;
        bool planned = false;

        ~SourceTurn()
        {
            if (started.has_value())
                lanes.finish (*started);
            else if (! planned)
                lanes.pass (index);
        }
    };

    /** The result a source will give, before any of its samples: its shape and its place. */
    KeptResult startResult (const FilePair& pair, size_t index, const OpenedSource& source, const juce::AudioBuffer<float>& ir, size_t irIndex)
    {
        KeptResult result;
        result.shape = { .outputFile = pair.outputFile,
                         .sampleRate = source.getSampleRate(),
                         .bitDepth = source.getBitDepth(),
                         .position = index,
                         .irIndex = irIndex,
                         .numChannels = pair.dry ? source.getNumChannels() : juce::jmax (source.getNumChannels(), ir.getNumChannels()),
                         .numSamples = static_cast<int> (source.getNumFrames()) + (pair.dry ? 0 : ir.getNumSamples() - 1),
                         .pair = index };
        return result;
    }

    /** The source's head of its storage, scaled where its level is unsafe; gives the exponent. */
    int scaleSource (juce::AudioBuffer<float>& storage, int numChannels, int numFrames)
    {
        const juce::AudioBuffer<float> head (storage.getArrayOfWritePointers(), numChannels, numFrames);
        const auto exponent = PowerOfTwoScaling::exponentFor (Peak::of (head));
        PowerOfTwoScaling::apply (storage, numChannels, numFrames, exponent);
        return exponent;
    }

    /** Convolves into the spill file, if there is one, measuring the peak on the way; true when the
        spill file holds the whole result.
    */
    bool convolveToSpill (const juce::AudioBuffer<float>& source, OverlapAddConvolver& convolver, SpillFile* spill, float& peak)
    {
        auto highest = 0.0f;
        convolver.process (source, [&] (int, juce::int64, const float* samples, int count) {
            highest = juce::jmax (highest, Peak::of (samples, count));
            if (spill != nullptr)
                spill->append (samples, count);
        });

        peak = highest;
        return spill != nullptr && spill->finish();
    }

    /** Convolves into a new buffer beside the source. */
    Kept::Beside convolveBeside (const juce::AudioBuffer<float>& source, OverlapAddConvolver& convolver, juce::int64 heldBytes, float& peak)
    {
        Kept::Beside kept { FftConvolution::convolve (source, convolver), heldBytes };
        peak = Peak::of (kept.buffer);
        return kept;
    }

    /** Reads, convolves and spills a source a segment at a time, so that neither it nor its
        result is ever held whole; the samples are those of the source read whole, at the level
        its peak makes safe, which is known only once all of it was read: a source of an unsafe
        level, which only floating point holds, is convolved again at a safe one. Gives false,
        with the reason set where a segment could not be read, when the result is incomplete.
    */
    bool streamResult (KeptResult& result, const OpenedSource& source, std::unique_ptr<SpillFile> spill, OverlapAddConvolver& convolver, const ConvolveContext& context, juce::String& reason)
    {
        const auto numChannels = source.getNumChannels();
        const auto numFrames = static_cast<int> (source.getNumFrames());
        const auto numSamples = result.shape.numSamples;
        std::vector<float> peaks (static_cast<size_t> (context.threads.getNumThreads() + 1));
        auto exponent = 0;

        for (;;)
        {
            auto sourcePeak = 0.0f;
            std::fill (peaks.begin(), peaks.end(), 0.0f);

            const auto read = [&] (juce::int64 start, juce::AudioBuffer<float>& frames) {
                if (! source.readSegment (start, frames, reason, &context.threads))
                    return false;

                sourcePeak = juce::jmax (sourcePeak, Peak::of (frames));
                PowerOfTwoScaling::apply (frames, numChannels, frames.getNumSamples(), exponent);
                return true;
            };
            const auto write = [&] (int channel, juce::int64 start, const float* samples, int count, int thread) {
                auto& peak = peaks[static_cast<size_t> (thread)];
                peak = juce::jmax (peak, Peak::of (samples, count));
                spill->writeAt (samples, count, static_cast<juce::int64> (channel) * numSamples + start);
            };

            if (! convolver.processInSegments (numChannels, numFrames, read, write))
                return false;

            const auto safe = PowerOfTwoScaling::exponentFor (sourcePeak);

            if (safe == exponent)
                break;

            exponent = safe;
        }

        result.level.exponent = exponent + context.irs[result.shape.irIndex].exponent;
        result.level.heldPeak = *std::max_element (peaks.begin(), peaks.end());

        // The output folder cannot take the temporary, so it could not take the output.
        if (spill->finish())
            result.samples = Kept::Streamed { std::move (spill) };
        else
            result.samples = Kept::Unwritable { FailureTexts::couldNotCreateOutput (result.shape.outputFile.getFullPathName()), spill->cause() };

        return true;
    }

    /** Holds a result made whole beside its source (held at 2^sourceExponent) in memory; one
        planned for a spill file is counted where the machine allows.
    */
    void keepWholeResult (KeptResult& result, juce::AudioBuffer<float> buffer, const juce::AudioBuffer<float>& source, int sourceExponent, const Admission& admission, const ConvolveContext& context)
    {
        const auto plannedForSpill = admission.keeping == Keeping::spilled || admission.keeping == Keeping::peakOnly;
        const auto counted = ! plannedForSpill || context.lanes.holdBeside (admission.plan);

        if (context.measureEnergy)
        {
            result.level.energy = std::ldexp (Energy::of (buffer), -2 * result.level.exponent);
            result.level.sourceEnergy = std::ldexp (Energy::ofPaired (source, buffer.getNumChannels()), -2 * sourceExponent);
        }

        result.shape.numChannels = buffer.getNumChannels();
        result.shape.numSamples = buffer.getNumSamples();
        result.level.heldPeak = Peak::of (buffer);
        result.samples = Kept::Beside { std::move (buffer), counted ? admission.plan.resultBytes : 0 };
    }

    /** Makes a mixed, cut, aligned or true-stereo result, or one of a converted IR, whole beside
        its source and holds it; gives false, with the reason set, when it could not be made.
    */
    bool makeWholeResult (KeptResult& result, const FilePair& pair, const juce::AudioBuffer<float>& head, int sourceExponent, const Admission& admission, OverlapAddConvolver& convolver, const ConvolveContext& context, juce::String& reason)
    {
        const auto& ir = context.irs[result.shape.irIndex];
        const auto& alignedBy = context.irs[pair.irIndex].audio.buffer;
        auto buffer = context.recipe.makeResult (head, result.shape.sampleRate, convolver, ir.audio.sampleRate, ir.exponent, alignedBy, reason);

        if (buffer.getNumChannels() == 0)
            return false;

        keepWholeResult (result, std::move (buffer), head, sourceExponent, admission, context);
        return true;
    }

    /** Convolves a plain result and keeps it where the schedule admitted it: over its source,
        beside it, or in its spill file; a spill that fails is held beside the source where the
        schedule allows, and otherwise cannot be written.
    */
    void keepPlainResult (KeptResult& result, LoadedSource& source, Admission& admission, OverlapAddConvolver& convolver, LaneSchedule& lanes)
    {
        auto& storage = source.audio.buffer;
        const auto bytes = admission.plan.resultBytes;
        auto& peak = result.level.heldPeak;

        switch (admission.keeping)
        {
            case Keeping::inPlace:
                peak = convolver.processInPlace (storage, source.numChannels, source.numFrames);
                result.samples = Kept::InPlace { std::move (storage), bytes };
                return;

            case Keeping::beside:
                result.samples = convolveBeside (storage, convolver, bytes, peak);
                return;

            case Keeping::spilled:
            case Keeping::peakOnly:
            case Keeping::streamed:
                break;
        }

        if (convolveToSpill (storage, convolver, admission.spill.get(), peak))
        {
            result.samples = Kept::Spilled { std::move (admission.spill), bytes, {}, false };
            return;
        }

        const auto cause = admission.spill != nullptr ? admission.spill->cause() : admission.spillCause;
        admission.spill.reset();

        if (admission.keeping == Keeping::spilled && lanes.holdBeside (admission.plan))
            result.samples = convolveBeside (storage, convolver, bytes, peak);
        else // the output folder cannot take the temporary, so it could not take the output
            result.samples = Kept::Unwritable { FailureTexts::couldNotCreateOutput (result.shape.outputFile.getFullPathName()), cause };
    }

    /** Reads the source whole into the storage its plan gives, at a safe level, and convolves it
        as the recipe asks; false, with the reason set, when it could not be read or made.
    */
    bool convolveWholeSource (KeptResult& result, const FilePair& pair, const OpenedSource& opened, Admission& admission, OverlapAddConvolver& convolver, const ConvolveContext& context, juce::String& reason)
    {
        auto source = opened.readWhole (
            reason,
            [&admission] (int, juce::int64) -> std::optional<BufferShape> { return admission.plan.storage; },
            &context.threads);

        if (source.numFrames < 1)
            return false;

        const auto sourceExponent = scaleSource (source.audio.buffer, source.numChannels, source.numFrames);
        const juce::AudioBuffer<float> head (source.audio.buffer.getArrayOfWritePointers(), source.numChannels, source.numFrames);

        // A dry result is its source's samples exactly, at the source's level.
        if (pair.dry)
        {
            result.level.exponent = sourceExponent;
            juce::AudioBuffer<float> copy;
            copy.makeCopyOf (head);
            keepWholeResult (result, std::move (copy), head, sourceExponent, admission, context);
            return true;
        }

        result.level.exponent = sourceExponent + context.irs[result.shape.irIndex].exponent;

        if (! context.recipe.convolvesPlainly())
            return makeWholeResult (result, pair, head, sourceExponent, admission, convolver, context, reason);

        keepPlainResult (result, source, admission, convolver, context.lanes);
        return true;
    }
} // namespace

size_t batchIrOf (const FilePair& pair, const std::vector<BatchIr>& irs)
{
    const auto& earlyPart = irs[pair.irIndex].earlyPart;
    return pair.targetOf.has_value() && earlyPart.has_value() ? *earlyPart : pair.irIndex;
}

std::optional<KeptResult> convolveSource (const FilePair& pair, size_t index, OverlapAddConvolver& convolver, const ConvolveContext& context, juce::String& reason)
{
    const auto& ir = convolver.getImpulseResponse();
    const auto maxSourceLength = static_cast<juce::int64> (maxResultLength) - ir.getNumSamples() + 1;
    SourceTurn turn { context.lanes, index, std::nullopt, false };

    try
    {
        const auto opened = OpenedSource::open (pair.sourceFile, reason, maxSourceLength);

        if (opened == nullptr || opened->getNumFrames() < 1)
        {
            if (opened != nullptr && context.explainFailures)
                reason = FailureTexts::holdsNoAudio (pair.sourceFile.getFullPathName());
            return std::nullopt;
        }

        const auto streamable = opened->readsInSegments() && context.recipe.convolvesPlainly() && ! pair.dry;
        auto admission = context.lanes.admit (index, opened->getNumChannels(), opened->getNumFrames(), ir, pair.outputFile, streamable);
        turn.planned = true;

        if (! admission.plan.fits)
        {
            reason = FailureTexts::notEnoughMemoryToConvolve (pair.sourceFile.getFullPathName());
            return std::nullopt;
        }

        turn.started = admission.plan;
        auto result = startResult (pair, index, *opened, ir, batchIrOf (pair, context.irs));
        result.shape.metadata = context.recipe.carriedMetadata (opened->getMetadata());
        const auto made = admission.keeping == Keeping::streamed ? streamResult (result, *opened, std::move (admission.spill), convolver, context, reason)
                                                                 : convolveWholeSource (result, pair, *opened, admission, convolver, context, reason);

        if (! made)
            return std::nullopt;

        if (context.measureLoudness)
            result.level.loudness = result.measureLoudness();

        return result;
    }
    catch (const std::bad_alloc&)
    {
        reason = FailureTexts::notEnoughMemoryToConvolve (pair.sourceFile.getFullPathName());
        return std::nullopt;
    }
}

SourceConvolutions::SourceConvolutions (const std::vector<FilePair>& pairsToConvolve,
                                        const ConvolveContext& contextToUse,
                                        const OverlapAddConvolver::Options& optionsForConvolvers,
                                        JobProgress& progress,
                                        std::function<void()> onDue)
    : pairs (pairsToConvolve)
    , context (contextToUse)
    , convolverOptions (optionsForConvolvers)
    , jobProgress (progress)
    , reportDue (std::move (onDue))
    , outcomes (pairsToConvolve.size())
    , reasons (pairsToConvolve.size())
    , complete (pairsToConvolve.size())
    , convolvers (static_cast<size_t> (contextToUse.threads.getNumThreads()))
{
}

void SourceConvolutions::run (size_t job, int lane)
{
    if (const auto& unreadable = context.irs[pairs[job].irIndex].unreadable; unreadable.has_value())
    {
        context.lanes.pass (job);
        reasons[job] = *unreadable;
        complete[job] = 1;
        return;
    }

    auto& convolver = convolverFor (lane, batchIrOf (pairs[job], context.irs));
    jobProgress.started (job);
    convolver.setProgressListener ([this, job] (double fraction) {
        if (jobProgress.advanced (job, fraction))
            reportDue();
    });

    outcomes[job] = convolveSource (pairs[job], job, convolver, context, reasons[job]);
    convolver.setProgressListener ({});
    complete[job] = convolverOptions.stop.stop_requested() ? 0 : 1;
}

std::optional<KeptResult> SourceConvolutions::take (size_t job, juce::String& reason)
{
    auto outcome = std::move (outcomes[job]);
    outcomes[job].reset();
    reason = reasons[job];
    return outcome;
}

OverlapAddConvolver& SourceConvolutions::convolverFor (int lane, size_t irIndex)
{
    auto& [forIr, convolver] = convolvers[static_cast<size_t> (lane)];

    if (convolver == nullptr || forIr != irIndex)
    {
        auto laneOptions = convolverOptions;
        laneOptions.sharedKernels = context.irs[irIndex].kernels;
        convolver.reset();
        convolver = std::make_unique<OverlapAddConvolver> (context.irs[irIndex].audio.buffer, laneOptions);
        forIr = irIndex;
    }

    return *convolver;
}
} // namespace tarvox
