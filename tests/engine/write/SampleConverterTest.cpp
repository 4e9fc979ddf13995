/*
 * Runs one NaN sample through SampleConverter at each bit depth, with and without dither at 16 and
 * 24 bits, and checks the int that comes out.
 */
#include "write/SampleConverter.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

using namespace tarvox;

TEST (SampleConverterTest, SendsNaNToTheBottomOfTheScaleOnEveryRoad)
{
    const Dither dither (Dither::defaultSeed, 0);
    const float samples[] = { std::numeric_limits<float>::quiet_NaN() };
    constexpr auto bottom = std::numeric_limits<int>::min();

    struct Case
    {
        int bits;
        const Dither* dither;
        int expected;
    };

    // At 32 bits the int carries a float's bit pattern, so the bottom there is the largest
    // negative float, not the lowest integer.
    for (const auto& c : { Case { 16, nullptr, bottom },
                           Case { 24, nullptr, bottom },
                           Case { 16, &dither, bottom },
                           Case { 24, &dither, bottom },
                           Case { 32, nullptr, std::bit_cast<int> (-std::numeric_limits<float>::max()) } })
    {
        int converted = 0;
        SampleConverter (c.bits, 1.0, c.dither).convert (samples, 1, 0, 0, &converted);
        EXPECT_EQ (converted, c.expected) << c.bits << " bits" << (c.dither != nullptr ? ", dithered" : "");
    }
}
