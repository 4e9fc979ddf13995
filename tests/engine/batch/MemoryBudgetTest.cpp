/*
 * Checks the memory plan made for each source: whether its result is held or spilled, the shape
 * its samples are read into, its peak and whether that fits the physical memory. A plan reserves
 * nothing by itself; a held result counts against later plans once it is passed to hold, so the
 * tests plan and hold in turn.
 */
#include "batch/MemoryBudget.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarvox;

namespace
{
constexpr juce::int64 unlimited = std::numeric_limits<juce::int64>::max();
constexpr int irChannels = 2, irLength = 1000;

/** A stereo source of 10 000 frames: its result has 2 × 10 999 samples. */
constexpr int sourceChannels = 2;
constexpr juce::int64 sourceFrames = 10000;
// Two channels of 10000 + 1000 - 1 frames at 4 bytes a sample, 87 992 bytes in all.
constexpr juce::int64 oneResult = 2 * 10999 * 4;

SourcePlan planOne (MemoryBudget& budget)
{
    return budget.plan (sourceChannels, sourceFrames, irChannels, irLength);
}
} // namespace

TEST (MemoryBudgetTest, HoldsResultsWhileTheyFitTheBudgetAndSpillTheRest)
{
    // Room for exactly two results, 175 984 bytes; a third would bring the total to 263 976.
    MemoryBudget budget ({ 2 * oneResult, unlimited });
    std::vector<bool> held;

    for (int i = 0; i < 4; ++i)
    {
        const auto plan = planOne (budget);
        EXPECT_EQ (plan.resultBytes, oneResult);
        held.push_back (plan.resultHeld);
        if (plan.resultHeld)
            budget.hold (plan);
    }

    EXPECT_EQ (held, (std::vector<bool> { true, true, false, false }));
}

TEST (MemoryBudgetTest, ASpilledResultNeedsOnlyItsSourceAndAHeldOneCountsForLaterSources)
{
    MemoryBudget budget ({ oneResult, unlimited });
    const auto first = planOne (budget);
    ASSERT_TRUE (first.resultHeld);
    EXPECT_EQ (first.storage.numChannels, 2);
    EXPECT_EQ (first.storage.numSamples, 10999) << "read into the result's shape, to be replaced in place";

    budget.hold (first);
    const auto second = planOne (budget);
    ASSERT_FALSE (second.resultHeld);
    EXPECT_EQ (second.storage.numChannels, sourceChannels);
    EXPECT_EQ (second.storage.numSamples, sourceFrames);
    // The difference is 2 × 10 000 × 4 = 80 000 bytes.
    EXPECT_EQ (second.peakBytes - first.peakBytes, sourceChannels * sourceFrames * 4)
        << "the held result instead of the result's room, and the source's samples beside it";
}

TEST (MemoryBudgetTest, AWorkThatWouldNotFitThePhysicalMemoryIsRefused)
{
    // An unlimited plan first tells the peak, which then serves as the physical limit: exactly
    // that much fits, and one byte less does not.
    const auto peak = MemoryBudget ({ unlimited, unlimited }).plan (1, sourceFrames, irChannels, irLength).peakBytes;

    for (const auto& [physical, fits] : { std::pair { peak, true }, std::pair { peak - 1, false } })
    {
        MemoryBudget budget ({ unlimited, physical });
        EXPECT_EQ (budget.plan (1, sourceFrames, irChannels, irLength).fits, fits) << physical;
    }
}

TEST (MemoryBudgetTest, TheMachinesBudgetIsHalfItsMemory)
{
    const auto limits = MemoryLimits::ofThisMachine();

    EXPECT_GT (limits.physicalBytes, 0);
    EXPECT_EQ (limits.budgetBytes, limits.physicalBytes / 2);
}
