#include "batch/LaneRunner.h"

#include "base/ParallelFor.h"
#include "batch/LaneSchedule.h"

#include <functional>
#include <system_error>

namespace tarvox
{
namespace
{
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
                lanes.emplace_back ([&threads, work, lane] {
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
} // namespace

LaneRunner::LaneRunner (LaneSchedule& schedule, ParallelFor& threadsToUse, const std::stop_token& stopToken, LaneJobs& jobsToRun, size_t numJobs, size_t maxJobsAhead)
    : lanes (schedule), threads (threadsToUse), stop (stopToken), jobs (jobsToRun), count (numJobs), maxAhead (maxJobsAhead)
{
    lanes.beginPhase (count);
    others = startLanes (threads, [this] (int lane) { work (lane); });
}

LaneRunner::~LaneRunner() = default;

bool LaneRunner::waitFor (size_t job, const std::function<bool()>& isDue, const std::function<void()>& report)
{
    const auto due = [&isDue] { return isDue && isDue(); };

    while (! lanes.isDone (job))
    {
        if (stop.stop_requested())
            return false;

        if (due())
            report();

        // Jobs enough for the other lanes are left to them, so that the last ones are tidied
        // up there while this thread reports them.
        if (const auto mine = lanes.take (count, maxAhead, others.size()))
            runJob (*mine, 0);
        else
            threads.helpUntil ([&] { return lanes.isDone (job) || lanes.canTake (count, maxAhead, others.size()) || due(); }, stop);
    }

    return true;
}

bool LaneRunner::isDone (size_t job)
{
    return lanes.isDone (job);
}

void LaneRunner::reported (size_t job)
{
    lanes.markReported (job);
    threads.notify();
}

void LaneRunner::runJob (size_t job, int lane)
{
    jobs.run (job, lane);
    lanes.markDone (job);
    threads.notify();
    jobs.tidy (job);
}

void LaneRunner::work (int lane)
{
    while (! stop.stop_requested())
    {
        if (const auto job = lanes.take (count, maxAhead))
            runJob (*job, lane);
        else if (lanes.allDone())
            return;
        else
            threads.helpUntil ([&] { return lanes.allDone() || lanes.canTake (count, maxAhead); }, stop);
    }
}
} // namespace tarvox
