#include "tarvox/ArrayConvolution.h"

#include "base/FailureTexts.h"
#include "base/ParallelFor.h"
#include "base/Peak.h"
#include "batch/GainRule.h"
#include "batch/ResultRecipe.h"
#include "convolve/OverlapAddConvolver.h"
#include "convolve/PowerOfTwoScaling.h"
#include "read/FiniteSamples.h"
#include "shape/IrResampler.h"
#include "shape/Loudness.h"
#include "tarvox/BatchTypes.h"
#include "tarvox/Decibels.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <sstream>
#include <system_error>
#include <thread>

#if JUCE_LINUX
    #include <sys/mman.h>
    #include <unistd.h>
#endif

namespace tarvox
{
namespace ArrayConvolution
{
    static_assert (maxResultFrames == maxResultLength);

    namespace
    {
        // Beyond this a signal is more likely an array the wrong way round than audio.
        constexpr int maxChannels = 256;

        // The rates the loudness meter measures at, and more than the formats hold.
        constexpr double lowestRate = 1000.0, highestRate = 768000.0;

        std::string text (double value)
        {
            std::ostringstream out;
            out << value;
            return out.str();
        }

        Failure invalid (std::string reason)
        {
            return { Failure::Kind::invalidArgument, std::move (reason) };
        }

        Failure engineFailure (const juce::String& reason)
        {
            return { Failure::Kind::engine, reason.toStdString() };
        }

        bool isRate (double rate)
        {
            return rate >= lowestRate && rate <= highestRate;
        }

        /** The caller's samples as a buffer of the framework's, which only reads them. */
        class ViewBuffer
        {
        public:
            explicit ViewBuffer (const SignalView& view)
            {
                for (int c = 0; c < view.numChannels; ++c)
                    channels.push_back (const_cast<float*> (view.samples) + static_cast<std::int64_t> (c) * view.numFrames);

                buffer = juce::AudioBuffer<float> (channels.data(), view.numChannels, static_cast<int> (view.numFrames));
            }

            const juce::AudioBuffer<float>& get() const noexcept { return buffer; }

        private:
            std::vector<float*> channels;
            juce::AudioBuffer<float> buffer;
        };

        std::optional<Failure> findShapeProblem (const SignalView& view)
        {
            if (view.numChannels < 1 || view.numFrames < 1)
                return invalid (view.name + " holds no samples");

            if (view.numChannels > maxChannels)
                return invalid (view.name + " has " + std::to_string (view.numChannels) + " channels, more than the " + std::to_string (maxChannels)
                                + " the engine takes: are its channels and frames the other way round?");

            if (view.numFrames > maxResultFrames)
                return invalid (FailureTexts::tooLongToConvolve (view.name).toStdString() + " (" + std::to_string (view.numFrames) + " frames, the longest result is "
                                + std::to_string (maxResultFrames) + ")");

            return std::nullopt;
        }

        std::optional<Failure> findOptionProblem (const Options& options)
        {
            if (options.sampleRate.has_value() && ! isRate (*options.sampleRate))
                return invalid ("The sample rate must be from " + text (lowestRate) + " to " + text (highestRate) + " Hz, not " + text (*options.sampleRate));

            if (options.irSampleRate.has_value() && ! isRate (*options.irSampleRate))
                return invalid ("The impulse responses' sample rate must be from " + text (lowestRate) + " to " + text (highestRate) + " Hz, not " + text (*options.irSampleRate));

            if (options.irSampleRate.has_value() && ! options.sampleRate.has_value())
                return invalid ("The impulse responses' sample rate needs the signals' sample rate too");

            if (! (options.wet >= 0.0 && options.wet <= 1.0))
                return invalid ("The mix must be a wet share from 0 to 1, not " + text (options.wet));

            if (! options.normalise && (options.peakDbfs.has_value() || options.loudnessLufs.has_value()))
                return invalid ("A peak or loudness target needs normalising");

            if (options.peakDbfs.has_value() && ! (*options.peakDbfs >= -400.0 && *options.peakDbfs <= 0.0))
                return invalid ("The peak target must be from -400 to 0 dBFS, not " + text (*options.peakDbfs));

            if (options.loudnessLufs.has_value() && ! (*options.loudnessLufs >= -70.0 && *options.loudnessLufs <= 0.0))
                return invalid ("The loudness target must be from -70 to 0 LUFS, not " + text (*options.loudnessLufs));

            if (options.loudnessLufs.has_value() && ! options.sampleRate.has_value())
                return invalid ("A loudness target needs the signals' sample rate");

            if (const auto& measured = options.deconvolution)
            {
                if (! options.sampleRate.has_value())
                    return invalid ("Deconvolving needs the recordings' sample rate");

                if (measured->sweepFrames < 1 || measured->sweepFrames > maxResultFrames)
                    return invalid ("The sweep must hold from 1 to " + std::to_string (maxResultFrames) + " frames, not " + std::to_string (measured->sweepFrames));

                if (measured->irSeconds.has_value() && ! (*measured->irSeconds >= 0.001 && *measured->irSeconds <= 3600.0))
                    return invalid ("The impulse response's length must be from 0.001 to 3600 seconds, not " + text (*measured->irSeconds));

                if (measured->irSeconds.has_value() && *measured->irSeconds * *options.sampleRate > static_cast<double> (maxResultFrames))
                    return invalid ("The impulse response's length of " + text (*measured->irSeconds) + " seconds is more than the longest result at " + text (*options.sampleRate) + " Hz");
            }

            if (options.threads < 0)
                return invalid ("The threads must be 0 (one per core) or more, not " + std::to_string (options.threads));

            return std::nullopt;
        }

