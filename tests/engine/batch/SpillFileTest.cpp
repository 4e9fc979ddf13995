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
        spills.push_back (SpillFile::create (output, sizeof (samples)));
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

TEST_F (SpillFileTest, ResultsBeyondTheOpenFileLimitShareAnUnnamedFileEachInItsOwnRange)
{
    // A limit that leaves room for a few hundred files of their own; twice as many results.
    rlimit files {};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &files), 0);
    const auto previous = files;
    files.rlim_cur = 700;
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < files.rlim_cur)
        GTEST_SKIP() << "this process may open only " << files.rlim_max << " files";
    ASSERT_EQ (setrlimit (RLIMIT_NOFILE, &files), 0);
    const struct Restore
    {
        rlimit limit;
        ~Restore() { setrlimit (RLIMIT_NOFILE, &limit); }
    } restore { previous };
    const auto count = 2 * SpillFile::maxOpenAtOnce();

    const auto output = folder.getChildFile ("conv_take.wav");
    std::vector<std::unique_ptr<SpillFile>> spills;

    for (int i = 0; i < count; ++i)
    {
        // Each result holds numbers of its own.
        const float samples[] = { static_cast<float> (i), 0.5f, -static_cast<float> (i) };
        spills.push_back (SpillFile::create (output, sizeof (samples)));
        ASSERT_NE (spills.back(), nullptr) << "spill file " << i;
        EXPECT_TRUE (spills.back()->append (samples, 3));
        EXPECT_TRUE (spills.back()->finish());
        if (i == 0 && listFileNames (folder).size() > 0)
            GTEST_SKIP() << "this file system cannot keep files unnamed";
    }

    EXPECT_EQ (listFileNames (folder).size(), 0) << "spill files with names a killed batch would leave behind";
    const float extra = 1.0f;
    EXPECT_FALSE (spills.back()->append (&extra, 1)) << "a shared range takes no more than it was given";

    for (size_t i = 0; i + 1 < spills.size(); ++i)
    {
        juce::AudioBuffer<float> back;
        ASSERT_TRUE (spills[i]->readInto (back, 1, 3)) << "result " << i;
        EXPECT_EQ (back.getSample (0, 0), static_cast<float> (i)) << "result " << i;
        EXPECT_EQ (back.getSample (0, 2), -static_cast<float> (i)) << "result " << i;
    }
}
