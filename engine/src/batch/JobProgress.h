#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

namespace tarvox
{
/** How far the jobs of a phase are between their own reports, as their lanes tell it, for the
    batch's reports in between. A job counts once it has run for half a second, so that short
    jobs add no report, and a report is due at most four times a second. The lanes write; the
    batch's thread reads.
*/
class JobProgress final
{
public:
    explicit JobProgress (size_t numJobs);

    /** A lane begins the job: its time starts. */
    void started (size_t job);

    /** A lane has done this fraction of the job; true when a report is due from now on. */
    bool advanced (size_t job, double fraction);

    /** The batch's thread has reported the job as done: it counts no longer here. */
    void reported (size_t job);

    bool isDue() const noexcept { return due.load (std::memory_order_acquire); }

    /** The work done of the jobs not yet reported, in jobs; no report is due until the next. */
    double takeUnreported();

    static constexpr double millisecondsBeforeCounting = 500.0, millisecondsBetweenReports = 250.0;

private:
    struct Job
    {
        std::atomic<double> startedAt { 0.0 }; ///< 0 until started
        std::atomic<float> fraction { 0.0f };
        std::atomic<bool> isReported { false };
    };

    const size_t count;
    std::unique_ptr<Job[]> jobs;
    std::atomic<double> lastDueAt { 0.0 };
    std::atomic<bool> due { false };
};
} // namespace tarvox
