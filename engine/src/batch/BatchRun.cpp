#include "batch/BatchRun.h"

#include "base/AddressSpace.h"
#include "base/FailureTexts.h"
#include "base/ParallelFor.h"
#include "base/Peak.h"
#include "batch/GainRule.h"
#include "batch/LaneSchedule.h"
#include "batch/MemoryBudget.h"
#include "batch/ResultRecipe.h"
#include "batch/SpillFile.h"
#include "batch/SpilledSamples.h"
#include "convolve/FftConvolution.h"
#include "convolve/PowerOfTwoScaling.h"
#include "shape/Loudness.h"
#include "tarvox/Decibels.h"
#include "write/ReplacementGroup.h"
#include "write/WavWriter.h"

#include "convolve/OverlapAddConvolver.h"
#include "read/AudioLoading.h"

#include <cmath>
#include <limits>
#include <optional>
#include <stop_token>
#include <system_error>
#include <thread>

namespace tarvox
{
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
        size_t irIndex = 0;
        double loudness = -std::numeric_limits<double>::infinity(); // at the held level
        bool peakLimited = false;
        juce::int64 clippedSamples = 0; // counted as it is written
        float peak = 0.0f; // of the samples as held, measured before any gain
        int exponent = 0; // the samples as held are the result × 2^exponent
        double gain = 1.0; // for the samples as held
        juce::String writeFailure; // why it cannot be written, when it could be neither held nor spilled
        juce::int64 heldBytes = 0; // the result's samples, counted against the budget while in memory
        bool streamed = false; // written from its spill file a range at a time, never read back whole
    };

    bool holdsSamples (const juce::AudioBuffer<float>& buffer)
    {
        return buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0;
    }

    /** Convolves into the spill file, if there is one, measuring the peak on the way; true when the
        spill file holds the whole result.
    */
    bool convolveToSpill (const juce::AudioBuffer<float>& source, OverlapAddConvolver& convolver, ProcessedFile& result)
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
    void convolveIntoMemory (const juce::AudioBuffer<float>& source, OverlapAddConvolver& convolver, ProcessedFile& result)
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

    /** An impulse response of the batch, shaped as the options ask and brought to a safe
        level, with the kernels its convolvers share.
    */
    struct BatchIr
    {
        LoadedAudio audio;
        int exponent = 0;
        std::shared_ptr<SharedIrKernels> kernels;
    };

    /** What the sources of the batch are convolved with, and where; the lanes share it. */
    struct ConvolveContext
    {
        ResultRecipe& recipe;
        LaneSchedule& lanes;
        ParallelFor& threads;
        const std::vector<BatchIr>& irs;
        bool explainFailures;
        bool measureLoudness;
    };

    /** The result's integrated loudness at its true level, from memory or its spill file. */
    void measureLoudness (ProcessedFile& result)
    {
        const auto numSamples = result.numSamples;

        if (result.spill != nullptr)
            result.loudness = Loudness::integrated (result.numChannels, numSamples, result.sampleRate, [&result, numSamples] (int channel, juce::int64 start, int count, float* destination) {
                return result.spill->readSamples (destination, count, static_cast<juce::int64> (channel) * numSamples + start);
            });
        else if (result.buffer.getNumChannels() >= result.numChannels)
            result.loudness = Loudness::integrated (juce::AudioBuffer<float> (result.buffer.getArrayOfWritePointers(), result.numChannels, numSamples), result.sampleRate);

        // The samples are held at a level of their own.
        result.loudness -= Decibels::fromGain (std::ldexp (1.0, result.exponent));
    }

    /** The result a source will give, before any of its samples: its shape and its place. */
    ProcessedFile startResult (const FilePair& pair, size_t index, const OpenedSource& source, const SourcePlan& plan, const juce::AudioBuffer<float>& ir)
    {
        ProcessedFile result;
        result.numChannels = juce::jmax (source.getNumChannels(), ir.getNumChannels());
        result.numSamples = static_cast<int> (source.getNumFrames()) + ir.getNumSamples() - 1;
        result.sampleRate = source.getSampleRate();
        result.bitDepth = source.getBitDepth();
        result.outputFile = pair.outputFile;
        result.irIndex = pair.irIndex;
        result.position = index;
        result.heldBytes = plan.streamed ? 0 : plan.resultBytes;
        result.streamed = plan.streamed;
        return result;
    }

    /** Reads, convolves and spills a source a segment at a time, so that neither it nor its
        result is ever held whole; the samples are those of the source read whole, at the level
        its peak makes safe, which is known only once all of it was read: a source of an unsafe
        level, which only floating point holds, is convolved again at a safe one. Gives false,
        with the reason set where a segment could not be read, when the result is incomplete.
    */
    bool streamResult (ProcessedFile& result, const OpenedSource& source, Admission& admission, OverlapAddConvolver& convolver, const ConvolveContext& context, juce::String& reason)
    {
        result.spill = std::move (admission.spill);
        const auto numChannels = source.getNumChannels();
        const auto numFrames = static_cast<int> (source.getNumFrames());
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
            const auto spill = [&] (int channel, juce::int64 start, const float* samples, int count, int thread) {
                auto& peak = peaks[static_cast<size_t> (thread)];
                peak = juce::jmax (peak, Peak::of (samples, count));
                result.spill->writeAt (samples, count, static_cast<juce::int64> (channel) * result.numSamples + start);
            };

            if (! convolver.processInSegments (numChannels, numFrames, read, spill))
                return false;

            const auto safe = PowerOfTwoScaling::exponentFor (sourcePeak);

            if (safe == exponent)
                break;

            exponent = safe;
        }

        result.exponent = exponent + context.irs[result.irIndex].exponent;
        result.peak = *std::max_element (peaks.begin(), peaks.end());

        // The output folder cannot take the temporary, so it could not take the output.
        if (! result.spill->finish())
        {
            result.spill.reset();
            result.writeFailure = FailureTexts::couldNotCreateOutput (result.outputFile.getFullPathName());
        }

        return true;
    }

    /** Makes a mixed, cut or true-stereo result, or one of a converted IR, whole beside its source
        and holds it in memory; one planned for a spill file is counted where the machine allows.
        Gives false, with the reason set, when it could not be made.
    */
    bool makeWholeResult (ProcessedFile& result, LoadedSource& source, const Admission& admission, OverlapAddConvolver& convolver, const ConvolveContext& context, juce::String& reason)
    {
        const juce::AudioBuffer<float> head (source.audio.buffer.getArrayOfWritePointers(), source.numChannels, source.numFrames);
        const auto& ir = context.irs[result.irIndex];
        result.buffer = context.recipe.makeResult (head, result.sampleRate, convolver, ir.audio.sampleRate, ir.exponent, reason);

        if (result.buffer.getNumChannels() == 0)
            return false;

        if ((admission.keeping == Keeping::spilled || admission.keeping == Keeping::peakOnly) && ! context.lanes.holdBeside (admission.plan))
            result.heldBytes = 0;

        result.numChannels = result.buffer.getNumChannels();
        result.numSamples = result.buffer.getNumSamples();
        result.peak = Peak::of (result.buffer);
        return true;
    }

    /** Convolves a plain result where the schedule admitted it: over its source, beside it, or
        into its spill file; a spill that fails is held beside the source where the schedule
        allows, and otherwise fails in the write phase.
    */
    void convolvePlainResult (ProcessedFile& result, LoadedSource& source, Admission& admission, OverlapAddConvolver& convolver, const ConvolveContext& context)
    {
        auto& storage = source.audio.buffer;

        switch (admission.keeping)
        {
            case Keeping::inPlace:
                result.peak = convolver.processInPlace (storage, source.numChannels, source.numFrames);
                result.buffer = std::move (storage);
                return;

            case Keeping::beside:
                convolveIntoMemory (storage, convolver, result);
                return;

            case Keeping::spilled:
            case Keeping::peakOnly:
            case Keeping::streamed:
                break;
        }

        result.spill = std::move (admission.spill);

        if (convolveToSpill (storage, convolver, result))
            return;

        result.spill.reset();

        if (admission.keeping == Keeping::spilled && context.lanes.holdBeside (admission.plan))
            convolveIntoMemory (storage, convolver, result);
        else // the output folder cannot take the temporary, so it could not take the output
            result.writeFailure = FailureTexts::couldNotCreateOutput (result.outputFile.getFullPathName());
    }

    /** Reads and convolves one source; on failure gives nothing and sets reason. The source's
        samples are released on return, whatever happens.
    */
    std::optional<ProcessedFile> convolveSource (const FilePair& pair, size_t index, OverlapAddConvolver& convolver, const ConvolveContext& context, juce::String& reason)
    {
        const auto& ir = convolver.getImpulseResponse();
        const auto maxSourceLength = static_cast<juce::int64> (maxResultLength) - ir.getNumSamples() + 1;

        // Gives the turn on or the work back, whichever way the source ends, once its samples are gone.
        struct Finish
        {
            LaneSchedule& lanes;
            size_t index;
            std::optional<SourcePlan> started;
            bool planned = false;

            ~Finish()
            {
                if (started.has_value())
                    lanes.finish (*started);
                else if (! planned)
                    lanes.pass (index);
            }
        } finish { context.lanes, index, std::nullopt, false };

        try
        {
            const auto opened = OpenedSource::open (pair.sourceFile, reason, maxSourceLength);

            if (opened == nullptr || opened->getNumFrames() < 1)
            {
                if (opened != nullptr && context.explainFailures)
                    reason = FailureTexts::holdsNoAudio (pair.sourceFile.getFullPathName());
                return std::nullopt;
            }

            const auto streamable = opened->readsInSegments() && context.recipe.convolvesPlainly();
            auto admission = context.lanes.admit (index, opened->getNumChannels(), opened->getNumFrames(), ir, pair.outputFile, streamable);
            finish.planned = true;

            if (! admission.plan.fits)
            {
                reason = FailureTexts::notEnoughMemoryToConvolve (pair.sourceFile.getFullPathName());
                return std::nullopt;
            }

            finish.started = admission.plan;
            auto result = startResult (pair, index, *opened, admission.plan, ir);

            if (admission.keeping == Keeping::streamed)
            {
                if (! streamResult (result, *opened, admission, convolver, context, reason))
                    return std::nullopt;
            }
            else
            {
                auto source = opened->readWhole (
                    reason,
                    [&admission] (int, juce::int64) -> std::optional<BufferShape> { return admission.plan.storage; },
                    &context.threads);

                if (source.numFrames < 1)
                    return std::nullopt;

                result.exponent = scaleSource (source.audio.buffer, source.numChannels, source.numFrames) + context.irs[pair.irIndex].exponent;

                if (! context.recipe.convolvesPlainly())
                {
                    if (! makeWholeResult (result, source, admission, convolver, context, reason))
                        return std::nullopt;
                }
                else
                {
                    convolvePlainResult (result, source, admission, convolver, context);
                }
            }

            if (context.measureLoudness && result.writeFailure.isEmpty())
                measureLoudness (result);

            return result;
        }
        catch (const std::bad_alloc&)
        {
            reason = FailureTexts::notEnoughMemoryToConvolve (pair.sourceFile.getFullPathName());
            return std::nullopt;
        }
    }

    /** The result's peak at its true level. */
    double truePeak (const ProcessedFile& result)
    {
        return std::ldexp (static_cast<double> (result.peak), -result.exponent);
    }

    LevelMeasure levelOf (const ProcessedFile& result)
    {
        return { result.peak, result.exponent, result.loudness };
    }

    /** Gives every result its gain, from the levels of them all. */
    void chooseGains (std::vector<ProcessedFile>& results, bool maintainRelativeLevel, const BatchOptions& options)
    {
        std::vector<LevelMeasure> levels;
        levels.reserve (results.size());

        for (const auto& result : results)
            levels.push_back (levelOf (result));

        const auto gains = GainRule::gainsFor (levels, { options.normalise, options.targetPeak, options.targetLoudness, options.gainDb, maintainRelativeLevel, options.batchLevel });

        for (size_t i = 0; i < results.size(); ++i)
        {
            results[i].gain = gains[i].held;
            results[i].peakLimited = gains[i].peakLimited;
        }
    }

    /** Lets a measured result's samples go, as a batch that only measures never writes them. */
    void releaseSamples (ProcessedFile& result, LaneSchedule& lanes)
    {
        result.spill.reset();

        if (result.buffer.getNumChannels() > 0)
        {
            result.buffer.setSize (0, 0);
            lanes.released (result.heldBytes, false);
        }
    }

    /** Writes a streamed result from its spill file a range at a time, counting the samples
        that clip on the way.
    */
    PreparedOutput writeFromSpill (ProcessedFile& result, const ResultRecipe& recipe, ParallelFor& threads, const std::stop_token& stop)
    {
        const OutputTarget output { result.outputFile, result.sampleRate, recipe.outputBits (result.bitDepth), result.gain };
        const SpilledSamples samples (*result.spill, result.numChannels, result.numSamples, [&recipe, &output] (const float* range, int count) { return recipe.countClipped (range, count, output); });

        try
        {
            auto prepared = recipe.prepare (samples, output, result.position, stop, &threads);
            result.clippedSamples = samples.getClippedSamples();

            if (samples.hasFailed())
            {
                PreparedOutput failed;
                failed.reason = FailureTexts::couldNotCreateOutput (result.outputFile.getFullPathName());
                return failed;
            }

            return prepared;
        }
        catch (const std::bad_alloc&)
        {
            PreparedOutput failed;
            failed.reason = FailureTexts::notEnoughMemoryToWrite (result.outputFile.getFullPathName());
            return failed;
        }
    }

    /** Writes one result with its gain as the options ask, reading it back first if it was
        spilled, and counts the samples that clip; its file replaces the output once the caller lets
        it, and its samples are the caller's to release.
    */
    PreparedOutput writeResult (ProcessedFile& result, const ResultRecipe& recipe, ParallelFor& threads, const std::stop_token& stop)
    {
        PreparedOutput failed;

        if (result.writeFailure.isNotEmpty())
        {
            failed.reason = result.writeFailure;
            return failed;
        }

        if (result.streamed)
            return writeFromSpill (result, recipe, threads, stop);

        try
        {
            if (result.spill != nullptr && ! result.spill->readInto (result.buffer, result.numChannels, result.numSamples))
            {
                failed.reason = FailureTexts::couldNotCreateOutput (result.outputFile.getFullPathName());
                return failed;
            }
        }
        catch (const std::bad_alloc&)
        {
            failed.reason = FailureTexts::notEnoughMemoryToWrite (result.outputFile.getFullPathName());
            return failed;
        }

        result.spill.reset();

        try
        {
            const OutputTarget output { result.outputFile, result.sampleRate, recipe.outputBits (result.bitDepth), result.gain };
            result.clippedSamples = recipe.countClipped (result.buffer, output);
            return recipe.prepare (BufferSamples (result.buffer), output, result.position, stop, &threads);
        }
        catch (const std::bad_alloc&)
        {
            // On a lane of its own nothing above could take it.
            result.buffer.setSize (0, 0);
            failed.reason = FailureTexts::notEnoughMemoryToWrite (result.outputFile.getFullPathName());
            return failed;
        }
    }

    /** Starts the lanes beyond the caller's, each working as its own worker of threads; fewer when
        the system refuses threads, as the caller alone can do all the work.
    */
    std::vector<std::jthread> startLanes (ParallelFor& threads, const std::function<void (int lane)>& work)
    {
        std::vector<std::jthread> lanes;

        for (int lane = 1; lane < threads.getNumThreads(); ++lane)
        {
            try
            {
                lanes.emplace_back ([&threads, &work, lane] {
                    const ParallelFor::Worker worker (threads, lane);
                    work (lane);
                });
            }
            catch (const std::system_error&)
            {
                break;
            }
        }

        return lanes;
    }

    /** Runs the phases of a batch over its lanes, one worker of its threads each. */
    class LaneRunner
    {
    public:
        LaneRunner (LaneSchedule& schedule, ParallelFor& threadsToUse, const std::stop_token& stopToken)
            : lanes (schedule), threads (threadsToUse), stop (stopToken)
        {
        }

        /** Runs count jobs and reports each on the calling thread in order, once it and every
            job before it are done; the caller works as worker 0 while it waits. At most
            maxAhead jobs run ahead of the last one reported. afterReady tidies up after a job on
            its lane while the job is being reported. A lane with no job to take helps the
            others' convolutions, reads and writes, so that the last jobs of a phase still have
            every core. Gives false when the batch was stopped or report asked to end.
        */
        bool run (size_t count,
                  size_t maxAhead,
                  const std::function<void (size_t job, int lane)>& work,
                  const std::function<bool (size_t job)>& report,
                  const std::function<void (size_t job)>& afterReady = {})
        {
            lanes.beginPhase (count);

            const auto runJob = [&] (size_t job, int lane) {
                work (job, lane);
                lanes.markDone (job);
                threads.notify();

                if (afterReady)
                    afterReady (job);
            };

            // Kept here, as the lanes refer to it until they are joined on return.
            const std::function<void (int)> laneWork = [&] (int lane) {
                while (! stop.stop_requested())
                {
                    if (const auto job = lanes.take (count, maxAhead))
                        runJob (*job, lane);
                    else if (lanes.allDone())
                        return;
                    else
                        threads.helpUntil ([&] { return lanes.allDone() || lanes.canTake (count, maxAhead); }, stop);
                }
            };

            auto others = startLanes (threads, laneWork);

            for (size_t job = 0; job < count; ++job)
            {
                while (! lanes.isDone (job))
                {
                    if (stop.stop_requested())
                        return false;

                    // Jobs enough for the other lanes are left to them, so that the last ones are tidied
                    // up there while this thread reports them.
                    if (const auto mine = lanes.take (count, maxAhead, others.size()))
                        runJob (*mine, 0);
                    else
                        threads.helpUntil ([&] { return lanes.isDone (job) || lanes.canTake (count, maxAhead, others.size()); }, stop);
                }

                if (! report (job))
                    return false;

                lanes.markReported (job);
                threads.notify();
            }

            return true;
        }

    private:
        LaneSchedule& lanes;
        ParallelFor& threads;
        const std::stop_token& stop;
    };

    /** The batch's progress as one fraction from 0 to 1: reading and convolving fill the first
        half, writing the second.
    */
    class Progress
    {
    public:
        explicit Progress (const std::function<void (double)>& callbackToUse)
            : callback (callbackToUse) {}

        void report (double fraction) const
        {
            if (callback)
                callback (juce::jlimit (0.0, 1.0, fraction));
        }

        /** Once the given job of count in the phase (0 for convolving, 1 for writing) is reported. */
        void reportJob (int phase, size_t job, size_t count) const
        {
            report (static_cast<double> (job + 1) / static_cast<double> (juce::jmax<size_t> (1, count)) * 0.5 + 0.5 * phase);
        }

    private:
        const std::function<void (double)>& callback;
    };

    /** The threads a batch of numSources works on: those asked for, or one per core, but no
        more than there is work for. Each source keeps a lane busy, and the blocks of one
        source can keep every core busy, but no more.
    */
    int threadsFor (int asked, size_t numSources)
    {
        const auto cores = OverlapAddConvolver::defaultNumThreads();

        if (asked <= 0)
            return cores;

        return static_cast<int> (std::min<size_t> (static_cast<size_t> (asked), std::max<size_t> (numSources, static_cast<size_t> (cores))));
    }

    /** The batch's memory limits; under an address-space limit, less the stacks of the threads
        it is about to start.
    */
    MemoryLimits limitsFor (const BatchOptions& options, int numThreads)
    {
        auto limits = options.limits.has_value() ? *options.limits : MemoryLimits::ofThisMachine();

        if (AddressSpace::headroom().has_value())
            limits.physicalBytes = juce::jmax<juce::int64> (0, limits.physicalBytes - (numThreads - 1) * AddressSpace::threadStackBytes());

        return limits;
    }

    /** A batch whose impulse response has been read: every source convolved, the gains chosen,
        every result written.
    */
    class Batch
    {
    public:
        Batch (const std::vector<FilePair>& pairsToRun, juce::StringArray& errorLines, const Progress& progressToReport, const BatchOptions& batchOptions, std::vector<LoadedAudio> impulseResponses)
            : pairs (pairsToRun)
            , errors (errorLines)
            , progress (progressToReport)
            , options (batchOptions)
            , stop (batchOptions.stop)

            , threads (threadsFor (options.threads, pairs.size()), ParallelFor::OwnThreads {})
            , batchThread (threads, 0)
            , convolverOptions { 0, stop, &threads, nullptr }
            , recipe (options, convolverOptions)
            , lanes (limitsFor (options, threads.getNumThreads()), threads.getNumThreads(), stop)
            , runner (lanes, threads, stop)
        {
            prepareImpulseResponses (std::move (impulseResponses));
        }

        /** Gives the number of files written. */
        int run (bool maintainRelativeLevel)
        {
            auto results = convolveEverySource();

            if (! results.has_value() || stop.stop_requested())
                return 0;

            reportLevels (*results);

            if (options.measureOnly)
            {
                progress.report (1.0);
                return static_cast<int> (results->size());
            }

            placeInWholeBatch (*results);

            // Every result exists before any gain is chosen, and every gain is chosen before the
            // first file is written.
            chooseGains (*results, maintainRelativeLevel, options);

            const auto written = writeEveryResult (*results);

            if (! stop.stop_requested())
                progress.report (1.0);

            return written;
        }

    private:
        /** Gives each result's level to the callback, in the batch's order. */
        void reportLevels (const std::vector<ProcessedFile>& results) const
        {
            if (options.resultMeasuredCallback)
                for (const auto& result : results)
                    options.resultMeasuredCallback (pairs[result.position], levelOf (result));
        }

        /** Gives each result the place in the whole batch that its dither follows. */
        void placeInWholeBatch (std::vector<ProcessedFile>& results) const
        {
            for (auto& result : results)
                if (result.position < options.batchPositions.size())
                    result.position = options.batchPositions[result.position];
        }

        /** Shapes each IR as the options ask and brings it to a safe level. Every thread is a
            lane, a source at a time each, and any of them joins the work of the others when it
            has none of its own; a lane makes its convolver when it first needs it.
        */
        void prepareImpulseResponses (std::vector<LoadedAudio> impulseResponses)
        {
            // The convolvers and the spectra hold on to the buffers, which must not move.
            irs.reserve (impulseResponses.size());

            for (auto& audio : impulseResponses)
            {
                auto& ir = irs.emplace_back();
                ir.audio = std::move (audio);
                recipe.shapeImpulseResponse (ir.audio.buffer, ir.audio.sampleRate);
                ir.exponent = PowerOfTwoScaling::exponentFor (Peak::of (ir.audio.buffer));
                PowerOfTwoScaling::apply (ir.audio.buffer, ir.audio.buffer.getNumChannels(), ir.audio.buffer.getNumSamples(), ir.exponent);
                ir.kernels = OverlapAddConvolver::shareKernelsOf (ir.audio.buffer);
            }

            convolvers.resize (static_cast<size_t> (threads.getNumThreads()));
        }

        /** The lane's convolver of the IR; only that lane calls this for itself. A lane keeps
            the convolver of one IR at a time, as each holds transforms for every thread: the
            jobs of an IR are best given one after the other.
        */
        OverlapAddConvolver& convolverFor (int lane, size_t irIndex)
        {
            auto& [forIr, convolver] = convolvers[static_cast<size_t> (lane)];

            if (convolver == nullptr || forIr != irIndex)
            {
                auto laneOptions = convolverOptions;
                laneOptions.sharedKernels = irs[irIndex].kernels;
                convolver.reset();
                convolver = std::make_unique<OverlapAddConvolver> (irs[irIndex].audio.buffer, laneOptions);
                forIr = irIndex;
            }

            return *convolver;
        }

        /** Reads and convolves every source, each outcome kept in its own place and reported in
            the batch's order; nothing when the batch was stopped.
        */
        std::optional<std::vector<ProcessedFile>> convolveEverySource()
        {
            std::vector<std::optional<ProcessedFile>> outcomes (pairs.size());
            std::vector<juce::String> reasons (pairs.size());
            std::vector<ProcessedFile> results;
            results.reserve (pairs.size());
            const ConvolveContext context { recipe, lanes, threads, irs, options.explainFailures, options.targetLoudness.has_value() && options.normalise };

            const auto convolved = runner.run (
                pairs.size(),
                std::numeric_limits<size_t>::max(),
                [&] (size_t i, int lane) { outcomes[i] = convolveSource (pairs[i], i, convolverFor (lane, pairs[i].irIndex), context, reasons[i]); },
                [&] (size_t i) {
                    // A stopped convolution is incomplete; dropping the results removes their spill files.
                    if (stop.stop_requested())
                        return false;

                    const auto irRate = irs[pairs[i].irIndex].audio.sampleRate;
                    if (outcomes[i].has_value() && ! options.resampleIr && options.rateMismatchCallback && ! juce::exactlyEqual (outcomes[i]->sampleRate, irRate))
                        options.rateMismatchCallback (pairs[i], outcomes[i]->sampleRate, irRate);

                    if (outcomes[i].has_value() && options.measureOnly)
                        releaseSamples (*outcomes[i], lanes);

                    if (outcomes[i].has_value())
                        results.push_back (std::move (*outcomes[i]));
                    else
                        errors.add (pairs[i].sourceFile.getFileName() + ": " + reasons[i]);

                    outcomes[i].reset();
                    progress.reportJob (0, i, pairs.size());
                    return true;
                });

            if (! convolved)
                return std::nullopt;

            return results;
        }

        /** Writes the results side by side; each file replaces its output in order, so a stop
            leaves every later output as it was. Gives the number of files written.
        */
        int writeEveryResult (std::vector<ProcessedFile>& results)
        {
            int written = 0;
            std::vector<PreparedOutput> prepared (results.size());

            // What a written result gives back; released while its file replaces the output, as
            // handing a large buffer back to the system takes a while.
            enum class Release
            {
                nothing,
                held,
                readBack
            };
            std::vector<Release> releases (results.size(), Release::nothing);

            // A write given up for the stop is no failure of the file's.
            const auto reportWritten = [&] (size_t k, const PreparedOutput& output) {
                if (output.reason.isNotEmpty() && stop.stop_requested())
                    return false;

                if (output.reason.isNotEmpty())
                    errors.add (results[k].outputFile.getFileName() + ": " + FailureTexts::withCause (output.reason, options.explainFailures ? output.cause : 0));
                else
                {
                    ++written;

                    // The samples are held at a level of their own; the file's figures are those
                    // of the result itself.
                    if (options.fileWrittenCallback)
                        options.fileWrittenCallback ({ results[k].outputFile,
                                                       static_cast<float> (truePeak (results[k])),
                                                       static_cast<float> (std::ldexp (results[k].gain, results[k].exponent)),
                                                       results[k].numSamples,
                                                       results[k].numChannels,
                                                       results[k].sampleRate,
                                                       results[k].clippedSamples,
                                                       results[k].loudness,
                                                       results[k].peakLimited });
                }

                progress.reportJob (1, k, results.size());
                return true;
            };

            // Outputs done one after another wait for the disk and replace their targets as one
            // group, which is closed whenever the next output is not done yet.
            const auto maxAhead = 2 * static_cast<size_t> (threads.getNumThreads());
            ReplacementGroup group (&threads);

            runner.run (
                results.size(),
                maxAhead,
                [&] (size_t k, int) {
                    auto& result = results[k];
                    const auto readBack = result.spill != nullptr && ! result.streamed;

                    if (readBack && ! lanes.startReadBack (result.heldBytes))
                        return;

                    releases[k] = readBack ? Release::readBack : result.buffer.getNumChannels() > 0 ? Release::held
                                                                                                    : Release::nothing;
                    prepared[k] = writeResult (result, recipe, threads, stop);
                },
                [&] (size_t k) {
                    group.add (k, std::move (prepared[k]));

                    if (k + 1 < results.size() && group.size() < maxAhead && lanes.isDone (k + 1) && ! stop.stop_requested())
                        return true;

                    return group.replaceTargets (stop, reportWritten);
                },
                [&] (size_t k) {
                    results[k].buffer.setSize (0, 0);
                    results[k].spill.reset();

                    if (releases[k] != Release::nothing)
                        lanes.released (results[k].heldBytes, releases[k] == Release::readBack);
                });

            return written;
        }

        const std::vector<FilePair>& pairs;
        juce::StringArray& errors;
        const Progress& progress;
        const BatchOptions& options;
        const std::stop_token& stop;
        ParallelFor threads;
        const ParallelFor::Worker batchThread;
        const OverlapAddConvolver::Options convolverOptions;
        ResultRecipe recipe;
        std::vector<BatchIr> irs;
        std::vector<std::pair<size_t, std::unique_ptr<OverlapAddConvolver>>> convolvers; // by lane, with its IR
        LaneSchedule lanes;
        LaneRunner runner;
    };
} // namespace

namespace BatchRun
{
    int run (const std::vector<FilePair>& pairs,
             const std::vector<juce::File>& irFiles,
             bool maintainRelativeLevel,
             juce::StringArray& errors,
             const std::function<void (double)>& progressCallback,
             const BatchOptions& options)
    {
        const Progress progress (progressCallback);
        progress.report (0.0);

        // Every IR is read before any source, so that one that cannot be read costs no work.
        std::vector<LoadedAudio> irs;

        for (const auto& irFile : irFiles)
        {
            juce::String irReason;
            auto ir = loadAudioFile (irFile, irReason, maxResultLength, {});

            if (options.stop.stop_requested())
                return 0;

            if (! holdsSamples (ir.buffer))
            {
                if (irReason.isEmpty() && options.explainFailures)
                    irReason = FailureTexts::holdsNoAudio (irFile.getFullPathName());
                errors.add ("IR: " + irReason);
                return 0;
            }

            irs.push_back (std::move (ir));
        }

        return Batch (pairs, errors, progress, options, std::move (irs)).run (maintainRelativeLevel);
    }
} // namespace BatchRun
} // namespace tarvox
