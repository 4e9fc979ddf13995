/*
 * Runs loops on ParallelFor with several thread counts and counts what the iterations did. The
 * parameterised tests cover complete loops, loops in quick succession and failures; the plain ones
 * cover the order after a failure, a system that refuses threads, and workers that join each
 * other's loops. Counters touched by several threads at once are atomic or guarded by a mutex, so
 * a wrong count points to the loop and not to the test.
 */
#include "base/ParallelFor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvox;

class ParallelForTest : public ::testing::TestWithParam<int>
{
};

TEST_P (ParallelForTest, RunsEveryIterationOnceOnOneOfItsThreads)
{
    ParallelFor threads (GetParam());
    ASSERT_EQ (threads.getNumThreads(), GetParam());

    // 0 checks that an empty loop returns, and 1, 2 and 7 include loops with fewer iterations than
    // threads.
    for (const auto count : { 0, 1, 2, 7, 1000 })
    {
        std::vector<std::atomic<int>> runs (static_cast<size_t> (count));
        std::atomic<bool> threadInRange { true };

        threads.run (count, [&] (int index, int thread) {
            // Counting per index tells an iteration run twice from one left out, which a single
            // total could hide.
            runs[static_cast<size_t> (index)].fetch_add (1);
            if (thread < 0 || thread >= GetParam())
                threadInRange = false;
        });

        for (int i = 0; i < count; ++i)
            ASSERT_EQ (runs[static_cast<size_t> (i)].load(), 1) << "iteration " << i << " of " << count;
        EXPECT_TRUE (threadInRange);
    }
}

TEST_P (ParallelForTest, EndsEveryLoopBeforeTheNextOneStarts)
{
    ParallelFor threads (GetParam());
    std::vector<int> values (64, 0);

    // Each loop reads what the loop before it wrote; a helper still busy would be caught here.
    for (int loop = 0; loop < 2000; ++loop)
        threads.run (static_cast<int> (values.size()), [&] (int index, int) {
            // A failed ASSERT here leaves just this iteration's lambda, so the remaining
            // iterations and loops still run.
            ASSERT_EQ (values[static_cast<size_t> (index)], loop);
            // The plain int needs no atomic, because an index belongs to one iteration per loop
            // and loops must not overlap.
            ++values[static_cast<size_t> (index)];
        });
}

TEST_P (ParallelForTest, HandsTheFirstFailureToTheCallerAndRunsTheNextLoop)
{
    ParallelFor threads (GetParam());
    std::atomic<int> ran { 0 };

    EXPECT_THROW (threads.run (100,
                               [&] (int index, int) {
                                   ran.fetch_add (1);
                                   if (index == 3)
                                       throw std::runtime_error ("failed");
                               }),
                  std::runtime_error);

    // How many of the 100 iterations ran before the failure depends on timing, so the counter
    // starts afresh and the second loop alone is counted.
    ran = 0;
    threads.run (100, [&] (int, int) { ran.fetch_add (1); });
    EXPECT_EQ (ran.load(), 100);
}

TEST (ParallelForTest, StartsNoIterationOnceOneHasFailed)
{
    // One thread makes the order predictable: indices 0, 1, 2 and 3 run, the last one throws, and
    // the count stays at 4. That is also why a plain int will do.
    ParallelFor threads (1);
    int ran = 0;
    EXPECT_THROW (threads.run (100,
                               [&] (int index, int) {
                                   ++ran;
                                   if (index == 3)
                                       throw std::runtime_error ("failed");
                               }),
                  std::runtime_error);
    EXPECT_EQ (ran, 4);
}

