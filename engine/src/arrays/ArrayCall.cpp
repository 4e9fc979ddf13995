#include "arrays/ArrayCall.h"

#include "arrays/ArrayChecks.h"
#include "arrays/ArrayWork.h"
#include "base/FailureTexts.h"
#include "base/Peak.h"
#include "batch/GainRule.h"
#include "batch/ResultRecipe.h"
#include "convolve/OverlapAddConvolver.h"
#include "convolve/PowerOfTwoScaling.h"
#include "shape/IrResampler.h"
#include "shape/Loudness.h"
#include "tarvox/BatchTypes.h"
#include "tarvox/Decibels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace tarvox::ArrayConvolution
{
namespace
{
    /** An impulse response of the call, at the signals' rate and a safe level, with the
            spectra its convolvers share.
        */
    struct PreparedIr
    {
        juce::AudioBuffer<float> buffer;
        int exponent = 0;
        std::shared_ptr<SharedIrKernels> kernels;
    };

    /** One result from its convolution until its gain is applied: its samples as held,
            which are the result × 2^exponent, either in the storage it is handed back in or in
            a buffer of the recipe's.
        */
    struct HeldResult
    {
        std::unique_ptr<float[]> storage;
        juce::AudioBuffer<float> buffer;
        int numChannels = 0;
        std::int64_t numFrames = 0;
        float peak = 0.0f;
        int exponent = 0;
        double loudness = -std::numeric_limits<double>::infinity();
        double gain = 1.0;
        std::string failure;
    };

    /** One call: its inputs checked and its IRs prepared, every job convolved on its lanes,
            the gains chosen and applied.
        */
    class Call
    {
    public:
        Call (const std::vector<SignalView>& signalsToUse, const std::vector<SignalView>& irsToUse, const std::vector<Job>& jobsToRun, const Options& optionsToUse)
            : signals (signalsToUse)
            , irs (irsToUse)
            , jobs (jobsToRun)
            , options (optionsToUse)
            , rate (optionsToUse.sampleRate.value_or (0.0))
            , recipeOptions (makeRecipeOptions (optionsToUse))
            , threads (threadsFor (options.threads, jobs.size()), ParallelFor::OwnThreads {})
            , callThread (threads, 0)
            , convolverOptions { 0, optionsToUse.stop, &threads, nullptr }
            , plain (ResultRecipe (recipeOptions, convolverOptions).convolvesPlainly())
            , lanes (static_cast<size_t> (threads.getNumThreads()))
        {
        }

        Outcome run()
        {
            if (auto failure = prepareInputs())
                return { {}, std::move (failure) };

            if (auto failure = stopped())
                return { {}, std::move (failure) };

            std::vector<HeldResult> held (jobs.size());

            // The jobs of an IR one after another, as a lane keeps the convolver of one IR.
            std::vector<std::size_t> order (jobs.size());
            std::iota (order.begin(), order.end(), std::size_t { 0 });
            std::stable_sort (order.begin(), order.end(), [this] (auto a, auto b) { return jobs[a].ir < jobs[b].ir; });

            runOnLanes (threads, jobs.size(), options.stop, [&] (std::size_t k, int lane) { makeResult (order[k], held[order[k]], lanes[static_cast<size_t> (lane)]); });

            if (auto failure = stopped())
                return { {}, std::move (failure) };

            for (const auto& result : held)
                if (! result.failure.empty())
                    return { {}, Failure { Failure::Kind::engine, result.failure } };

            // Every result exists before any gain is chosen.
            chooseGains (held);

            Outcome outcome;
            outcome.results.resize (held.size());
            runOnLanes (threads, held.size(), options.stop, [&] (std::size_t k, int) { outcome.results[k] = finish (held[k], signals[jobs[k].signal].name); });

            if (auto failure = stopped())
                return { {}, std::move (failure) };

            for (const auto& result : held)
                if (! result.failure.empty())
                    return { {}, Failure { Failure::Kind::engine, result.failure } };

            return outcome;
        }

    private:
        /** A stopped call's results are incomplete, and dropped. */
        std::optional<Failure> stopped() const
        {
            if (options.stop.stop_requested())
                return Failure { Failure::Kind::stopped, "Stopped" };

            return std::nullopt;
        }

        /** A lane's convolver and recipe, for one IR at a time. */
        struct Lane
        {
            std::size_t ir = 0;
            std::unique_ptr<OverlapAddConvolver> convolver;
            std::unique_ptr<ResultRecipe> recipe;
        };

        static BatchOptions makeRecipeOptions (const Options& options)
        {
            BatchOptions recipe;
            recipe.wet = static_cast<float> (options.wet);
            recipe.dry = static_cast<float> (1.0 - options.wet);
            recipe.keepLength = options.keepLength;
            recipe.trueStereo = options.trueStereo;

            if (const auto& measured = options.deconvolution)
                recipe.deconvolution = BatchOptions::Deconvolution { static_cast<int> (measured->sweepFrames), measured->irSeconds };

            return recipe;
        }

        /** Brings every IR to the signals' rate and a safe level, each on a lane, and checks
                that every input holds only numbers; the first failure in the order of the IRs,
                then the signals.
            */
        std::optional<Failure> prepareInputs()
        {
            preparedIrs.resize (irs.size());
            std::vector<std::optional<Failure>> failures (irs.size() + signals.size());

            runOnLanes (threads, failures.size(), options.stop, [&] (std::size_t k, int) {
                const auto& view = k < irs.size() ? irs[k] : signals[k - irs.size()];

                try
                {
                    if (! holdsOnlyNumbers (view, threads))
                        failures[k] = invalid (FailureTexts::notFinite (view.name).toStdString());
                    else if (k < irs.size())
                        failures[k] = prepareIr (view, preparedIrs[k]);
                }
                catch (const std::bad_alloc&)
                {
                    failures[k] = engineFailure (FailureTexts::notEnoughMemoryToConvolve (view.name));
                }
            });

            for (auto& failure : failures)
                if (failure.has_value())
                    return failure;

            return std::nullopt;
        }

        /** Scales the IR to a safe level before it is resampled, as a batch of files does. */
        std::optional<Failure> prepareIr (const SignalView& view, PreparedIr& ir) const
        {
            ir.buffer.makeCopyOf (ViewBuffer (view).get());
            ir.exponent = PowerOfTwoScaling::exponentFor (Peak::of (ir.buffer));
            PowerOfTwoScaling::apply (ir.buffer, ir.buffer.getNumChannels(), ir.buffer.getNumSamples(), ir.exponent);

            if (resamples (options))
            {
                auto resampled = IrResampler::toRate (ir.buffer, *options.irSampleRate, *options.sampleRate, maxResultLength);

                if (resampled.error.isNotEmpty())
                    return engineFailure (juce::String (view.name) + ": " + resampled.error);

                ir.buffer = std::move (resampled.buffer);
            }

            ir.kernels = OverlapAddConvolver::shareKernelsOf (ir.buffer);
            return std::nullopt;
        }

        /** Gives the lane a convolver and a recipe of the IR; only that lane calls this for itself. */
        void takeIr (Lane& lane, std::size_t irIndex)
        {
            if (lane.convolver == nullptr || lane.ir != irIndex)
            {
                auto laneOptions = convolverOptions;
                laneOptions.sharedKernels = preparedIrs[irIndex].kernels;
                lane.recipe.reset();
                lane.convolver.reset();
                lane.convolver = std::make_unique<OverlapAddConvolver> (preparedIrs[irIndex].buffer, laneOptions);
                lane.recipe = std::make_unique<ResultRecipe> (recipeOptions, convolverOptions);
                lane.ir = irIndex;
            }
        }

        void makeResult (std::size_t index, HeldResult& result, Lane& lane)
        {
            const auto& job = jobs[index];
            const auto& signal = signals[job.signal];

            try
            {
                takeIr (lane, job.ir);
                const auto& ir = preparedIrs[job.ir];

                if (plain)
                    convolveInPlace (signal, ir, *lane.convolver, result);
                else if (! makeWithRecipe (signal, ir, lane, result))
                    return;

                if (options.normalise && options.loudnessLufs.has_value())
                    measureLoudness (result);

                // A fixed gain is known now, so the result needs no second copy.
                if (! options.normalise)
                {
                    result.gain = std::ldexp (1.0, -result.exponent);
                    if (! plain)
                        moveIntoStorage (result);
                }
            }
            catch (const std::bad_alloc&)
            {
                result = {};
                result.failure = FailureTexts::notEnoughMemoryToConvolve (signal.name).toStdString();
            }
        }

        /** The plain convolution, made over the signal's copy in the storage it is handed
                back in, so that a result costs no more than its own samples.
            */
        void convolveInPlace (const SignalView& signal, const PreparedIr& ir, OverlapAddConvolver& convolver, HeldResult& result)
        {
            result.numChannels = std::max (signal.numChannels, ir.buffer.getNumChannels());
            result.numFrames = signal.numFrames + ir.buffer.getNumSamples() - 1;
            result.storage = allocateSamples (result.numChannels, result.numFrames);

            std::vector<float*> channels;
            for (int c = 0; c < result.numChannels; ++c)
                channels.push_back (result.storage.get() + c * result.numFrames);

            juce::AudioBuffer<float> storage (channels.data(), result.numChannels, static_cast<int> (result.numFrames));

            // The copy measures the peak on its way.
            std::mutex peakLock;
            auto peak = 0.0f;

            for (int c = 0; c < signal.numChannels; ++c)
                forEachPiece (threads, signal.numFrames, [&] (std::int64_t start, std::int64_t count) {
                    const auto* from = signal.samples + c * signal.numFrames + start;
                    std::copy_n (from, count, channels[static_cast<size_t> (c)] + start);
                    const auto piecePeak = Peak::of (from, static_cast<int> (count));
                    const std::scoped_lock guard (peakLock);
                    peak = std::max (peak, piecePeak);
                });

            const auto exponent = PowerOfTwoScaling::exponentFor (peak);
            PowerOfTwoScaling::apply (storage, signal.numChannels, static_cast<int> (signal.numFrames), exponent);

            result.peak = convolver.processInPlace (storage, signal.numChannels, static_cast<int> (signal.numFrames));
            result.exponent = exponent + ir.exponent;
        }

        /** A mixed, cut, true-stereo or deconvolved result, made by the batch's recipe from the
                signal where it lies, or from a copy where its level must be made safe.
            */
        bool makeWithRecipe (const SignalView& signal, const PreparedIr& ir, Lane& lane, HeldResult& result) const
        {
            const ViewBuffer view (signal);
            const auto exponent = PowerOfTwoScaling::exponentFor (Peak::of (view.get()));
            juce::AudioBuffer<float> scaled;

            if (exponent != 0)
            {
                scaled.makeCopyOf (view.get());
                PowerOfTwoScaling::apply (scaled, scaled.getNumChannels(), scaled.getNumSamples(), exponent);
            }

            const auto& source = exponent != 0 ? scaled : view.get();
            juce::String reason;
            result.buffer = lane.recipe->makeResult (source, rate, *lane.convolver, rate, ir.exponent, ir.buffer, reason);

            if (result.buffer.getNumChannels() == 0)
            {
                result.failure = signal.name + ": " + (reason.isNotEmpty() ? reason.toStdString() : "could not be convolved");
                return false;
            }

            result.numChannels = result.buffer.getNumChannels();
            result.numFrames = result.buffer.getNumSamples();
            result.peak = Peak::of (result.buffer);
            result.exponent = exponent + ir.exponent;
            return true;
        }

        /** The result's integrated loudness at its true level. */
        void measureLoudness (HeldResult& result) const
        {
            if (result.storage != nullptr)
                result.loudness = Loudness::integrated (ViewBuffer ({ {}, result.storage.get(), result.numChannels, result.numFrames }).get(), rate);
            else
                result.loudness = Loudness::integrated (result.buffer, rate);

            // The samples are held at a level of their own.
            result.loudness -= Decibels::fromGain (std::ldexp (1.0, result.exponent));
        }

        /** The gains of a batch of files: to the peak or loudness target, one for all the
                results or one each; each for the samples as held.
            */
        void chooseGains (std::vector<HeldResult>& results) const
        {
            GainRule::Settings settings;
            settings.normalise = options.normalise;
            settings.targetPeak = options.peakDbfs.has_value() ? static_cast<float> (Decibels::toGain (*options.peakDbfs)) : 0.99f;
            settings.targetLoudness = options.loudnessLufs;
            settings.oneForBatch = options.sharedGain;
            std::vector<LevelMeasure> levels;

            for (const auto& result : results)
                levels.push_back ({ result.peak, result.exponent, result.loudness });

            const auto gains = GainRule::gainsFor (levels, settings);

            for (size_t k = 0; k < results.size(); ++k)
                results[k].gain = gains[k].held;
        }

        /** The recipe's buffer as the result is handed back, with its gain. */
        static void moveIntoStorage (HeldResult& result)
        {
            result.storage = allocateSamples (result.numChannels, result.numFrames);

            for (int c = 0; c < result.numChannels; ++c)
                multiplyInto (result.buffer.getReadPointer (c), result.storage.get() + c * result.numFrames, result.numFrames, result.gain);

            result.buffer.setSize (0, 0);
            result.gain = 1.0;
        }

        /** The result with its gain, in pieces on the threads that join in. */
        Signal finish (HeldResult& result, const std::string& signalName)
        {
            try
            {
                if (result.storage == nullptr)
                    moveIntoStorage (result);
            }
            catch (const std::bad_alloc&)
            {
                result.failure = FailureTexts::notEnoughMemoryToConvolve (signalName).toStdString();
                return {};
            }

            if (! juce::exactlyEqual (result.gain, 1.0))
            {
                auto* samples = result.storage.get();

                forEachPiece (threads, result.numChannels * result.numFrames, [&] (std::int64_t start, std::int64_t count) {
                    multiplyInto (samples + start, samples + start, count, result.gain);
                });
            }

            return { std::move (result.storage), result.numChannels, result.numFrames };
        }

        const std::vector<SignalView>& signals;
        const std::vector<SignalView>& irs;
        const std::vector<Job>& jobs;
        const Options& options;
        const double rate; // of the signals, and of the IRs once prepared
        const BatchOptions recipeOptions;
        ParallelFor threads;
        const ParallelFor::Worker callThread;
        const OverlapAddConvolver::Options convolverOptions;
        const bool plain;
        std::vector<PreparedIr> preparedIrs;
        std::vector<Lane> lanes;
    };
} // namespace

Outcome runCall (const std::vector<SignalView>& signals, const std::vector<SignalView>& irs, const std::vector<Job>& jobs, const Options& options)
{
    return Call (signals, irs, jobs, options).run();
}
} // namespace tarvox::ArrayConvolution
