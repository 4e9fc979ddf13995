#include "engine/detail/ParallelFor.h"

#include <gtest/gtest.h>

#include <stdexcept>

class ParallelForTest : public ::testing::TestWithParam<int>
{
};

TEST_P (ParallelForTest, RunsEveryIterationOnceOnOneOfItsThreads)
{
    ParallelFor threads (GetParam());
    ASSERT_EQ (threads.getNumThreads(), GetParam());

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
    EXPECT_EQ (ran, 4);
}

INSTANTIATE_TEST_SUITE_P (Threads, ParallelForTest, ::testing::Values (1, 2, 3, 8), [] (const auto& testInfo) { return std::to_string (testInfo.param) + "_threads"; });
