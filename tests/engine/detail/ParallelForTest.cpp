/*
 * Runs counted loops through ParallelFor and checks what a caller relies on: one call per index,
 * thread numbers inside the pool, no overlap between consecutive loops, and an exception that
 * comes back to the caller and leaves the object usable. The parameterised tests repeat this on 1,
 * 2, 3 and 8 threads. Two plain tests cover what needs a fixed setting: the exact count on a
 * single thread, and a pool built under a tight memory limit in a forked child.
 */
#include "engine/detail/ParallelFor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

class ParallelForTest : public ::testing::TestWithParam<int>
{
};

TEST_P (ParallelForTest, RunsEveryIterationOnceOnOneOfItsThreads)
{
    ParallelFor threads (GetParam());
    ASSERT_EQ (threads.getNumThreads(), GetParam());

    // Zero must make no call at all, counts below the pool size leave some threads without an
    // iteration, and 7 does not divide evenly among 2, 3 or 8 threads.
    for (const auto count : { 0, 1, 2, 7, 1000 })
    {
        std::vector<std::atomic<int>> runs (static_cast<size_t> (count));
        std::atomic<bool> threadInRange { true };

        threads.run (count, [&] (int index, int thread) {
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
    // Plain ints are enough because an index belongs to one iteration per loop; handing them to
    // the next loop relies on run() returning after all its iterations have ended.
    std::vector<int> values (64, 0);

    // Each loop reads what the loop before it wrote; a helper still busy would be caught here.
    for (int loop = 0; loop < 2000; ++loop)
        threads.run (static_cast<int> (values.size()), [&] (int index, int) {
            ASSERT_EQ (values[static_cast<size_t> (index)], loop);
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

    ran = 0;
    threads.run (100, [&] (int, int) { ran.fetch_add (1); });
    EXPECT_EQ (ran.load(), 100);
}

TEST (ParallelForTest, StartsNoIterationOnceOneHasFailed)
{
    ParallelFor threads (1);
    int ran = 0;
    EXPECT_THROW (threads.run (100,
                               [&] (int index, int) {
                                   ++ran;
                                   if (index == 3)
                                       throw std::runtime_error ("failed");
                               }),
                  std::runtime_error);
    // On one thread the indices 0, 1, 2 and 3 run and 4 to 99 do not. With more threads,
    // iterations already under way could add to the count, so the pool size is fixed at 1.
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
        // The first number in statm is the mapped size in pages. Adding 24 MiB to it leaves no
        // room for 64 stacks of the usual 8 MiB.
        const auto limit = pages * static_cast<rlim_t> (getpagesize()) + (24 << 20);
        const rlimit asLimit { limit, limit };
        setrlimit (RLIMIT_AS, &asLimit);

        ParallelFor threads (64);
        std::atomic<int> ran { 0 };
        threads.run (1000, [&] (int, int) { ran.fetch_add (1); });
        // The verdict travels as the exit status, and _exit keeps the child from running the exit
        // handlers it inherited from the test program.
        _exit (threads.getNumThreads() < 64 && ran.load() == 1000 ? 0 : 1);
    }

    int status = 0;
    ASSERT_EQ (waitpid (child, &status, 0), child);
    ASSERT_TRUE (WIFEXITED (status)) << "the child crashed";
    EXPECT_EQ (WEXITSTATUS (status), 0) << "too many threads, or iterations left out";
}

INSTANTIATE_TEST_SUITE_P (Threads, ParallelForTest, ::testing::Values (1, 2, 3, 8), [] (const auto& testInfo) { return std::to_string (testInfo.param) + "_threads"; });
