/*
 * Calls MainComponent's file drag callbacks directly with paths and a point, then checks where the
 * files went, which group frame changed colour and which note is shown. The points are centres of
 * controls looked up in the live component, so the position alone picks the target. The files are
 * really created in a temporary folder, since telling a folder from a file needs something on
 * disk. Within one test the drops add up on the same component, and later expectations count on
 * the earlier ones.
 */
#include "GuiTestSupport.h"
#include "MainComponent.h"
#include "TestFiles.h"
#include "look/Palette.h"
#include "ui/MainComponentLayout.h"

#include <gtest/gtest.h>

namespace
{
// GoogleTest builds a new fixture for each test, so each one starts with its own component, an
// empty list and no paths chosen.
class FileDropRouterTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        // The folder is inherited, so the base class sets up before anything is created in it.
        TemporaryFolderTest::SetUp();
        // The files hold just the text "x", so the .wav ones are taken by their extension and not
        // by their contents; b.WAV covers upper case.
        for (auto name : { "a.wav", "b.WAV", "notes.txt", "hall.wav" })
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
        ASSERT_TRUE (folder.getChildFile ("renders").createDirectory().wasOk());
    }

    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    juce::Point<int> centreOf (const juce::String& description)
    {
        // The description must match a child, as the result is used at once. getBounds is relative
        // to the parent, which gives the coordinates the drag callbacks expect for a direct child
        // of the component.
        return findChild (component, description)->getBounds().getCentre();
    }

    juce::Colour outlineOf (const juce::String& group)
    {
        return findChild (component, group)->findColour (juce::GroupComponent::outlineColourId);
    }

    MainComponent component;
};
} // namespace

TEST_F (FileDropRouterTest, WavFilesDroppedOutsideTheTwoGroupsJoinTheList)
{
    const auto list = centreOf (MainComponentLayout::list);
    // b.WAV comes before a.wav to show that dropped files keep the order of the drop and are not
    // sorted by name.
    component.filesDropped ({ path ("b.WAV"), path ("notes.txt"), path ("a.wav") }, list.x, list.y);
    const auto prefix = centreOf (MainComponentLayout::prefixGroup);
    // The prefix group has no drop role of its own, so a file dropped there joins the list too,
    // even though a.wav is already in it.
    component.filesDropped ({ path ("a.wav") }, prefix.x, prefix.y);

    ASSERT_EQ (component.getSourceFiles().size(), 3u);
    EXPECT_EQ (component.getSourceFiles()[0].getFileName(), "b.WAV");
    EXPECT_EQ (component.getSourceFiles()[1].getFileName(), "a.wav");
    EXPECT_EQ (component.getSourceFiles()[2].getFileName(), "a.wav");
    EXPECT_EQ (component.getImpulseResponseFile(), juce::File());
}

TEST_F (FileDropRouterTest, AFolderDroppedOnTheListAddsTheWavFilesInsideInNameOrder)
{
    // File::create also makes missing parent folders, which is how renders/deeper comes about.
    for (auto name : { "renders/take10.wav", "renders/take2.WAV", "renders/cue.txt", "renders/deeper/take1.wav" })
        ASSERT_TRUE (folder.getChildFile (name).create().wasOk());

    const auto list = centreOf (MainComponentLayout::list);
    component.filesDropped ({ path ("a.wav"), path ("renders") }, list.x, list.y);

    juce::StringArray names;
    for (const auto& file : component.getSourceFiles())
        names.add (file.getFileName());
    // take2 precedes take10 because numbers in names compare by value; a plain character
    // comparison would swap them. The text file and the WAV file one level further down stay out.
    EXPECT_EQ (names, juce::StringArray ({ "a.wav", "take2.WAV", "take10.wav" }));
}

TEST_F (FileDropRouterTest, AFileOnTheIrGroupBecomesTheImpulseResponse)
{
    const auto ir = centreOf (MainComponentLayout::irGroup);
    component.filesDropped ({ path ("renders") }, ir.x, ir.y);
    EXPECT_EQ (component.getImpulseResponseFile(), juce::File()) << "a folder is no impulse response";

    // The first WAV file wins: the folder ahead of it is skipped, and a.wav behind it is dropped
    // without going to the list.
    component.filesDropped ({ path ("renders"), path ("hall.wav"), path ("a.wav") }, ir.x, ir.y);
    EXPECT_EQ (component.getImpulseResponseFile(), folder.getChildFile ("hall.wav"));
    // Labels are found by their text, so finding this one already proves that the bare file name
    // is shown; the tooltip holds the full path.
    EXPECT_EQ (findChild<juce::Label> (component, "label:hall.wav")->getTooltip(), path ("hall.wav"));
    EXPECT_TRUE (component.getSourceFiles().empty());
}

TEST_F (FileDropRouterTest, AFolderOnTheOutputGroupBecomesTheOutputFolder)
{
    const auto output = centreOf (MainComponentLayout::outputGroup);
    component.filesDropped ({ path ("a.wav") }, output.x, output.y);
    EXPECT_EQ (component.getOutputDirectory(), juce::File());

    // The file is passed over and the first folder is taken. Unlike the impulse response label,
    // this one shows the whole path.
    component.filesDropped ({ path ("a.wav"), path ("renders") }, output.x, output.y);
    EXPECT_EQ (component.getOutputDirectory(), folder.getChildFile ("renders"));
    EXPECT_EQ (findChild<juce::Label> (component, "label:" + path ("renders"))->getTooltip(), path ("renders"));
    EXPECT_TRUE (component.getSourceFiles().empty());
}

