#pragma once

#include "batch/LaneJobs.h"

#include <functional>
#include <stop_token>
#include <thread>
#include <vector>

namespace tarvox
{
class LaneSchedule;
class ParallelFor;

/** One phase of a batch, run over its lanes, one worker of its threads each: count jobs, which
    the calling thread takes in order, each once it and every job before it are done, and
    reports. The caller works as worker 0 while it waits. At most maxAhead jobs run ahead of
    the last one reported. A lane with no job to take helps the others' convolutions, reads
    and writes, so that the last jobs of a phase still have every core.
*/
class LaneRunner final
{
public:
    /** Starts the phase, and the lanes beyond the caller's; fewer when the system refuses
        threads, as the caller alone can do all the work.
    */
    LaneRunner (LaneSchedule& schedule, ParallelFor& threadsToUse, const std::stop_token& stopToken, LaneJobs& jobsToRun, size_t numJobs, size_t maxJobsAhead);

    /** Waits for the lanes, which end at once when the batch was stopped, otherwise once
        every job is done.
    */
    ~LaneRunner();

    /** Works until the job is done; false when the batch was stopped first. Meanwhile, each
        time between its work that isDue holds (a lane has notified the threads), calls report.
    */
    bool waitFor (size_t job, const std::function<bool()>& isDue = {}, const std::function<void()>& report = {});

    bool isDone (size_t job);

    /** The job is reported: the lanes may run further ahead. */
    void reported (size_t job);

    LaneRunner (const LaneRunner&) = delete;
    LaneRunner& operator= (const LaneRunner&) = delete;

private:
    void runJob (size_t job, int lane);

    /** What each lane beyond the caller's does until the phase is done or stopped. */
    void work (int lane);

    LaneSchedule& lanes;
    ParallelFor& threads;
    const std::stop_token& stop;
    LaneJobs& jobs;
    const size_t count, maxAhead;
    std::vector<std::jthread> others; // last, as they refer to the rest until they are joined
};
} // namespace tarvox
