#include "batch/BatchRun.h"

#include "base/AddressSpace.h"
#include "base/FailureTexts.h"
#include "base/ParallelFor.h"
#include "base/Peak.h"
#include "batch/GainRule.h"
#include "batch/JobProgress.h"
#include "batch/KeptResult.h"
#include "batch/LaneRunner.h"
#include "batch/LaneSchedule.h"
#include "batch/Progress.h"
#include "batch/ResultRecipe.h"
#include "batch/ResultWriting.h"
#include "batch/SourceConvolution.h"
#include "convolve/OverlapAddConvolver.h"
#include "convolve/PowerOfTwoScaling.h"
#include "read/AudioLoading.h"
#include "write/ReplacementGroup.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <stop_token>
#include <thread>

namespace tarvox
{
namespace
{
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

    /** Every IR of the batch, read before any source, so that one that cannot be read costs no
        work; one that cannot be read has its line added, once, and fails its pairs. Nothing when
        the batch was stopped.
    */
    std::optional<std::vector<BatchIr>> readImpulseResponses (const std::vector<FilePair>& pairs, const std::vector<juce::File>& irFiles, juce::StringArray& errors, const BatchOptions& options)
    {
        std::vector<BatchIr> irs (irFiles.size());

        for (size_t i = 0; i < irFiles.size(); ++i)
        {
            juce::String irReason;
            auto ir = loadAudioFile (irFiles[i], irReason, maxResultLength, {});

            if (options.stop.stop_requested())
                return std::nullopt;

            if (ir.buffer.getNumChannels() > 0 && ir.buffer.getNumSamples() > 0)
            {
                irs[i].audio = std::move (ir);
                continue;
            }

            if (irReason.isEmpty() && options.explainFailures)
                irReason = FailureTexts::holdsNoAudio (irFiles[i].getFullPathName());

            errors.add ("IR: " + irReason);
            irs[i].unreadable = irReason;

            if (options.pairFailedCallback)
                for (size_t pair = 0; pair < pairs.size(); ++pair)
                    if (pairs[pair].irIndex == i)
                        options.pairFailedCallback (pair, irReason);
        }

        return irs;
    }

    /** Whether an IR could not be read and no pair is left with one that could: then nothing is
        convolved, as in a batch whose only IR cannot be read.
    */
    bool nothingLeftToConvolve (const std::vector<FilePair>& pairs, const std::vector<BatchIr>& irs)
    {
        const auto unreadable = [&irs] (size_t irIndex) { return irs[irIndex].unreadable.has_value(); };

        for (size_t i = 0; i < irs.size(); ++i)
            if (unreadable (i))
                return std::all_of (pairs.begin(), pairs.end(), [&] (const FilePair& pair) { return unreadable (pair.irIndex); });

        return false;
    }

    /** A batch whose impulse responses have been read: every source convolved, the gains chosen,
        every result written.
    */
    class Batch
    {
    public:
        Batch (const std::vector<FilePair>& pairsToRun, juce::StringArray& errorLines, const Progress& progressToReport, const BatchOptions& batchOptions, bool writesFinishedWhenAsked, std::vector<BatchIr> impulseResponses)
            : pairs (pairsToRun)
            , errors (errorLines)
            , progress (progressToReport)
            , options (batchOptions)
            , stop (batchOptions.stop)
            , stopEndsConvolving (stop, [this] { convolving.request_stop(); })
            , finishEndsConvolving (writesFinishedWhenAsked ? options.writeFinished : std::stop_token {}, [this] { convolving.request_stop(); })
            , threads (threadsFor (options.threads, pairs.size()), ParallelFor::OwnThreads {})
            , batchThread (threads, 0)
            , convolverOptions { 0, convolving.get_token(), &threads, nullptr }
            , recipe (options, convolverOptions)
            , lanes (limitsFor (options, threads.getNumThreads()), threads.getNumThreads(), stop)
        {
            prepareImpulseResponses (std::move (impulseResponses));
        }

        /** Gives the number of files written, or measured when the batch only measures. */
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

