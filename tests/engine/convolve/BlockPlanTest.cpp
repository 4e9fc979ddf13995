/*
 * Pins the FFT size chosen for a convolution and the working memory derived from such a size. The
 * size is bounded from both sides over extreme length pairs, and the memory is compared between
 * one thread and four.
 */
#include "convolve/BlockPlan.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace tarvox;

TEST (BlockPlanTest, ChoosesBlocksThatHoldTheIrAndNeverMoreThanTheWholeResult)
{
    struct Case
    {
        juce::int64 sourceLength;
        int irLength;
    };
    // The last case needs exactly 2^30 samples, (2^30 - 5) + 6 - 1, the most that order 30 can
    // hold.
    for (const auto& c : { Case { 1, 1 }, Case { 44100 * 600, 1024 }, Case { 48000 * 600, 240000 }, Case { 1, 1 << 29 }, Case { (1 << 30) - 5, 6 } })
    {
        const auto order = BlockPlan::chooseFftOrder (c.sourceLength, c.irLength);
        const auto size = juce::int64 { 1 } << order;
        EXPECT_GE (size, c.irLength) << c.sourceLength << " with " << c.irLength;
        EXPECT_LE (order, 30);
        EXPECT_LT (size / 2, std::max<juce::int64> (64, c.sourceLength + c.irLength - 1)) << "no transform beyond the whole result";
    }
    EXPECT_LE (BlockPlan::chooseFftOrder (48000 * 600, 240000), 22) << "a long file is cut into blocks";
}

TEST (BlockPlanTest, CountsTheWorkingMemoryOfEveryThread)
{
    const auto one = BlockPlan::workingBytes (20, 2, 240000, 1);
    const auto four = BlockPlan::workingBytes (20, 2, 240000, 4);
    // Each extra thread accounts for at least 2 * 2^20 floats, or 8 MiB.
    EXPECT_GE (four - one, 3 * (juce::int64 { 2 } << 20) * static_cast<juce::int64> (sizeof (float))) << "a result and a spectrum per extra thread";
    EXPECT_EQ (BlockPlan::workingBytes (20, 2, 240000), one);
}
