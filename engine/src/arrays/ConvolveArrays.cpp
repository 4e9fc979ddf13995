/*
 * Checks a batch of convolution jobs as a whole before any of it runs, then hands it to runCall. A
 * job is a pair of indices into the signals and the impulse responses, so one array can serve
 * several jobs. convolve asks findProblem first and returns its failure without results; only a
 * batch that passes reaches the convolution. Running out of memory there comes back as a Failure
 * too, not as an exception.
 */
#include "tarvox/ArrayConvolution.h"

#include "arrays/ArrayCall.h"
#include "arrays/ArrayChecks.h"
#include "arrays/ArrayWork.h"
#include "base/FailureTexts.h"
#include "tarvox/BatchTypes.h"

#include <algorithm>

namespace tarvox
{
namespace ArrayConvolution
{
    // findProblem measures against maxResultFrames alone, so the build stops if the two limits
    // ever differ.
    static_assert (maxResultFrames == maxResultLength);
    // Takes all signals for one impulse response before the next: 2 signals and 2 impulse
    // responses give (0, 0), (1, 0), (0, 1), (1, 1).
    std::vector<Job> everySignalWithEveryIr (std::size_t numSignals, std::size_t numIrs)
    {
        std::vector<Job> jobs;
        jobs.reserve (numSignals * numIrs);

        for (std::size_t ir = 0; ir < numIrs; ++ir)
            for (std::size_t signal = 0; signal < numSignals; ++signal)
                jobs.push_back ({ signal, ir });

        return jobs;
    }

    // Gives the first problem met, or nothing. Every view's shape is checked, even one that no job
    // uses, before any length is calculated from it.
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

            // Has to come before the indexing below, which does no range check of its own.
            if (job.signal >= signals.size() || job.ir >= irs.size())
                return invalid ("Job " + std::to_string (k) + " pairs signal " + std::to_string (job.signal) + " with impulse response " + std::to_string (job.ir) + ", of "
                                + std::to_string (signals.size()) + " signals and " + std::to_string (irs.size()) + " impulse responses (counted from 0)");

            const auto& signal = signals[job.signal];
            const auto& ir = irs[job.ir];
            const auto irFrames = irFramesAtRate (ir, options);

            if (irFrames > maxResultFrames)
                return invalid (ir.name + " is too long at " + text (*options.sampleRate) + " Hz: " + std::to_string (irFrames) + " frames");

            // A full convolution is one frame shorter than both lengths together: 5 frames with 3
            // give 7.
            const auto frames = signal.numFrames + irFrames - 1;

            if (frames > maxResultFrames)
                return invalid (FailureTexts::tooLongToConvolve (signal.name).toStdString() + " with " + ir.name + " (its result would be " + std::to_string (frames)
                                + " frames, the longest is " + std::to_string (maxResultFrames) + ")");

            // 2 channels of 7 frames add 56 bytes.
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

        // Comes after the checks, so that bad options or views are reported even when there are no
        // jobs.
        if (jobs.empty())
            return {};

        try
        {
            return runCall (signals, irs, jobs, options);
        }
        catch (const std::bad_alloc&)
        {
            return { {}, Failure { Failure::Kind::engine, "Not enough memory to convolve" } };
        }
    }
} // namespace ArrayConvolution
} // namespace tarvox