            // Every result exists before any gain is chosen, and every gain is chosen before the
            // first file is written.
            chooseGains (*results, maintainRelativeLevel);
            placeInWholeBatch (*results);

            const auto written = writeEveryResult (*results);

            if (! stop.stop_requested())
                progress.report (1.0);

            return written;
        }

    private:
        /** Shapes each IR that was read as the options ask and brings it to a safe level; where
            the batch has training targets, each IR's early part follows them all.
        */
        void prepareImpulseResponses (std::vector<BatchIr> impulseResponses)
        {
            const auto numIrs = impulseResponses.size();
            const auto hasTargets = std::any_of (pairs.begin(), pairs.end(), [] (const FilePair& pair) { return pair.targetOf.has_value(); });

            for (auto& ir : impulseResponses)
                if (! ir.unreadable.has_value())
                    recipe.shapeImpulseResponse (ir.audio.buffer, ir.audio.sampleRate);

            if (hasTargets)
                for (size_t i = 0; i < numIrs; ++i)
                {
                    BatchIr part;
                    part.unreadable = impulseResponses[i].unreadable;

                    if (! part.unreadable.has_value())
                        part.audio = { recipe.earlyPartOf (impulseResponses[i].audio.buffer, impulseResponses[i].audio.sampleRate), impulseResponses[i].audio.sampleRate, impulseResponses[i].audio.bitDepth };

                    impulseResponses.push_back (std::move (part));
                }

            // The convolvers and the spectra hold on to the buffers, which must not move.
            irs = std::move (impulseResponses);

            for (auto& ir : irs)
            {
                if (ir.unreadable.has_value())
                    continue;

                ir.exponent = PowerOfTwoScaling::exponentFor (Peak::of (ir.audio.buffer));
                PowerOfTwoScaling::apply (ir.audio.buffer, ir.audio.buffer.getNumChannels(), ir.audio.buffer.getNumSamples(), ir.exponent);
                ir.kernels = OverlapAddConvolver::shareKernelsOf (ir.audio.buffer);
            }

            if (hasTargets)
                for (size_t i = 0; i < numIrs; ++i)
                    irs[i].earlyPart = numIrs + i;
        }

        /** Reads and convolves every source, each outcome reported in the batch's order; nothing
            when the batch was stopped. Every thread is a lane, a source at a time each, and any
            of them joins the work of the others when it has none of its own.
        */
        std::optional<std::vector<KeptResult>> convolveEverySource()
        {
            std::vector<KeptResult> results;
            results.reserve (pairs.size());
            const auto measureLoudness = options.targetLoudness.has_value() && options.normalise;
            const ConvolveContext context { recipe, lanes, threads, irs, options.explainFailures, measureLoudness, options.matchEnergy && options.normalise && ! measureLoudness };
            // Between the sources' own reports, the work of those in flight is reported from
            // this thread: where a lane makes a report due, it wakes this thread, or makes it
            // itself when it is this thread.
            JobProgress jobProgress (pairs.size());
            size_t numReported = 0;
            const auto reportInFlight = [&] { progress.reportJobs (0, static_cast<double> (numReported) + jobProgress.takeUnreported(), pairs.size()); };
            const auto reportingThread = std::this_thread::get_id();
            SourceConvolutions convolutions (pairs, context, convolverOptions, jobProgress, [&] {
                if (std::this_thread::get_id() == reportingThread)
                    reportInFlight();
                else
                    threads.notify();
            });
            const auto convolvingToken = convolving.get_token();
            LaneRunner runner (lanes, threads, convolvingToken, convolutions, pairs.size(), std::numeric_limits<size_t>::max());

            for (size_t i = 0; i < pairs.size(); ++i)
            {
                // A stopped convolution is incomplete; dropping the results removes their spill
                // files. Asked to write what is finished, the batch drops only those in flight.
                const auto done = runner.waitFor (
                    i,
                    [&jobProgress] { return jobProgress.isDue(); },
                    reportInFlight);

                if (stop.stop_requested())
                    return std::nullopt;

                if (! done || ! convolutions.ranToItsEnd (i))
                    continue;

                // The sources of an IR that could not be read failed with its line.
                juce::String reason;
                auto result = convolutions.take (i, reason);

                if (result.has_value())
                    results.push_back (reportConvolved (pairs[i], std::move (*result)));
                else if (const auto line = pairs[i].sourceFile.getFileName() + ": " + reason; ! irs[pairs[i].irIndex].unreadable.has_value() && ! (pairs[i].targetOf.has_value() && errors.contains (line)))
                    reportFailed (i, pairs[i].sourceFile.getFileName(), reason); // a target that fails as its output did is said once

                if (options.sourceConvolvedCallback)
                    options.sourceConvolvedCallback (pairs[i], result.has_value());

                jobProgress.reported (i);
                ++numReported;
                progress.reportJob (0, i, pairs.size());
                runner.reported (i);
            }

            return results;
        }

