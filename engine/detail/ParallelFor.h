#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <thread>
#include <vector>

//==============================================================================
/** A fixed set of threads that run the iterations of a loop between them: the calling
    thread and numThreads - 1 helpers, which sleep between loops. Which thread runs which
    iteration is left to chance, so iterations must not depend on each other's order.
*/
class ParallelFor final
{
public:
    /** One iteration: its index, and the thread running it, from 0 to getNumThreads() - 1,
        for arrays of each thread's own. Thread 0 is the caller.
    */
    using Body = std::function<void (int index, int thread)>;

    /** Starts the helpers; when the system refuses a thread, works with those it gave. */
    explicit ParallelFor (int numThreads);
    ~ParallelFor();

    int getNumThreads() const noexcept { return static_cast<int> (helpers.size()) + 1; }

    /** Runs body for every index from 0 to count - 1 and returns when all have returned.
        When an iteration throws, no new iterations start and the first exception is thrown
        here once the others have ended. One loop at a time: not for several callers at once.
    */
    void run (int count, const Body& body);

    ParallelFor (const ParallelFor&) = delete;
    ParallelFor& operator= (const ParallelFor&) = delete;

private:
    void help (int thread);
    void work (int thread) noexcept;

    // The loop in progress; written before generation moves on, read after.
    const Body* body = nullptr;
    int count = 0;
    std::atomic<int> next { 0 };
    std::atomic<bool> failed { false };
    std::exception_ptr failure;

    std::atomic<unsigned> generation { 0 };
    std::atomic<int> busyHelpers { 0 };
    std::atomic<bool> stopping { false };
    std::vector<std::jthread> helpers;
};
