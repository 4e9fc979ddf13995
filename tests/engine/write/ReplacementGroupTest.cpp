/*
 * Puts three prepared WAV outputs in a group over files that already exist and then replaces those
 * files one at a time. Each call to next carries out one replacement and returns it, so the tests
 * can look at the folder between calls. A stop takes effect at the following call: files already
 * replaced stay replaced, and the rest keep their old text.
 */
#include "write/ReplacementGroup.h"
#include "TestFiles.h"

#include "write/WavWriter.h"

#include <gtest/gtest.h>

using namespace tarvox;

namespace
{
class ReplacementGroupTest : public TemporaryFolderTest
{
protected:
    /** A group of three outputs over previous files. */
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();

        for (int i = 0; i < 3; ++i)
        {
            const auto target = folder.getChildFile ("out" + juce::String (i) + ".wav");
            target.replaceWithText ("the previous take");
            // The job numbers start at 10 so that they cannot be mistaken for positions in the
            // group.
            group.add (static_cast<size_t> (10 + i), WavWriter::prepare (makeNoise (1, 100, i), { target, 44100.0, 16, 1.0 }));
        }
    }

    bool holdsPrevious (int i) const { return folder.getChildFile ("out" + juce::String (i) + ".wav").loadFileAsString() == "the previous take"; }

    ReplacementGroup group;
};
} // namespace

TEST_F (ReplacementGroupTest, GivesEachOutputInOrderOnceItHasReplacedItsTarget)
{
    std::stop_source stop;
    auto replacements = group.replaceTargets (stop.get_token());
    // The group is empty as soon as the replacements are made, before the first next.
    EXPECT_EQ (group.size(), 0u);

    for (int i = 0; i < 3; ++i)
    {
        const auto* replaced = replacements.next();
        ASSERT_NE (replaced, nullptr);
        EXPECT_EQ (replaced->job, static_cast<size_t> (10 + i));
        EXPECT_TRUE (replaced->output.reason.isEmpty()) << replaced->output.reason;
        EXPECT_FALSE (holdsPrevious (i));

        // The next target stays as it was until it is asked for.
        if (i < 2)
        {
            EXPECT_TRUE (holdsPrevious (i + 1));
        }
    }

    // next returns null both at the end and after a stop; isComplete tells the two apart.
    EXPECT_EQ (replacements.next(), nullptr);
    EXPECT_TRUE (replacements.isComplete());
}

TEST_F (ReplacementGroupTest, AStopBetweenTwoOutputsLeavesTheLaterTargetsAsTheyWere)
{
    std::stop_source stop;

    {
        // The inner scope destroys the replacements before the folder is listed, so the outputs
        // that were never put in place are gone by then.
        auto replacements = group.replaceTargets (stop.get_token());
        ASSERT_NE (replacements.next(), nullptr);
        stop.request_stop();
        EXPECT_EQ (replacements.next(), nullptr);
        EXPECT_FALSE (replacements.isComplete());
    }

    EXPECT_FALSE (holdsPrevious (0));
    EXPECT_TRUE (holdsPrevious (1));
    EXPECT_TRUE (holdsPrevious (2));
    EXPECT_EQ (listFileNames (folder), juce::StringArray ({ "out0.wav", "out1.wav", "out2.wav" })) << "the dropped outputs leave nothing behind";
}

TEST_F (ReplacementGroupTest, AStoppedBatchReplacesNoTarget)
{
    std::stop_source stop;
    stop.request_stop();

    {
        auto replacements = group.replaceTargets (stop.get_token());
        EXPECT_EQ (replacements.next(), nullptr);
        EXPECT_FALSE (replacements.isComplete());
    }

    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (holdsPrevious (i)) << i;
}
