/*
 * Checks that a multiple file selection survives being joined and split on colons, and that the
 * chooser's filter matches the right names. The tests create files with awkward names, damage the
 * list with a copy of the framework's splitting, and expect rejoinPicked to restore the original
 * list in its order.
 */
#include "ChooserFiles.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fnmatch.h>

using namespace tarvox;

namespace
{
/** What the framework makes of the Linux dialog's answer for several files: the paths joined
    with ":", split again on ":" outside double quotes.
*/
juce::Array<juce::File> splitAsTheFrameworkDoes (const juce::Array<juce::File>& picked)
{
    juce::StringArray paths;
    for (const auto& file : picked)
        paths.add (file.getFullPathName());

    juce::StringArray tokens;
    // A colon in a name cuts its path in two, and a double quote hides the colons after it until
    // the next quote, so neighbouring paths can stay glued together.
    tokens.addTokens (paths.joinIntoString (":"), ":", "\"");

    juce::Array<juce::File> results;
    // An absolute token stands for itself, but the tail of a cut name is relative and lands in the
    // working directory: "mix:2.wav" yields a path ending in "mix" and a stray "2.wav".
    for (const auto& token : tokens)
        results.add (juce::File::getCurrentWorkingDirectory().getChildFile (token));
    return results;
}

class ChooserFilesTest : public TemporaryFolderTest
{
protected:
    // Creates the files on disk as well as naming them, in the order given. The comparison later
    // depends on that order.
    juce::Array<juce::File> make (std::initializer_list<const char*> names)
    {
        juce::Array<juce::File> files;
        for (auto* name : names)
        {
            files.add (folder.getChildFile (name));
            EXPECT_TRUE (files.getLast().create().wasOk()) << name;
        }
        return files;
    }
};
} // namespace

TEST_F (ChooserFilesTest, GivesBackEveryPickedFileWholeWhateverItsNameHolds)
{
    // Colons can sit in a folder's name too, so a cut may fall before the last path separator.
    ASSERT_TRUE (folder.getChildFile ("take:1").createDirectory().wasOk());
    const std::vector<juce::Array<juce::File>> picks {
        make ({ "a.wav", "b.wav" }),
        make ({ "mix:2.wav", "plain.wav", "x::y.wav" }),
        make ({ "say \"hi.wav", "c.wav", "d\".wav", "e.wav" }),
        make ({ "quote\"and:colon.wav", "take:1/inner.wav", "tail:.wav" }),
        make ({ "one \"only.wav" }),
    };

    for (const auto& picked : picks)
    {
        SCOPED_TRACE (picked.getFirst().getFileName());
        const auto results = splitAsTheFrameworkDoes (picked);
        EXPECT_EQ (ChooserFiles::rejoinPicked (results), picked);
    }
}

TEST_F (ChooserFilesTest, LeavesResultsAloneThatAreWholeOrCannotBeMadeWhole)
{
    const auto picked = make ({ "a.wav", "b.wav" });
    EXPECT_EQ (ChooserFiles::rejoinPicked (picked), picked);
    EXPECT_TRUE (ChooserFiles::rejoinPicked ({}).isEmpty());

    // Neither file was created, so there is nothing on disk to match the paths against, and they
    // must come back unchanged.
    const juce::Array<juce::File> gone { folder.getChildFile ("gone"), folder.getChildFile ("also gone.wav") };
    EXPECT_EQ (ChooserFiles::rejoinPicked (gone), gone) << "the list takes them; the batch reports them";
}

TEST (ChooserFilesPatternTest, MatchesWavInAnyLetterCaseAndNothingElse)
{
    const auto pattern = ChooserFiles::wavPattern();

    if (! juce::FileChooser::isPlatformDialogAvailable())
    {
        EXPECT_EQ (pattern, "*.wav") << "the framework's own browser ignores the letter case";
        return;
    }

    // With no flags fnmatch is case-sensitive, so the pattern itself has to cover both cases of
    // each letter.
    for (const auto* name : { "a.wav", "ZOOM0001.WAV", "Take 1.Wav", "x.wAV" })
        EXPECT_EQ (fnmatch (pattern.toRawUTF8(), name, 0), 0) << name;

    // Compared with FNM_NOMATCH rather than with any nonzero value, since fnmatch may also return
    // nonzero for an error.
    for (const auto* name : { "a.wave", "a.aiff", "wav", "a.wav.txt" })
        EXPECT_EQ (fnmatch (pattern.toRawUTF8(), name, 0), FNM_NOMATCH) << name;
}