        /** Tells of a source whose rate is not its IR's; a batch that only measures lets the
            result's samples go.
        */
        KeptResult reportConvolved (const FilePair& pair, KeptResult result)
        {
            const auto irRate = irs[pair.irIndex].audio.sampleRate;

            // A target's source was told of with its output; a dry one meets no IR.
            const auto appliesIr = ! pair.dry && ! pair.targetOf.has_value();

            if (appliesIr && ! options.resampleIr && options.rateMismatchCallback && ! juce::exactlyEqual (result.shape.sampleRate, irRate))
                options.rateMismatchCallback (pair, result.shape.sampleRate, irRate);

            if (options.measureOnly)
                result.release (lanes);

            return result;
        }

        /** Adds the line of a pair that failed, named by its source's or its output's file, and
            tells the callback.
        */
        void reportFailed (size_t pair, const juce::String& name, const juce::String& reason) const
        {
            errors.add (name + ": " + reason);

            if (options.pairFailedCallback)
                options.pairFailedCallback (pair, reason);
        }

        /** Gives each result's level to the callback, in the batch's order. */
        void reportLevels (const std::vector<KeptResult>& results) const
        {
            if (options.resultMeasuredCallback)
                for (const auto& result : results)
                    options.resultMeasuredCallback (pairs[result.shape.pair], result.level);
        }

        /** Gives each result the place in the whole batch that its dither follows. */
        void placeInWholeBatch (std::vector<KeptResult>& results) const
        {
            for (auto& result : results)
                if (result.shape.position < options.batchPositions.size())
                    result.shape.position = options.batchPositions[result.shape.position];
        }

        /** Gives every result its gain, from the levels of them all but the training targets,
            which take their outputs' gains; a target whose output was not made is let go, as
            the output's failure says why. Results are still at their places among the pairs.
        */
        void chooseGains (std::vector<KeptResult>& results, bool maintainRelativeLevel)
        {
            std::vector<LevelMeasure> levels;
            std::vector<size_t> outputs;

            for (size_t k = 0; k < results.size(); ++k)
            {
                if (! pairs[results[k].shape.position].targetOf.has_value())
                {
                    levels.push_back (results[k].level);
                    outputs.push_back (k);
                }
            }

            const GainRule::Settings settings { .normalise = options.normalise,
                                                .targetPeak = options.targetPeak,
                                                .targetLoudness = options.targetLoudness,
                                                .gainDb = options.gainDb,
                                                .oneForBatch = maintainRelativeLevel,
                                                .batchLevel = options.batchLevel,
                                                .matchEnergy = options.matchEnergy };
            const auto gains = GainRule::gainsFor (levels, settings);
            // Each output's true gain, by its place among the pairs.
            std::map<size_t, GainRule::Gain> trueGainAt;

            for (size_t i = 0; i < outputs.size(); ++i)
            {
                auto& output = results[outputs[i]];
                output.gain = gains[i];
                trueGainAt[output.shape.position] = { std::ldexp (gains[i].held, output.level.exponent), gains[i].peakLimited };
            }

            std::vector<KeptResult> kept;
            kept.reserve (results.size());

            for (auto& result : results)
            {
                const auto& targetOf = pairs[result.shape.position].targetOf;
                const auto found = targetOf.has_value() ? trueGainAt.find (*targetOf) : trueGainAt.end();

                if (targetOf.has_value() && found == trueGainAt.end())
                {
                    result.release (lanes);
                    continue;
                }

                if (found != trueGainAt.end())
                    result.gain = { std::ldexp (found->second.held, -result.level.exponent), found->second.peakLimited };

                kept.push_back (std::move (result));
            }

            results = std::move (kept);
        }

