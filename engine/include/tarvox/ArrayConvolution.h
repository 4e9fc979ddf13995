#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvox
{
//==============================================================================
/** Convolution of signals that a front end holds in memory, as the Python package does: the
    batch's convolution, channel pairing, result options and gains, with neither files nor
    framework types. Every call keeps no state, may run on any thread, and several may run at
    once.
*/
namespace ArrayConvolution
{
    /** The longest result, in frames, that the engine makes. */
    inline constexpr std::int64_t maxResultFrames = std::int64_t { 1 } << 30;

    /** Samples the caller holds: numChannels channels of numFrames frames each, channel after
        channel. They are read where they are and never written; they must not change during a
        call. The name stands for them in every text about them ("signals[3]").
    */
    struct SignalView
    {
        std::string name;
        const float* samples = nullptr;
        int numChannels = 0;
        std::int64_t numFrames = 0;
    };

    /** A result: numChannels channels of numFrames frames each, channel after channel. */
    struct Signal
    {
        std::unique_ptr<float[]> samples;
        int numChannels = 0;
        std::int64_t numFrames = 0;
    };

    /** One result to make: which signal is convolved with which impulse response. */
    struct Job
    {
        std::size_t signal = 0;
        std::size_t ir = 0;
    };

    /** Every signal with every impulse response, in the order of a batch of files: the jobs of
        the first IR for every signal, then those of the second, and so on.
    */
    std::vector<Job> everySignalWithEveryIr (std::size_t numSignals, std::size_t numIrs);

    /** What the results are made of, with the command line's meaning. The defaults give the
        plain convolution at its own level.
    */
    struct Options
    {
        /** The signals' rate in Hz, which loudness, resampling and deconvolution need. */
        std::optional<double> sampleRate;

        /** The impulse responses' rate, when it is not the signals': every IR is then converted
            to theirs (libsoxr, very high quality) before it is used.
        */
        std::optional<double> irSampleRate;

        /** The wet share: the result is wet × (signal ∗ IR) + (1 − wet) × signal, the signal
            paired with the result's channels as the IR is. From 0 to 1.
        */
        double wet = 1.0;

        /** Cut each result back to its signal's length. */
        bool keepLength = false;

        /** A four-channel IR on a stereo signal is taken as LL, LR, RL, RR and gives a stereo
            result: L = Ls ∗ LL + Rs ∗ RL, R = Ls ∗ LR + Rs ∗ RR.
        */
        bool trueStereo = false;

        /** Normalise the results: their peak to peakDbfs, or to 0.99 without it; with
            loudnessLufs, their integrated loudness (ITU-R BS.1770) instead, the peak target then
            a ceiling that no gain drives a result's peak beyond. A silent result gets no gain.
            Without normalising every result keeps its own level.
        */
        bool normalise = false;
        std::optional<double> peakDbfs;
        std::optional<double> loudnessLufs;

        /** One gain for all the results, which brings the loudest of them to the target, or
            one for each.
        */
        bool sharedGain = true;

        /** Signals that are recordings of a sweep, the IR its inverse filter (SineSweep.h):
            each result is cut to the measured system's linear impulse response, irSeconds long
            or, without them, as long as the recording less the sweep.
        */
        struct Deconvolution
        {
            std::int64_t sweepFrames = 0;
            std::optional<double> irSeconds;
        };
        std::optional<Deconvolution> deconvolution;

        /** The threads the call works on, the calling one among them; 0 for one per core.
            The results are the same floats for every count.
        */
        int threads = 0;

        /** Heeded between jobs and between the waves of blocks of each; a stopped call gives
            no results.
        */
        std::stop_token stop;
    };

    /** Why a call gave no results. */
    struct Failure
    {
        enum class Kind
        {
            invalidArgument, ///< a shape, a sample or an option the call cannot take
            engine, ///< what the engine could not do with them: memory, resampling
            stopped ///< the call was stopped
        };

        Kind kind = Kind::invalidArgument;
        std::string text;
    };

    /** The first thing about the inputs' shapes, the jobs and the options that the call
        refuses, without looking at a sample: so that a front end can refuse huge or malformed
        inputs before it converts them. Nothing when there is none.
    */
    std::optional<Failure> findProblem (const std::vector<SignalView>& signals, const std::vector<SignalView>& irs, const std::vector<Job>& jobs, const Options& options);

    /** The results of the jobs, in their order, or why there are none. */
    struct Outcome
    {
        std::vector<Signal> results;
        std::optional<Failure> failure;
    };

    /** Convolves each job's signal with its impulse response: the full linear convolution,
        signal length + IR length − 1 frames, with max of the two channel counts, an input with
        fewer channels repeating its last one. The results are made on every thread at once,
        each kept in memory, and their gains chosen once all exist, as a batch of files
        chooses them. Inputs with samples that are not finite numbers are refused, and so is
        work whose results would not fit this machine's memory.
    */
    Outcome convolve (const std::vector<SignalView>& signals, const std::vector<SignalView>& irs, const std::vector<Job>& jobs, const Options& options);
} // namespace ArrayConvolution
} // namespace tarvox
