/*
 * Checks where the runtime log is opened and how much of an earlier log survives. HOME points into
 * a temporary folder while a test runs, so a log that falls back to the per-user folder lands
 * where the test can read it and goes away with that folder. The log tests write an earlier log,
 * open the logger, let it go and then read the file back. The other tests check how the state
 * folder is chosen and how an installed program is recognised.
 */
#include "RuntimeLog.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
class RuntimeLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name; the folder itself has to be created.
        folder = juce::File::createTempFile ("tarvox-log");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        const char* home = std::getenv ("HOME");
        // Copied into a string, because the setenv below may invalidate the pointer from getenv.
        previousHome = home != nullptr ? home : "";
        // The per-user log folder lies under the home folder; point it at ours.
        setenv ("HOME", folder.getChildFile ("home").getFullPathName().toRawUTF8(), 1);
    }

    void TearDown() override
    {
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    juce::File folder;
    juce::String previousHome;
};
} // namespace

TEST_F (RuntimeLogTest, StartsAFreshLogBesideTheExecutable)
{
    const auto log = folder.getChildFile ("tarvox_runtime.log");
    ASSERT_TRUE (log.replaceWithText ("the previous run\n"));

    auto logger = openRuntimeLog (folder, true);
    ASSERT_NE (logger, nullptr);
    logger->logMessage ("an assertion line");
    logger = nullptr;

    const auto text = log.loadFileAsString();
    EXPECT_TRUE (text.contains ("Tarvox Runtime Log"));
    EXPECT_TRUE (text.contains ("an assertion line"));
    EXPECT_FALSE (text.contains ("the previous run"));
    EXPECT_FALSE (folder.getChildFile ("home").exists()) << "no fallback log";
}

TEST_F (RuntimeLogTest, FallsBackToThePerUserFolderAndKeepsItsRecentPart)
{
    const auto log = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Tarvox/tarvox_runtime.log");
    // Stops the test before it writes anything if the per-user folder does not follow the changed
    // HOME; otherwise the next lines would overwrite a real user's log.
    ASSERT_TRUE (log.getFullPathName().startsWith (folder.getFullPathName()));
    ASSERT_TRUE (log.getParentDirectory().createDirectory().wasOk());
    // 11 + 204800 + 10 = 204821 bytes, well over the 131584 allowed below, so the first line has
    // to be cut while the last one stays.
    ASSERT_TRUE (log.replaceWithText ("oldest run\n" + juce::String::repeatedString ("x", 200 * 1024) + "\nlast run\n"));

    auto logger = openRuntimeLog (folder.getChildFile ("read-only"), false);
    ASSERT_NE (logger, nullptr);
    EXPECT_EQ (logger->getLogFile(), log);
    logger = nullptr;

    const auto text = log.loadFileAsString();
    EXPECT_FALSE (text.contains ("oldest run"));
    EXPECT_TRUE (text.contains ("last run"));
    EXPECT_TRUE (text.contains ("Tarvox Runtime Log"));
    EXPECT_LT (log.getSize(), 128 * 1024 + 512);
    EXPECT_FALSE (folder.getChildFile ("read-only/tarvox_runtime.log").exists());
}

TEST_F (RuntimeLogTest, AnInstalledProgramLogsToItsStateFolderAndKeepsItsRecentPart)
{
    const auto state = folder.getChildFile ("state/tarvox");
    const auto log = state.getChildFile ("tarvox_runtime.log");
    // create() also makes the missing parent folders, which replaceWithText then relies on.
    ASSERT_TRUE (log.create().wasOk());
    ASSERT_TRUE (log.replaceWithText ("oldest run\n" + juce::String::repeatedString ("x", 200 * 1024) + "\nlast run\n"));

    auto logger = openInstalledRuntimeLog (state);
    ASSERT_NE (logger, nullptr);
    EXPECT_EQ (logger->getLogFile(), log);
    logger = nullptr;

    const auto text = log.loadFileAsString();
    EXPECT_FALSE (text.contains ("oldest run"));
    EXPECT_TRUE (text.contains ("last run"));
    EXPECT_TRUE (text.contains ("Tarvox Runtime Log"));
}

TEST_F (RuntimeLogTest, TheStateFolderFollowsXdgStateHomeWhenItIsAnAbsolutePath)
{
    const juce::File home ("/home/someone");
    // A relative path is not used as a base: "relative/state" gives the same folder under home as
    // no setting.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "/var/state", "/var/state/tarvox" },
        { "", "/home/someone/.local/state/tarvox" },
        { "relative/state", "/home/someone/.local/state/tarvox" },
    };

    for (const auto& [xdgStateHome, expected] : cases)
        EXPECT_EQ (getStateLogFolder (xdgStateHome, home).getFullPathName(), expected) << xdgStateHome;
}

TEST_F (RuntimeLogTest, AProgramIsInstalledWhenItsPrefixHoldsItsMetainfo)
{
    const auto bin = folder.getChildFile ("prefix/bin");
    ASSERT_TRUE (bin.createDirectory().wasOk());
    EXPECT_FALSE (isInstalledProgram (bin)) << "a build folder has no metainfo beside it";

    // The same bin folder is asked about twice; only this file, found through the folder's parent,
    // changes the answer.
    ASSERT_TRUE (folder.getChildFile ("prefix/share/metainfo/org.tarvox.Tarvox.metainfo.xml").create().wasOk());
    EXPECT_TRUE (isInstalledProgram (bin));
}
