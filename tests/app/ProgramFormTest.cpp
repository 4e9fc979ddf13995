#include "Eventually.h"
#include "ScreenLooks.h"
#include "WindowManagerTest.h"
#include "ui/AlertTitles.h"
#include "ui/MainComponentLayout.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace MainComponentLayout;
using namespace ScreenLooks;

namespace
{
/** The real program under openbox, started with a source and an impulse response in a folder of
    a long name (its line is too long for an ordinary alert, whose text could not be copied) and
    an output folder that no file can be made in, even by root.
*/
class ProgramFormTest : public WindowManagerTest
{
protected:
    std::vector<std::string> programArguments() override
    {
        EXPECT_TRUE (irFolder().createDirectory().wasOk());
        writeWav (folder.getChildFile ("take.wav"), makeNoise (1, 4800, 1), 48000.0, 16);
        writeWav (irFolder().getChildFile ("hall.wav"), makeBuffer (1, { 1.0f, 0.5f }), 48000.0, 24);
        EXPECT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("not audio"));
        return { "--ir", irFolder().getChildFile ("hall.wav").getFullPathName().toStdString(), "--output-dir", "/sys", path ("take.wav") };
    }

    juce::File irFolder() const { return folder.getChildFile ("impulse responses measured in the hall at every seat of the stalls and the circle, kept"); }

    int notePixels() { return countAccentTextPixels (program->capture (boundsOf (noteLabel))); }

    /** Drops the files of the test's folder at the middle of a control, as a file manager does. */
    std::string drop (const std::vector<std::string>& names, const juce::String& control)
    {
        std::vector<std::string> paths;
        for (const auto& name : names)
            paths.push_back (path (name.c_str()));
        const auto at = boundsOf (control).getCentre() + juce::Point<int> (program->getOrigin().x, program->getOrigin().y);
        return x11.dropFiles (program->getWindow(), at.x, at.y, paths);
    }
};
} // namespace

TEST_F (ProgramFormTest, EveryProblemOfTheFormIsNamedBeforeTheBatchWithItsPathAndCause)
{
    const auto ir = irFolder().getChildFile ("hall.wav");
    ASSERT_TRUE (ir.deleteFile());

    const auto alert = program->openDialog (centreOf (convolveButton), AlertTitles::error.toStdString());
    ASSERT_TRUE (alert.has_value()) << describe();
    EXPECT_EQ (copyTextOf (*alert), "No impulse response file selected.\n" + ir.getFullPathName() + " no longer exists\n\nNo output directory selected.\n/sys cannot be written: Permission denied");
    ASSERT_TRUE (dismiss (*alert)) << describe();
}

TEST_F (ProgramFormTest, ADroppedFileThatCannotServeIsNamedInANoteAndATextFileIsNoImpulseResponse)
{
    ASSERT_EQ (notePixels(), 0) << "no note at the start";
    const auto irName = program->capture (boundsOf (irLabel));

    ASSERT_EQ (drop ({ "notes.txt" }, irGroup), "dropped") << describe();
    EXPECT_TRUE (eventually ([this] { return notePixels() > 50; }, 10s)) << "the text file dropped on the IR is named";
    EXPECT_EQ (countChangedPixels (irName, program->capture (boundsOf (irLabel))), 0) << "and not taken as the impulse response";

    // Once the folder can be written, the IR shown is the one convolved.
    ASSERT_EQ (drop ({ "" }, outputGroup), "dropped") << describe();
    const auto report = program->openDialog (centreOf (convolveButton), AlertTitles::complete.toStdString());
    ASSERT_TRUE (report.has_value()) << describe();
    ASSERT_TRUE (dismiss (*report)) << describe();
    EXPECT_TRUE (folder.getChildFile ("conv_take.wav").existsAsFile());
    EXPECT_EQ (notePixels(), 0) << "a batch clears the note";

    // Dropped on the list, the text file is named too, and the WAV file beside it joins the list.
    const auto rows = program->capture (boundsOf (list).withHeight (48));
    ASSERT_EQ (drop ({ "notes.txt", "take.wav" }, list), "dropped") << describe();
    EXPECT_TRUE (eventually ([this] { return notePixels() > 50; }, 10s)) << "the text file dropped on the list is named";
    EXPECT_TRUE (eventually ([&] { return countChangedPixels (rows, program->capture (boundsOf (list).withHeight (48))) > 50; }, 10s)) << "a second row shows";
}