        bool resamples (const Options& options)
        {
            return options.irSampleRate.has_value() && ! juce::exactlyEqual (*options.irSampleRate, *options.sampleRate);
        }

        /** The frames of an IR at the signals' rate. */
        std::int64_t irFramesAtRate (const SignalView& ir, const Options& options)
        {
            if (! resamples (options))
                return ir.numFrames;

            return IrResampler::resampledLength (static_cast<int> (ir.numFrames), *options.irSampleRate, *options.sampleRate);
        }

        int resultChannels (const SignalView& signal, const SignalView& ir, const Options& options)
        {
            if (options.trueStereo && ir.numChannels == 4 && signal.numChannels == 2)
                return 2;

            return std::max (signal.numChannels, ir.numChannels);
        }

        /** What the calls need to know of the machine: its cores and its memory. Reading them
            from the control groups takes longer than a short call's convolution, so they are
            read again at most once a second.
        */
        struct Machine
        {
            int cores = 1;
            juce::int64 physicalBytes = 0;

            static Machine now()
            {
                static std::mutex lock;
                static Machine known;
                static std::optional<std::chrono::steady_clock::time_point> readAt;

                const std::scoped_lock guard (lock);
                const auto time = std::chrono::steady_clock::now();

                if (! readAt.has_value() || time - *readAt > std::chrono::seconds (1))
                {
                    known = { OverlapAddConvolver::defaultNumThreads(), MemoryLimits::ofThisMachine().physicalBytes };
                    readAt = time;
                }

                return known;
            }
        };

        /** The threads a call of numJobs works on: those asked for, or one per core, but no more
            than there is work for: each job keeps a lane busy, and the blocks of one can keep
            every core busy, but no more.
        */
        int threadsFor (int asked, std::size_t numJobs)
        {
            const auto cores = Machine::now().cores;

            if (asked <= 0)
                return cores;

            return static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (asked), std::max<std::size_t> (numJobs, static_cast<std::size_t> (cores))));
        }

        /** Runs count jobs on every worker of threads, the calling thread as worker 0: each takes
            the next job not taken, and one with none left helps the others' convolutions until
            all are done. Once stopped, the jobs not started are passed over. work must not throw.
        */
        void runOnLanes (ParallelFor& threads, std::size_t count, const std::stop_token& stop, const std::function<void (std::size_t job, int lane)>& work)
        {
            std::atomic<std::size_t> next { 0 }, done { 0 };

            const auto laneWork = [&] (int lane) {
                for (auto job = next.fetch_add (1); job < count; job = next.fetch_add (1))
                {
                    if (! stop.stop_requested())
                        work (job, lane);

                    if (done.fetch_add (1) + 1 == count)
                        threads.notify();
                }

                threads.helpUntil ([&] { return done.load() == count; }, {});
            };

            std::vector<std::jthread> others;

            for (int lane = 1; lane < threads.getNumThreads(); ++lane)
            {
                try
                {
                    others.emplace_back ([&threads, &laneWork, lane] {
                        const ParallelFor::Worker worker (threads, lane);
                        laneWork (lane);
                    });
                }
                catch (const std::system_error&)
                {
                    // Fewer lanes do the same work.
                    break;
                }
            }

            laneWork (0);
        }

        /** Multiplies count samples by gain in double and rounds them to floats, as the writer
            forms a 32-bit floating-point sample; beyond the float range they stay at its end.
        */
        void multiplyInto (const float* samples, float* destination, std::int64_t count, double gain) noexcept
        {
            constexpr double largest = std::numeric_limits<float>::max();

            for (std::int64_t i = 0; i < count; ++i)
            {
                const auto product = static_cast<double> (samples[i]) * gain;
                destination[i] = static_cast<float> (product > -largest ? (product < largest ? product : largest) : -largest);
            }
        }

