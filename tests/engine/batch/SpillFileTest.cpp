#include "batch/SpillFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace tarvox;

namespace
{
class SpillFileTest : public TemporaryFolderTest
{
};
} // namespace

TEST_F (SpillFileTest, KeepsHundredsOfResultsUnnamedWhileTheOpenFileLimitHasRoom)
{
    constexpr int count = 300;
    rlimit files {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &files), 0);
    if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < count + 600)
        GTEST_SKIP() << "this process may open only " << files.rlim_cur << " files";

    const auto output = folder.getChildFile ("conv_take.wav");
    const float samples[] = { 0.5f, -0.25f };
    std::vector<std::unique_ptr<SpillFile>> spills;

    for (int i = 0; i < count; ++i)
    {
        spills.push_back (SpillFile::create (output));
        ASSERT_NE (spills.back(), nullptr) << "spill file " << i;
        ASSERT_TRUE (spills.back()->append (samples, 2));
        ASSERT_TRUE (spills.back()->finish());

        if (i == 0 && listFileNames (folder).size() > 0)
            GTEST_SKIP() << "this file system cannot keep files unnamed";
    }

    const auto named = listFileNames (folder);
    EXPECT_EQ (named.size(), 0) << "spill files with names a killed batch would leave behind: " << named.joinIntoString (", ");

    juce::AudioBuffer<float> back;
    ASSERT_TRUE (spills.back()->readInto (back, 1, 2));
    EXPECT_EQ (back.getSample (0, 1), -0.25f);
}
