#include "plan/JobList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

using namespace tarvox;

namespace
{
std::string nameOf (int i)
{
    return "corpus/speaker" + std::to_string (i % 37) + "/utterance" + std::to_string (i) + ".wav";
}
} // namespace

TEST (JobListDrawTest, TheDrawOfWhetherASourceIsReverberatedKeepsToItsProbability)
{
    for (const auto probability : { 0.1, 0.5, 0.9 })
    {
        int reverberated = 0;

        for (int i = 0; i < 4000; ++i)
            reverberated += drawReverberated (7, nameOf (i), probability) ? 1 : 0;

        // Four standard deviations either side.
        EXPECT_NEAR (reverberated, 4000 * probability, 4.0 * std::sqrt (4000 * probability * (1.0 - probability))) << probability;
    }

    for (int i = 0; i < 200; ++i)
    {
        EXPECT_TRUE (drawReverberated (7, nameOf (i), 1.0));
        EXPECT_FALSE (drawReverberated (7, nameOf (i), 0.0));

        // One draw against every probability: a source reverberated at 0.3 is at 0.6 too.
        EXPECT_LE (drawReverberated (7, nameOf (i), 0.3), drawReverberated (7, nameOf (i), 0.6)) << nameOf (i);
    }
}

TEST (JobListDrawTest, TheDrawOfWhetherIsIndependentOfTheDrawOfWhichIr)
{
    // Each IR's sources are reverberated about as often as all of them.
    std::map<std::pair<size_t, bool>, int> counts;

    for (int i = 0; i < 4000; ++i)
        ++counts[{ drawIr (7, nameOf (i), 2), drawReverberated (7, nameOf (i), 0.5) }];

    ASSERT_EQ (counts.size(), 4u);
    for (const auto& [draw, count] : counts)
        EXPECT_NEAR (count, 1000, 4.0 * std::sqrt (1000 * 0.75)) << draw.first << (draw.second ? " wet" : " dry");

    // Another seed draws otherwise.
    int differ = 0;
    for (int i = 0; i < 200; ++i)
        differ += drawReverberated (7, nameOf (i), 0.5) != drawReverberated (8, nameOf (i), 0.5) ? 1 : 0;
    EXPECT_GT (differ, 50);
}
