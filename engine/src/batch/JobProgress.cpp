/*
 * Sums the work of unfinished jobs without a lock: lanes store fractions in their jobs' atomics,
 * one lane raises the shared flag, and the reading thread lowers it as it sums.
 */
#include "batch/JobProgress.h"

#include <juce_core/juce_core.h>

namespace tarvox
{
JobProgress::JobProgress (size_t numJobs)
    : count (numJobs), jobs (std::make_unique<Job[]> (numJobs))
{
}

void JobProgress::started (size_t job)
{
    jobs[job].startedAt.store (juce::Time::getMillisecondCounterHiRes(), std::memory_order_release);
}

bool JobProgress::advanced (size_t job, double fraction)
{
    auto& state = jobs[job];
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto startedAt = state.startedAt.load (std::memory_order_acquire);

    // Returning here leaves the fraction at 0, so a job 300 ms old adds nothing to the sum.
    if (startedAt <= 0.0 || now - startedAt < millisecondsBeforeCounting || state.isReported.load (std::memory_order_acquire))
        return false;

    state.fraction.store (static_cast<float> (juce::jlimit (0.0, 1.0, fraction)), std::memory_order_release);

    // One lane among those that get here at once makes the report due.
    auto last = lastDueAt.load (std::memory_order_acquire);

    // If lanes at 1250 and 1251 both read 1000 as the last time, only one exchange succeeds; the
    // other lane's fraction is already stored.
    if (now - last < millisecondsBetweenReports || ! lastDueAt.compare_exchange_strong (last, now, std::memory_order_acq_rel))
        return false;

    due.store (true, std::memory_order_release);
    return true;
}

void JobProgress::reported (size_t job)
{
    jobs[job].isReported.store (true, std::memory_order_release);
}

double JobProgress::takeUnreported()
{
    // Lowered before the sum, as lowering it afterwards could wipe out a report made due
    // meanwhile.
    due.store (false, std::memory_order_release);
    double work = 0.0;

    for (size_t job = 0; job < count; ++job)
        if (! jobs[job].isReported.load (std::memory_order_acquire))
            work += jobs[job].fraction.load (std::memory_order_acquire);

    return work;
}
} // namespace tarvox