        /** Writes the results side by side; each file replaces its output in order, so a stop
            leaves every later output as it was. Gives the number of files written.
        */
        int writeEveryResult (std::vector<KeptResult>& results)
        {
            int written = 0;
            std::vector<juce::int64> clipped (results.size());

            // Outputs done one after another wait for the disk and replace their targets as one
            // group, which is closed whenever the next output is not done yet.
            const auto maxAhead = 2 * static_cast<size_t> (threads.getNumThreads());
            ReplacementGroup group (&threads);
            ResultWrites writes (results, recipe, lanes, threads, stop);
            LaneRunner runner (lanes, threads, stop, writes, results.size(), maxAhead);

            for (size_t k = 0; k < results.size(); ++k)
            {
                if (! runner.waitFor (k))
                    break;

                auto write = writes.take (k);
                clipped[k] = write.clippedSamples;
                group.add (k, std::move (write.output));

                const auto groupGoesOn = k + 1 < results.size() && group.size() < maxAhead && runner.isDone (k + 1) && ! stop.stop_requested();

                if (! groupGoesOn && ! replaceTargets (group, results, clipped, written))
                    break;

                runner.reported (k);
            }

            return written;
        }

        /** Lets the group's files replace their outputs in order, reporting each; false when
            the batch was stopped before the last.
        */
        bool replaceTargets (ReplacementGroup& group, const std::vector<KeptResult>& results, const std::vector<juce::int64>& clipped, int& written) const
        {
            auto replacements = group.replaceTargets (stop);

            while (const auto* replaced = replacements.next())
                if (! reportWritten (replaced->job, replaced->output, results, clipped[replaced->job], written))
                    return false;

            return replacements.isComplete();
        }

        /** Reports how the write of result k ended, and counts it when its file replaced the
            output; false for a write given up for the stop, which is no failure of the file's.
        */
        bool reportWritten (size_t k, const PreparedOutput& output, const std::vector<KeptResult>& results, juce::int64 clippedSamples, int& written) const
        {
            if (output.reason.isNotEmpty() && stop.stop_requested())
                return false;

            if (output.reason.isNotEmpty())
            {
                reportFailed (results[k].shape.pair, results[k].shape.outputFile.getFileName(), FailureTexts::withCause (output.reason, options.explainFailures ? output.cause : 0));
            }
            else
            {
                ++written;

                if (options.fileWrittenCallback)
                    options.fileWrittenCallback (results[k].writtenAs (clippedSamples));
            }

            progress.reportJob (1, k, results.size());
            return true;
        }

        const std::vector<FilePair>& pairs;
        juce::StringArray& errors;
        const Progress& progress;
        const BatchOptions& options;
        const std::stop_token& stop;
        // The sources' convolutions end when the batch is stopped, or cut short to write what
        // is finished.
        std::stop_source convolving;
        const std::stop_callback<std::function<void()>> stopEndsConvolving, finishEndsConvolving;
        ParallelFor threads;
        const ParallelFor::Worker batchThread;
        const OverlapAddConvolver::Options convolverOptions;
        ResultRecipe recipe;
        std::vector<BatchIr> irs;
        LaneSchedule lanes;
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

        auto irs = readImpulseResponses (pairs, irFiles, errors, options);

        if (! irs.has_value() || nothingLeftToConvolve (pairs, *irs))
            return 0;

        // Only results whose gains are their own can be written before every source is convolved.
        const auto writesFinishedWhenAsked = ! options.measureOnly && (! maintainRelativeLevel || ! options.normalise);
        return Batch (pairs, errors, progress, options, writesFinishedWhenAsked, std::move (*irs)).run (maintainRelativeLevel);
    }
} // namespace BatchRun
} // namespace tarvox
