/*
 * BitDepth::standard is checked against a table of bit counts: it rounds up to 8, 16, 24 or 32, so
 * -3 gives 8 and 64 gives 32.
 */
#include "base/BitDepth.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace tarvox;

TEST (BitDepthTest, RoundsUpToAWholeWidth)
{
    const std::vector<std::pair<int, int>> table { { -3, 8 }, { 0, 8 }, { 8, 8 }, { 9, 16 }, { 12, 16 }, { 16, 16 }, { 17, 24 }, { 20, 24 }, { 24, 24 }, { 25, 32 }, { 32, 32 }, { 64, 32 } };

    for (const auto& [bits, expected] : table)
        EXPECT_EQ (BitDepth::standard (bits), expected) << bits << " bits";
}