TEST (ParallelForTest, WorksWithTheThreadsTheSystemGivesWhenItRefusesSome)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the sanitizers reserve address space of their own";
#endif
    // In a child whose address space leaves room for a few thread stacks only.
    const auto child = fork();
    ASSERT_GE (child, 0);

    if (child == 0)
    {
        rlim_t pages = 0;
        std::ifstream ("/proc/self/statm") >> pages;
        // The first number in statm is the process's total size in pages. Times the page size,
        // plus 24 MiB, it leaves far too little room for the stacks of 64 threads.
        const auto limit = pages * static_cast<rlim_t> (getpagesize()) + (24 << 20);
        const rlimit asLimit { limit, limit };
        setrlimit (RLIMIT_AS, &asLimit);

        ParallelFor threads (64);
        std::atomic<int> ran { 0 };
        threads.run (1000, [&] (int, int) { ran.fetch_add (1); });
        // _exit ends the child without running the parent's exit handlers or the rest of the test
        // program. The outcome travels in the exit status: 0 needs both fewer than 64 threads and
        // all 1000 iterations.
        _exit (threads.getNumThreads() < 64 && ran.load() == 1000 ? 0 : 1);
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status)) << "the child crashed";
    EXPECT_EQ (WEXITSTATUS (status), 0) << "too many threads, or iterations left out";
}

TEST (ParallelForTest, LetsWorkersWithNothingToDoJoinTheLoopsOfOthers)
{
    constexpr int numWorkers = 4;
    ParallelFor threads (numWorkers, ParallelFor::OwnThreads {});
    std::atomic<bool> finished { false };
    std::vector<std::jthread> idle;

    for (int worker = 2; worker < numWorkers; ++worker)
        idle.emplace_back ([&threads, &finished, worker] {
            const ParallelFor::Worker self (threads, worker);
            threads.helpUntil ([&finished] { return finished.load(); }, {});
        });

    // Two workers run loops of their own at once; each loop's first iteration waits until some
    // other worker has run one of its iterations, which only the idle ones can.
    std::mutex seenLock;
    // seen and joined are both written under seenLock.
    std::condition_variable seenChanged;
    std::set<int> seen[2];
    bool joined[2] = { false, false };
    std::vector<std::atomic<int>> runs (2 * 200);

    const auto loopOf = [&] (int owner) {
        const ParallelFor::Worker self (threads, owner);
        threads.run (200, [&, owner] (int index, int thread) {
            // Each owner has its own block of 200 counters: iteration 5 of owner 1 is counted at
            // 205.
            runs[static_cast<size_t> (owner * 200 + index)].fetch_add (1);
            std::unique_lock guard (seenLock);
            seen[owner].insert (thread);
            seenChanged.notify_all();

            // Waiting releases the lock, so other threads can record themselves meanwhile. The
            // limit of 20 seconds turns a loop nobody joins into a failed check instead of a hang.
            if (index == 0)
                joined[owner] = seenChanged.wait_for (guard, std::chrono::seconds (20), [&] { return seen[owner].size() > 1; });
        });
    };

    {
        // The loop of worker 1 gets a thread while worker 0 runs on this one; the end of the block
        // joins the thread, so both loops are over before the results are read.
        std::jthread second (loopOf, 1);
        loopOf (0);
    }

    // The flag must be set before the wake-up, and both must come before clear(), which joins the
    // idle threads and would otherwise wait for workers still in helpUntil.
    finished = true;
    threads.notify();
    idle.clear();

    for (int owner = 0; owner < 2; ++owner)
    {
        EXPECT_TRUE (joined[owner]) << "nobody joined the loop of worker " << owner;
        // 1 - owner is the other loop's owner: 1 for 0 and 0 for 1.
        EXPECT_FALSE (seen[owner].contains (1 - owner)) << "a worker busy with its own loop ran another's";
        for (const auto thread : seen[owner])
            EXPECT_TRUE (thread == owner || thread >= 2) << "iteration run as worker " << thread;
    }

    for (size_t i = 0; i < runs.size(); ++i)
        ASSERT_EQ (runs[i].load(), 1) << "iteration " << i;
}

INSTANTIATE_TEST_SUITE_P (Threads, ParallelForTest, ::testing::Values (1, 2, 3, 8), [] (const auto& testInfo) { return std::to_string (testInfo.param) + "_threads"; });