TEST_F (FileDropRouterTest, HighlightsTheFrameOfATargetThatWouldAcceptTheDrag)
{
    // Taken before any drag, this colour is the baseline for all three groups, so the test relies
    // on their frames sharing one normal colour.
    const auto normal = outlineOf (MainComponentLayout::irGroup);
    const auto ir = centreOf (MainComponentLayout::irGroup);
    const auto list = centreOf (MainComponentLayout::list);

    component.fileDragEnter ({ path ("hall.wav") }, ir.x, ir.y);
    EXPECT_EQ (outlineOf (MainComponentLayout::irGroup), Palette::accent);
    EXPECT_GT (Palette::accent.getPerceivedBrightness(), normal.getPerceivedBrightness() + 0.3f) << "it stands out from the frame it replaces";
    EXPECT_EQ (outlineOf (MainComponentLayout::sourceGroup), normal);

    // No exit is sent between the two positions, so the move itself has to clear the old target's
    // frame as well as light the new one.
    component.fileDragMove ({ path ("hall.wav") }, list.x, list.y);
    EXPECT_EQ (outlineOf (MainComponentLayout::irGroup), normal);
    EXPECT_NE (outlineOf (MainComponentLayout::sourceGroup), normal);

    component.fileDragMove ({ path ("notes.txt") }, list.x, list.y);
    EXPECT_EQ (outlineOf (MainComponentLayout::sourceGroup), normal) << "the list takes no text files";

    component.fileDragMove ({ path ("renders") }, ir.x, ir.y);
    EXPECT_EQ (outlineOf (MainComponentLayout::irGroup), normal) << "the IR takes no folder";

    const auto output = centreOf (MainComponentLayout::outputGroup);
    component.fileDragMove ({ path ("renders") }, output.x, output.y);
    EXPECT_NE (outlineOf (MainComponentLayout::outputGroup), normal);
    component.fileDragExit ({ path ("renders") });
    EXPECT_EQ (outlineOf (MainComponentLayout::outputGroup), normal);

    component.fileDragEnter ({ path ("a.wav") }, list.x, list.y);
    // No fileDragExit follows here, so the drop alone has to restore the frame.
    component.filesDropped ({ path ("a.wav") }, list.x, list.y);
    EXPECT_EQ (outlineOf (MainComponentLayout::sourceGroup), normal) << "back to normal after the drop";
}

TEST_F (FileDropRouterTest, WhatATargetDoesNotTakeIsNamedInANoteAndATextFileIsNoImpulseResponse)
{
    for (auto name : { "cover.jpg", "b.txt", "c.txt", "d.txt" })
        ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
    ASSERT_TRUE (folder.getChildFile ("empty").createDirectory().wasOk());
    const auto list = centreOf (MainComponentLayout::list);
    const auto ir = centreOf (MainComponentLayout::irGroup);
    const auto output = centreOf (MainComponentLayout::outputGroup);

    struct Case
    {
        juce::StringArray names;
        juce::Point<int> at;
        juce::String note;
    };

    // The cases run in order on one component. The wording depends on the number left out: one
    // gives "Not a WAV file", several give the plural, and six give three names "and 3 more". A
    // folder with no WAV file inside, as both empty and renders are here, counts as left out.
    for (const auto& [names, at, note] : { Case { { "a.wav" }, list, "" },
                                           Case { { "notes.txt", "a.wav" }, list, "Not a WAV file, left out: notes.txt" },
                                           Case { { "notes.txt", "cover.jpg", "empty", "b.txt", "c.txt", "d.txt", "a.wav" }, list, "Not WAV files, left out: notes.txt, cover.jpg, empty and 3 more" },
                                           Case { { "cover.jpg", "renders" }, list, "Not WAV files, left out: cover.jpg and renders" },
                                           Case { { "notes.txt" }, ir, "Not a WAV file, not taken as the impulse response: notes.txt" },
                                           Case { { "notes.txt", "renders" }, ir, "No WAV file, none taken as the impulse response: notes.txt and renders" },
                                           Case { { "a.wav" }, output, "Not a folder, not taken as the output folder: a.wav" } })
    {
        juce::StringArray paths;
        for (const auto& name : names)
            paths.add (path (name.toRawUTF8()));
        // Clears the note of the previous case, so the text read below can only come from this
        // drop.
        component.showNote ({});
        component.filesDropped (paths, at.x, at.y);
        EXPECT_EQ (component.getNote(), note) << names.joinIntoString (" ");
    }

    EXPECT_EQ (component.getImpulseResponseFile(), juce::File()) << "a text file is no impulse response";
    EXPECT_EQ (component.getOutputDirectory(), juce::File());
    // The first three cases each add a.wav once; the refused drops and those on the other two
    // groups add nothing.
    EXPECT_EQ (component.getSourceFiles().size(), 3u) << "a.wav, three times";
}