        /** Memory for a result, not cleared, as every sample of it is written. A large one is
            held in huge pages where the system has them, which spares it a fault for every
            4 KiB that the threads first write, and the threads the wait for each other there.
        */
        std::unique_ptr<float[]> allocateSamples (int numChannels, std::int64_t numFrames)
        {
            const auto count = static_cast<size_t> (numChannels) * static_cast<size_t> (numFrames);
            std::unique_ptr<float[]> samples (new float[count]);

#if JUCE_LINUX
            constexpr size_t large = size_t { 8 } << 20;

            if (const auto bytes = count * sizeof (float); bytes >= large)
            {
                const auto page = static_cast<uintptr_t> (sysconf (_SC_PAGESIZE));
                const auto begin = (reinterpret_cast<uintptr_t> (samples.get()) + page - 1) / page * page;
                const auto end = (reinterpret_cast<uintptr_t> (samples.get()) + bytes) / page * page;
                madvise (reinterpret_cast<void*> (begin), end - begin, MADV_HUGEPAGE);
            }
#endif

            return samples;
        }

        /** Runs body (start, count) for the pieces of total samples on the threads that join in:
            a long signal is read and copied on every core, as it is convolved.
        */
        void forEachPiece (ParallelFor& threads, std::int64_t total, const std::function<void (std::int64_t start, std::int64_t count)>& body)
        {
            constexpr std::int64_t pieceLength = 1 << 16;

            threads.run (static_cast<int> ((total + pieceLength - 1) / pieceLength), [&] (int piece, int) {
                const auto start = piece * pieceLength;
                body (start, std::min (pieceLength, total - start));
            });
        }

        /** Whether every sample is a number: no NaN and no infinity. */
        bool holdsOnlyNumbers (const SignalView& view, ParallelFor& threads)
        {
            std::atomic<bool> numbers { true };

            forEachPiece (threads, view.numChannels * view.numFrames, [&] (std::int64_t start, std::int64_t count) {
                if (! holdsOnlyFiniteSamples (ViewBuffer ({ {}, view.samples + start, 1, count }).get()))
                    numbers = false;
            });

            return numbers;
        }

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
                result.buffer = lane.recipe->makeResult (source, rate, *lane.convolver, rate, ir.exponent, reason);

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

    std::vector<Job> everySignalWithEveryIr (std::size_t numSignals, std::size_t numIrs)
    {
        std::vector<Job> jobs;
        jobs.reserve (numSignals * numIrs);

        for (std::size_t ir = 0; ir < numIrs; ++ir)
            for (std::size_t signal = 0; signal < numSignals; ++signal)
                jobs.push_back ({ signal, ir });

        return jobs;
    }

    std::optional<Failure> findProblem (const std::vector<SignalView>& signals, const std::vector<SignalView>& irs, const std::vector<Job>& jobs, const Options& options)
    {
        if (auto problem = findOptionProblem (options))
            return problem;

        for (const auto* views : { &signals, &irs })
            for (const auto& view : *views)
                if (auto problem = findShapeProblem (view))
                    return problem;

        // In double, which no count of jobs overflows.
        double resultBytes = 0.0;

        for (std::size_t k = 0; k < jobs.size(); ++k)
        {
            const auto& job = jobs[k];

            if (job.signal >= signals.size() || job.ir >= irs.size())
                return invalid ("Job " + std::to_string (k) + " pairs signal " + std::to_string (job.signal) + " with impulse response " + std::to_string (job.ir) + ", of "
                                + std::to_string (signals.size()) + " signals and " + std::to_string (irs.size()) + " impulse responses (counted from 0)");

            const auto& signal = signals[job.signal];
            const auto& ir = irs[job.ir];
            const auto irFrames = irFramesAtRate (ir, options);

            if (irFrames > maxResultFrames)
                return invalid (ir.name + " is too long at " + text (*options.sampleRate) + " Hz: " + std::to_string (irFrames) + " frames");

            const auto frames = signal.numFrames + irFrames - 1;

            if (frames > maxResultFrames)
                return invalid (FailureTexts::tooLongToConvolve (signal.name).toStdString() + " with " + ir.name + " (its result would be " + std::to_string (frames)
                                + " frames, the longest is " + std::to_string (maxResultFrames) + ")");

            resultBytes += static_cast<double> (resultChannels (signal, ir, options) * frames * static_cast<juce::int64> (sizeof (float)));
        }

        // Every result is held until the call returns.
        if (const auto physical = Machine::now().physicalBytes; resultBytes > static_cast<double> (physical))
            return Failure { Failure::Kind::engine,
                             "Not enough memory for the results: they would take " + juce::File::descriptionOfSizeInBytes (static_cast<juce::int64> (std::min (resultBytes, 0x1p62))).toStdString() + ", and this machine has "
                                 + juce::File::descriptionOfSizeInBytes (physical).toStdString() };

        return std::nullopt;
    }

    Outcome convolve (const std::vector<SignalView>& signals, const std::vector<SignalView>& irs, const std::vector<Job>& jobs, const Options& options)
    {
        if (auto problem = findProblem (signals, irs, jobs, options))
            return { {}, std::move (problem) };

        if (jobs.empty())
            return {};

        try
        {
            return Call (signals, irs, jobs, options).run();
        }
        catch (const std::bad_alloc&)
        {
            return { {}, Failure { Failure::Kind::engine, "Not enough memory to convolve" } };
        }
    }
} // namespace ArrayConvolution
} // namespace tarvox
