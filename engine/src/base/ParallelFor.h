#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

namespace tarvox
{
//==============================================================================
/** A set of worker threads, numbered from 0, that run the iterations of loops between them.
    Which worker runs which iteration is left to chance, so iterations must not depend on each
    other's order.

    Either the set starts its own helpers (workers 1 and up, asleep between loops) for one
    caller at a time, who works as worker 0; or the threads are the owner's: each becomes a
    worker through a Worker, several may run loops at once, and a worker with nothing of its
    own to do joins the others' loops through helpUntil, so that the cores a batch has left
    over go to the work that is still running.
*/
class ParallelFor final
{
public:
    /** One iteration: its index, and the worker running it, from 0 to getNumThreads() - 1, for
        arrays of each worker's own.
    */
    using Body = std::function<void (int index, int thread)>;

    /** Starts numThreads - 1 helpers; when the system refuses a thread, works with those it gave. */
    explicit ParallelFor (int numThreads);

    /** Marks a set whose threads are the owner's own. */
    struct OwnThreads
    {
    };

    /** numThreads workers, none of them started here. */
    ParallelFor (int numThreads, OwnThreads);

    ~ParallelFor();

    int getNumThreads() const noexcept { return numWorkers; }

    /** The workers waiting in helpUntil for a loop to join, at this moment. */
    int getNumIdle() const noexcept { return idle.load (std::memory_order_relaxed); }

    /** Runs body for every index from 0 to count - 1 on the calling worker and any that join,
        and returns when all have returned. When an iteration throws, no new iterations start
        and the first exception is thrown here once the others have ended. A thread that is not
        one of the workers counts as worker 0.
    */
    void run (int count, const Body& body);

    /** Makes the calling thread the given worker for as long as it lives. */
    class Worker final
    {
    public:
        Worker (ParallelFor& threads, int worker) noexcept;
        ~Worker();

        Worker (const Worker&) = delete;
        Worker& operator= (const Worker&) = delete;

    private:
        const ParallelFor* previousSet;
        int previousWorker;
    };

    /** Runs iterations of the workers' loops on the calling worker until done gives true or a
        stop is requested. done is asked under the set's lock, whenever a loop ends and after
        every notify, so it must not call back into the set.
    */
    void helpUntil (const std::function<bool()>& done, const std::stop_token& stop);

    /** Has the workers in helpUntil ask their done again. */
    void notify();

    ParallelFor (const ParallelFor&) = delete;
    ParallelFor& operator= (const ParallelFor&) = delete;

private:
    struct Loop;

    int currentWorker() const noexcept;
    Loop* loopWithWork() const noexcept;
    static void runIterations (Loop& loop, int worker) noexcept;

    int numWorkers = 1;
    std::atomic<int> idle { 0 };
    std::mutex lock;
    std::condition_variable_any changed;
    std::vector<Loop*> open; // loops with iterations perhaps still to take
    bool stopping = false;
    std::vector<std::jthread> helpers;
};
} // namespace tarvox
