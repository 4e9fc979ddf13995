/*
 * Cross-checks the packaging data in the source folder: the metainfo's version and date against
 * versionString and CHANGELOG.md, and its id and launchable against the desktop entry. Each test
 * parses the XML anew, so none depends on another.
 */
#include "Version.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
const juce::File sourceFolder (TARVOX_SOURCE_DIR);

/** The newest release of the change log: "## [0.2.1] - 2026-12-21" gives { "0.2.1", "2026-12-21" }. */
std::pair<juce::String, juce::String> findNewestLoggedRelease()
{
    // The first heading other than Unreleased counts as the newest, so the log has to run from new
    // to old. Without one, both strings are empty.
    for (const auto& line : juce::StringArray::fromLines (sourceFolder.getChildFile ("CHANGELOG.md").loadFileAsString()))
        if (line.startsWith ("## [") && ! line.startsWith ("## [Unreleased]"))
            return { line.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false),
                     line.fromFirstOccurrenceOf ("] - ", false, false).trim() };

    return {};
}
} // namespace

TEST (MetainfoTest, ItsNewestReleaseIsTheProgramsVersionWithTheChangeLogsDate)
{
    const auto metainfo = juce::parseXML (sourceFolder.getChildFile ("resources/org.tarvox.Tarvox.metainfo.xml"));
    ASSERT_NE (metainfo, nullptr);
    const auto* releases = metainfo->getChildByName ("releases");
    ASSERT_NE (releases, nullptr);
    // getChildByName returns the first match, so the newest release has to stand first under
    // releases.
    const auto* newest = releases->getChildByName ("release");
    ASSERT_NE (newest, nullptr);

    const auto [loggedVersion, loggedDate] = findNewestLoggedRelease();
    // The program's version is the fixed point that the log and the metainfo are each compared
    // with; the dates are compared with each other.
    EXPECT_EQ (loggedVersion, juce::String (versionString));
    EXPECT_EQ (newest->getStringAttribute ("version"), juce::String (versionString));
    EXPECT_EQ (newest->getStringAttribute ("date"), loggedDate);
}

TEST (MetainfoTest, LaunchesTheDesktopEntryThatInstallsBesideIt)
{
    const auto metainfo = juce::parseXML (sourceFolder.getChildFile ("resources/org.tarvox.Tarvox.metainfo.xml"));
    ASSERT_NE (metainfo, nullptr);
    const auto* launchable = metainfo->getChildByName ("launchable");
    ASSERT_NE (launchable, nullptr);

    EXPECT_TRUE (sourceFolder.getChildFile ("resources").getChildFile (launchable->getAllSubText().trim()).existsAsFile());
}

// Everything is derived from the id: org.tarvox.Tarvox, for example, requires the launchable
// org.tarvox.Tarvox.desktop and, in that file, the line Icon=org.tarvox.Tarvox.
TEST (MetainfoTest, NamesItsDeveloperAndGivesTheDesktopEntryAndTheIconItsId)
{
    const auto metainfo = juce::parseXML (sourceFolder.getChildFile ("resources/org.tarvox.Tarvox.metainfo.xml"));
    ASSERT_NE (metainfo, nullptr);
    const auto id = metainfo->getChildByName ("id")->getAllSubText().trim();
    EXPECT_EQ (metainfo->getChildByName ("launchable")->getAllSubText().trim(), id + ".desktop");

    const auto* developer = metainfo->getChildByName ("developer");
    ASSERT_NE (developer, nullptr);
    EXPECT_TRUE (developer->getStringAttribute ("id").isNotEmpty());
    EXPECT_TRUE (developer->getChildByName ("name") != nullptr && developer->getChildByName ("name")->getAllSubText().isNotEmpty());

    const auto entry = juce::StringArray::fromLines (sourceFolder.getChildFile ("resources/" + id + ".desktop").loadFileAsString());
    // Compares whole lines, so a longer icon name does not pass. A missing desktop file gives no
    // such line and fails too.
    EXPECT_TRUE (entry.contains ("Icon=" + id)) << entry.joinIntoString ("\n");
}
