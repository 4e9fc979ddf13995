/*
 * Drives spill files through their life on disk: create, then append or writeAt, then finish, then
 * readInto or readSamples, and checks that the samples come back unchanged. A directory listing
 * shows whether a spill has a name: an empty folder while spills are open means that they are
 * unnamed. Where the file system cannot do that, the tests that count files skip themselves. The
 * rest covers spills sharing one file near the open-file limit, striping over several files, and
 * the error code a failed creation gives.
 */
#include "batch/SpillFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace tarvox;

namespace
{
class SpillFileTest : public TemporaryFolderTest
{
};
} // namespace

TEST_F (SpillFileTest, KeepsHundredsOfResultsUnnamedWhileTheOpenFileLimitHasRoom)
{
    // 300 spills plus 600 descriptors to spare: a soft limit below 900 skips the test, as running
    // short there would say nothing about naming.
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

        // The first spill is enough to tell: if it shows up in the listing, the other 299 would
        // too.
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
    // Copied before rlim_cur is changed, as this is what Restore puts back.
    const auto previous = files;
    files.rlim_cur = 700;
    // The soft limit cannot be set above the hard one, so a hard limit under 700 would make
    // setrlimit fail.
    if (files.rlim_max != RLIM_INFINITY && files.rlim_max < files.rlim_cur)
        GTEST_SKIP() << "this process may open only " << files.rlim_max << " files";
    ASSERT_EQ (setrlimit (RLIMIT_NOFILE, &files), 0);
    // The limit holds for the whole process, so it is put back by a destructor, which also runs
    // when an ASSERT or a skip leaves the test early. Declared before the spills, it is destroyed
    // after they are.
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
    // The last result was given 12 bytes and has written its 3 floats, so even one more float must
    // be refused.
    const float extra = 1.0f;
    EXPECT_FALSE (spills.back()->append (&extra, 1)) << "a shared range takes no more than it was given";

    // Leaves out the last result, on which the refused append was tried. Whole numbers of this
    // size are exact as floats, so a neighbour's value read by mistake cannot pass as equal.
    for (size_t i = 0; i + 1 < spills.size(); ++i)
    {
        juce::AudioBuffer<float> back;
        ASSERT_TRUE (spills[i]->readInto (back, 1, 3)) << "result " << i;
        EXPECT_EQ (back.getSample (0, 0), static_cast<float> (i)) << "result " << i;
        EXPECT_EQ (back.getSample (0, 2), -static_cast<float> (i)) << "result " << i;
    }
}

TEST_F (SpillFileTest, AResultWrittenByManyThreadsAtOnceLiesInSeveralFilesAndReadsBackWhole)
{
    // Two channels of a length that no stripe divides, written in blocks of another.
    constexpr int numThreads = 6, length = 700'001, block = 65'537;
    // Starts from a 64-bit 2 so that the product is 64-bit throughout: 2 * 700,001 * 4 = 5,600,008
    // bytes.
    const auto numBytes = juce::int64 { 2 } * length * static_cast<juce::int64> (sizeof (float));
    const auto spill = SpillFile::createStriped (folder.getChildFile ("conv_take.wav"), numBytes, numThreads);
    ASSERT_NE (spill, nullptr);

    if (listFileNames (folder).size() > 0)
        GTEST_SKIP() << "this file system cannot keep files unnamed";

    EXPECT_GT (countUnnamedFilesOpenIn (folder, getpid()), 1) << "the writers share one file";

    // Each value is exact as a float, so equality can be asked for. A block put in its neighbour's
    // place is noticed, since 65,537 leaves a remainder of 5,699 when divided by 9,973.
    const auto sampleAt = [] (juce::int64 index) { return static_cast<float> (index % 9973) - 0.5f; };
    std::vector<std::thread> writers;

    for (int t = 0; t < numThreads; ++t)
        writers.emplace_back ([&, t] {
            std::vector<float> samples (block);
            // Thread t takes every sixth block from block t on: thread 0 starts at 0, 393,222,
            // 786,444 and 1,179,666. No two threads write the same sample, and block 10 runs
            // across the end of the first channel at 700,001.
            for (juce::int64 start = juce::int64 { t } * block; start < 2 * length; start += numThreads * block)
            {
                // The last block is short: block 21 starts at 1,376,277 and has 23,725 samples
                // left.
                const auto count = static_cast<int> (std::min<juce::int64> (block, 2 * length - start));
                for (int i = 0; i < count; ++i)
                    samples[static_cast<size_t> (i)] = sampleAt (start + i);
                EXPECT_TRUE (spill->writeAt (samples.data(), count, start));
            }
        });

    // Every writer must be done before finish is called on the spill they share.
    for (auto& writer : writers)
        writer.join();

    ASSERT_TRUE (spill->finish());

    juce::AudioBuffer<float> whole;
    ASSERT_TRUE (spill->readInto (whole, 2, length));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < length; i += 997)
            ASSERT_EQ (whole.getSample (c, i), sampleAt (juce::int64 { c } * length + i)) << "channel " << c << ", sample " << i;

    // A range across the stripes, as the write phase fetches it.
    std::vector<float> range (300'000);
    // Takes the last 123 samples of the first channel and the first 299,877 of the second, which
    // follows it directly.
    ASSERT_TRUE (spill->readSamples (range.data(), static_cast<int> (range.size()), length - 123));
    for (size_t i = 0; i < range.size(); ++i)
        ASSERT_EQ (range[i], sampleAt (length - 123 + static_cast<juce::int64> (i))) << "sample " << i;
}

TEST_F (SpillFileTest, OneThatCannotBeCreatedGivesTheSystemsReason)
{
    // The folder "gone" is never made, so the system refuses to create a file in it with ENOENT.
    const auto output = folder.getChildFile ("gone/conv_take.wav");
    int error = 0;
    EXPECT_EQ (SpillFile::create (output, 8, &error), nullptr);
    EXPECT_EQ (error, ENOENT);

    // Cleared so that the striped variant cannot pass on the code left by the call before.
    error = 0;
    EXPECT_EQ (SpillFile::createStriped (output, 64 << 20, 4, &error), nullptr);
    EXPECT_EQ (error, ENOENT);

    // One that was created and written has no failure to tell.
    const float samples[] = { 0.5f, -0.25f };
    const auto spill = SpillFile::create (folder.getChildFile ("conv_take.wav"), sizeof (samples));
    ASSERT_NE (spill, nullptr);
    ASSERT_TRUE (spill->append (samples, 2) && spill->finish());
    EXPECT_EQ (spill->cause(), 0);
}
