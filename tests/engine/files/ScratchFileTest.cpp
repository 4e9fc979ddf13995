/*
 * Takes ScratchFile through its life, from create, writeAll and sync to replace and destruction,
 * once as a named file and once as an unnamed one, as the bool parameter says. After each step
 * that should clean up, the tests list the folder and count the unnamed files this process still
 * holds open, so a leftover of either kind is noticed. Where the file system has no unnamed files,
 * the unnamed runs that write something are skipped.
 */
#include "TestFiles.h"

#include "files/ScratchFile.h"

#include <fcntl.h>
#include <unistd.h>

using namespace tarvox;

namespace
{
class ScratchFileTest : public TemporaryFolderTest
    , public ::testing::WithParamInterface<bool>
{
protected:
    bool unnamed() const { return GetParam(); }

    // Gives null when the file is not of the kind asked for, so that a silent fallback to a named
    // file fails the caller's check instead of testing the wrong kind.
    std::unique_ptr<ScratchFile> create (ScratchFile::Purpose purpose = ScratchFile::Purpose::output)
    {
        auto file = ScratchFile::create (folder, purpose, unnamed());
        if (file != nullptr && file->isUnnamed() != unnamed())
            return nullptr;
        return file;
    }
};

bool fileSystemTakesUnnamedFiles (const juce::File& folder)
{
    // O_TMPFILE takes the folder itself as its path and makes a file without a name, so closing
    // the descriptor is all the cleanup the probe needs.
    const auto descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_TMPFILE | O_RDWR, 0600);
    if (descriptor < 0)
        return false;
    ::close (descriptor);
    return true;
}

} // namespace

TEST_P (ScratchFileTest, ReplacesATargetWhoseNameTakesAllTheFolderAllows)
{
    if (unnamed() && ! fileSystemTakesUnnamedFiles (folder))
        GTEST_SKIP() << "this file system has no unnamed files";

    // The second character takes three bytes in UTF-8. Linux file systems commonly limit names in
    // bytes, so 85 of them fill a limit of 255. A temporary name made by adding to the target's
    // name would not fit in either case.
    for (const auto& character : { juce::String ("a"), juce::String (juce::CharPointer_UTF8 ("\xe9\x9f\xb3")) })
    {
        const auto target = folder.getChildFile (longestFileName (folder, character));
        SCOPED_TRACE (target.getFileName());
        ASSERT_TRUE (writeTextInPlace (target, "the previous take"));

        auto file = create();
        ASSERT_NE (file, nullptr);
        ASSERT_TRUE (file->writeAll ("the new take", 12));
        ASSERT_TRUE (file->sync());
        ASSERT_TRUE (file->replace (target));
        file.reset();

        EXPECT_EQ (target.loadFileAsString(), "the new take");
        // The target is the one name left, so the scratch file's own name, if it had one, is gone.
        EXPECT_EQ (listFileNames (folder), juce::StringArray (target.getFileName()));
        EXPECT_EQ (countUnnamedFilesOpenIn (folder, getpid()), 0);
        target.deleteFile();
    }
}

TEST_P (ScratchFileTest, IsGoneWithItsObjectAndNamedOnlyUnderAShortNameOfItsOwn)
{
    if (unnamed() && ! fileSystemTakesUnnamedFiles (folder))
        GTEST_SKIP() << "this file system has no unnamed files";

    struct Case
    {
        ScratchFile::Purpose purpose;
        const char *start, *end;
        int length;
    };

    // The lengths leave six characters between start and end: 8 + 6 + 0 = 14 for an output file
    // and 13 + 6 + 4 = 23 for a spill file.
    for (const auto& [purpose, start, end, length] : { Case { ScratchFile::Purpose::output, ".tarvox-", "", 14 }, Case { ScratchFile::Purpose::spill, "tarvox-spill-", ".f32", 23 } })
    {
        auto file = create (purpose);
        ASSERT_NE (file, nullptr);
        ASSERT_TRUE (file->writeAll ("samples", 7));
        char back[7] {};
        // Reads from the given offset 0, although writing has just ended at byte 7.
        ASSERT_TRUE (file->readAt (back, sizeof (back), 0));
        EXPECT_EQ (std::string (back, sizeof (back)), "samples");

        const auto names = listFileNames (folder);
        if (unnamed())
        {
            EXPECT_TRUE (names.isEmpty()) << names.joinIntoString (", ");
            EXPECT_EQ (countUnnamedFilesOpenIn (folder, getpid()), 1);
        }
        else
        {
            ASSERT_EQ (names.size(), 1);
            EXPECT_TRUE (names[0].startsWith (start) && names[0].endsWith (end) && names[0].length() == length) << names[0];
            EXPECT_EQ (file->getName().getFileName(), names[0]);
        }

        file.reset();
        EXPECT_TRUE (listFileNames (folder).isEmpty());
        EXPECT_EQ (countUnnamedFilesOpenIn (folder, getpid()), 0);
    }
}

TEST_P (ScratchFileTest, AReplaceThatFailsLeavesTheTargetAndNothingElse)
{
    if (unnamed() && ! fileSystemTakesUnnamedFiles (folder))
        GTEST_SKIP() << "this file system has no unnamed files";

    // A folder where the file should go cannot be replaced by a file.
    const auto target = folder.getChildFile ("conv_a.wav");
    ASSERT_TRUE (target.createDirectory().wasOk());
    auto file = create();
    ASSERT_NE (file, nullptr);
    ASSERT_TRUE (file->writeAll ("the new take", 12));
    EXPECT_FALSE (file->replace (target));
    // Destroying the object after the failed replace must still remove the scratch file; the
    // folder listing below depends on it.
    file.reset();

    EXPECT_TRUE (target.isDirectory());
    EXPECT_EQ (listFileNames (folder), juce::StringArray ("conv_a.wav"));
}

TEST_P (ScratchFileTest, CannotBeCreatedWhereTheFolderIsMissing)
{
    // No check for unnamed files is needed here, because a missing folder has to fail for both
    // kinds.
    EXPECT_EQ (ScratchFile::create (folder.getChildFile ("gone"), ScratchFile::Purpose::output, unnamed()), nullptr);
    EXPECT_EQ (ScratchFile::create (folder.getChildFile ("gone"), ScratchFile::Purpose::spill, unnamed()), nullptr);
    EXPECT_TRUE (listFileNames (folder).isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Kinds, ScratchFileTest, ::testing::Bool(), [] (const auto& testInfo) { return testInfo.param ? "Unnamed" : "Named"; });
