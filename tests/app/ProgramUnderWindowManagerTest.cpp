/*
 * Drives the real program under a window manager to check what depends on both: size limits,
 * keyboard focus, where alerts appear, the file dialogs, and closing during a batch. Tests find
 * windows by title through x11, act on them with program or xdotool, and wait for the outcome,
 * since the program, the X server and the window manager each act in their own time. The batch
 * tests choose sources, IR and output folder through the dialogs, press Convolve, and compare the
 * report and the output folder with what they laid out.
 */
#include "Eventually.h"
#include "WindowManagerTest.h"
#include "read/AudioLoading.h"
#include "ui/AlertTitles.h"
#include "ui/MainComponentLayout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace tarvox;

using namespace std::chrono_literals;
using namespace MainComponentLayout;

namespace
{
// Runs the program at the scale given as the test's parameter, so one test body serves each scale.
class WindowManagerScaleTest : public WindowManagerTest
{
protected:
    int scale() const override { return GetParam(); }
};
} // namespace

TEST_P (WindowManagerScaleTest, TheMainWindowsHintsKeepItsContentAtLeastAtItsInitialSizeFromTheFirstFrame)
{
    const auto s = scale();
    const auto window = program->getWindow();
    printHints (window);

    const auto limits = x11.getSizeLimits (window);
    // The layout's sizes are unscaled while the X server counts pixels, so each expected size is
    // multiplied by the scale: a width of 500 would be 1000 at scale 2.
    EXPECT_EQ (limits.minimum, std::make_pair (initialWidth * s, initialHeight * s));
    EXPECT_EQ (limits.maximum, std::make_pair (10000 * s, 10000 * s));
    // 300 by 300 is asked for, and the last argument is the size to expect instead, the minimum.
    EXPECT_EQ (resizeTo (window, 300, 300, std::make_pair (initialWidth * s, initialHeight * s)), std::make_pair (initialWidth * s, initialHeight * s)) << "the window manager keeps it so";
    EXPECT_EQ (resizeTo (window, 1200 * s, 800 * s, std::make_pair (1200 * s, 800 * s)), std::make_pair (1200 * s, 800 * s));
    // Read afresh from the window, because a resize can make a program set its hints again.
    EXPECT_EQ (x11.getSizeLimits (window).minimum, limits.minimum) << "and after a resize";
}

INSTANTIATE_TEST_SUITE_P (AtScale, WindowManagerScaleTest, ::testing::Values (1, 2));

TEST_F (WindowManagerTest, TheHelpWindowResizesWithinItsLimits)
{
    program->click (MainComponentLayout::centreOf (helpButton));
    const auto help = x11.waitForWindow (program->getPid(), "Tarvox Help", 10s);
    ASSERT_TRUE (help.has_value()) << describe();
    printHints (*help);

    // The window manager itself sets this property, so it shows what it made of the help window's
    // hints, not what the program asked for.
    const auto actions = x11.getAtomListProperty (*help, "_NET_WM_ALLOWED_ACTIONS");
    EXPECT_NE (std::find (actions.begin(), actions.end(), "_NET_WM_ACTION_RESIZE"), actions.end()) << "the window manager offers resizing";
    const auto limits = x11.getSizeLimits (*help);
    EXPECT_EQ (limits.minimum, std::make_pair (640, 500));
    EXPECT_EQ (limits.maximum, std::make_pair (1400, 1600));
    // Three requests, one below the minimum, one within the limits that is met as asked, and one
    // above the maximum. The two outside end at the nearest limit.
    EXPECT_EQ (resizeTo (*help, 300, 300, std::make_pair (640, 500)), std::make_pair (640, 500));
    EXPECT_EQ (resizeTo (*help, 1000, 900, std::make_pair (1000, 900)), std::make_pair (1000, 900));
    EXPECT_EQ (resizeTo (*help, 2000, 2000, std::make_pair (1400, 1600)), std::make_pair (1400, 1600));
}

TEST_F (WindowManagerTest, TheKeyboardStartsOnTheListAndTabThenSpacePressesAdd)
{
    // Nothing is expected to happen, so this check takes its full second. It comes before Tab,
    // while the focus is still where the program put it.
    program->keys ({ "space" });
    EXPECT_FALSE (x11.waitForWindow (0, "Open .wav files", 1s).has_value()) << "Space on the list presses nothing";

    // Shift+Tab is walked in-process: a modifier typed through the X server now and then
    // reaches the window after its key.
    program->keys ({ "Tab", "space" });
    const auto dialog = x11.waitForWindow (0, "Open .wav files", 10s);
    EXPECT_TRUE (dialog.has_value()) << "Tab from the list reached Add, and Space pressed it\n"
                                     << describe();

    // The expectation above does not end the test, so the dialog may be missing here. One that did
    // open is closed again before the test ends.
    if (dialog.has_value())
    {
        runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*dialog), "key", "Escape" });
        EXPECT_TRUE (eventually ([this] { return ! x11.waitForWindow (0, "Open .wav files", 50ms).has_value(); }, 10s)) << describe();
    }
}

TEST_F (WindowManagerTest, AlertsAppearCentredOnTheMainWindow)
{
    // Repeated, since the place of an alert depends on timing between the program and the window
    // manager, and one good attempt would prove little.
    for (int attempt = 0; attempt < 5; ++attempt)
    {
        program->click (MainComponentLayout::centreOf (convolveButton));
        const auto alert = x11.waitForWindow (program->getPid(), AlertTitles::error.toStdString(), 30s);
        ASSERT_TRUE (alert.has_value()) << "attempt " << attempt << "\n"
                                        << describe();

        // The alert may show for a moment where the window manager first put it.
        const auto alertCentre = centreOf (x11.waitForSettledGeometry (*alert));
        // Measured anew for each attempt, after the alert has settled. The two centres may differ
        // by 2 pixels, which leaves room for rounding.
        const auto windowCentre = centreOf (x11.getGeometry (program->getWindow()));
        EXPECT_NEAR (alertCentre.x, windowCentre.x, 2) << "attempt " << attempt << "\n"
                                                       << describe();
        EXPECT_NEAR (alertCentre.y, windowCentre.y, 2) << "attempt " << attempt;

        // With --sync, xdotool waits until the alert has the focus before it sends Return;
        // otherwise the key could go to another window.
        runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*alert), "key", "Return" });
        ASSERT_TRUE (eventually ([&] { return ! x11.isViewable (*alert); }, 10s)) << describe();
        // A user looks back at the window before clicking again: the next click waits until
        // the window manager has handed the focus back to it.
        ASSERT_TRUE (eventually ([&] { return x11.getInputFocus() == program->getWindow(); }, 10s)) << "the focus did not come back\n"
                                                                                                    << describe();
    }
}

TEST_F (WindowManagerTest, TheDialogsListWavInAnyCaseAndEveryPickedNameReachesTheBatchWhole)
{
    const auto sources = folder.getChildFile ("sources");
    ASSERT_TRUE (sources.createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("out").createDirectory().wasOk());
    // An extension in capitals, a colon, a double quote and a plain name: characters that could
    // split or cut a name on its way from the dialog to the batch.
    const std::vector<juce::String> names { "ZOOM0001.WAV", "mix:two.wav", "take \"one.wav", "x.wav" };
    for (const auto& name : names)
        writeWav (sources.getChildFile (name), makeNoise (1, 2000, name.hashCode()), 44100.0, 16);
    // Lies among the sources while everything the dialog lists is chosen, so a filter that let it
    // through would send it to the batch.
    ASSERT_TRUE (sources.getChildFile ("notes.txt").replaceWithText ("not audio"));
    writeWav (folder.getChildFile ("ir.wav"), makeBuffer (1, { 1.0f, 0.5f }), 44100.0, 16);

    ASSERT_TRUE (program->chooseAllInDialog (MainComponentLayout::centreOf (addButton), "Open .wav files", sources)) << describe();
    // Select button 0 belongs to the impulse response, 1 to the output folder.
    ASSERT_TRUE (program->chooseInDialog (MainComponentLayout::centreOf (selectButton, 0), "Open .wav file", path ("ir.wav"))) << describe();
    ASSERT_TRUE (program->chooseInDialog (MainComponentLayout::centreOf (selectButton, 1), "Select output path", path ("out"))) << describe();
    // The report appears once the batch is over, so the output folder can be listed after it
    // without waiting for files.
    const auto report = program->openDialog (MainComponentLayout::centreOf (convolveButton), AlertTitles::complete.toStdString());
    ASSERT_TRUE (report.has_value()) << describe();
    const auto reportCentre = centreOf (x11.waitForSettledGeometry (*report));
    const auto windowCentre = centreOf (x11.getGeometry (program->getWindow()));
    EXPECT_NEAR (reportCentre.x, windowCentre.x, 2);
    EXPECT_NEAR (reportCentre.y, windowCentre.y, 2);
    runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*report), "key", "Return" });

    juce::StringArray written;
    for (const auto& file : folder.getChildFile ("out").findChildFiles (juce::File::findFiles, false))
        written.add (file.getFileName());
    // A folder's files come in no fixed order. Sorting without regard to case puts conv_x.wav
    // before conv_ZOOM0001.WAV; with regard to case, the capital Z would come first.
    written.sort (true);
    // Comparing the whole list at once catches a missing file and a surplus one as well as a
    // changed name.
    EXPECT_EQ (written.joinIntoString ("|"), "conv_mix:two.wav|conv_take \"one.wav|conv_x.wav|conv_ZOOM0001.WAV");
}

TEST_F (WindowManagerTest, ALongReportCanBeReadAndCopiedWhole)
{
    const auto sources = folder.getChildFile ("broken");
    ASSERT_TRUE (sources.createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("out").createDirectory().wasOk());
    juce::StringArray expectedLines;
    for (int i = 0; i < 40; ++i)
    {
        // Padded to two digits, from take00.wav to take39.wav, so that no name is the beginning of
        // another.
        const auto file = sources.getChildFile ("take" + juce::String (i).paddedLeft ('0', 2) + ".wav");
        ASSERT_TRUE (file.replaceWithText ("not audio"));
        // Ends in the full path, which makes each line long as well as the report.
        expectedLines.add (file.getFileName() + ": Could not open file: " + file.getFullPathName());
    }
    writeWav (folder.getChildFile ("ir.wav"), makeBuffer (1, { 1.0f }), 44100.0, 16);

    ASSERT_TRUE (program->chooseAllInDialog (MainComponentLayout::centreOf (addButton), "Open .wav files", sources)) << describe();
    ASSERT_TRUE (program->chooseInDialog (MainComponentLayout::centreOf (selectButton, 0), "Open .wav file", path ("ir.wav"))) << describe();
    ASSERT_TRUE (program->chooseInDialog (MainComponentLayout::centreOf (selectButton, 1), "Select output path", path ("out"))) << describe();
    // The title depends on the number of failures, and here all 40 sources fail.
    const auto report = program->openDialog (MainComponentLayout::centreOf (convolveButton), AlertTitles::couldNotBeWritten (40).toStdString());
    ASSERT_TRUE (report.has_value()) << describe();
    const auto area = x11.waitForSettledGeometry (*report);
    const auto screen = x11.getGeometry (x11.getRootWindow());
    // Forty errors would make a dialog that grows with its text taller than the screen.
    EXPECT_LE (area.height, screen.height) << "the whole dialog is on the screen";
    const auto windowCentre = centreOf (x11.getGeometry (program->getWindow()));
    EXPECT_NEAR (centreOf (area).x, windowCentre.x, 2);
    EXPECT_NEAR (centreOf (area).y, windowCentre.y, 2);

    const auto text = copyTextOf (*report);
    EXPECT_TRUE (text.startsWith ("0 of 40 files convolved successfully.\n\nErrors:\n")) << text;
    // A line must be followed by a line break or end the text, so one cut short within its path
    // does not pass. The last line has no break after it.
    for (const auto& line : expectedLines)
        EXPECT_TRUE (text.contains (line + "\n") || text.endsWith (line)) << line;

    runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*report), "key", "Return" });
    EXPECT_TRUE (eventually ([&] { return ! x11.isViewable (*report); }, 10s)) << describe();
}

TEST_F (WindowManagerTest, ClosingTheWindowDuringABatchAsksWhetherToStopAndStopLeavesTheOtherFilesAsTheyWere)
{
    const auto sources = folder.getChildFile ("long");
    ASSERT_TRUE (sources.createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("out").createDirectory().wasOk());
    // A batch that outlasts the questions on a machine of many cores. The sources are links to
    // one file, which costs the batch as much as many files but the test nothing to make.
    constexpr int numSources = 96, sourceLength = 90 * 48000, irLength = 5 * 48000;
    const auto first = sources.getChildFile ("0 take.wav");
    writeWav (first, makeNoise (2, sourceLength, 1), 48000.0, 16);
    // Links 1 to 95 join the file numbered 0, which makes 96 names. A hard link must stay on its
    // file's file system, as it does within one folder.
    for (int i = 1; i < numSources; ++i)
        std::filesystem::create_hard_link (first.getFullPathName().toStdString(), sources.getChildFile (juce::String (i) + " take.wav").getFullPathName().toStdString());
    writeWav (folder.getChildFile ("ir.wav"), makeNoise (2, irLength, 99), 48000.0, 24);
    // Stands where the output of source 95 would go, with text in place of audio, so that any
    // write to it shows.
    const auto previous = folder.getChildFile ("out/conv_95 take.wav");
    ASSERT_TRUE (previous.replaceWithText ("the previous take"));

    ASSERT_TRUE (program->chooseAllInDialog (MainComponentLayout::centreOf (addButton), "Open .wav files", sources)) << describe();
    ASSERT_TRUE (program->chooseInDialog (MainComponentLayout::centreOf (selectButton, 0), "Open .wav file", path ("ir.wav"))) << describe();
    ASSERT_TRUE (program->chooseInDialog (MainComponentLayout::centreOf (selectButton, 1), "Select output path", path ("out"))) << describe();
    program->click (MainComponentLayout::centreOf (convolveButton));
    // Gives the batch time to start, as the question is asked while one runs.
    std::this_thread::sleep_for (300ms);

    // Closing asks; keeping it running leaves the window and the batch as they were.
    x11.sendDeleteWindow (program->getWindow());
    auto question = x11.waitForWindow (program->getPid(), "Stop the batch?", 20s);
    ASSERT_TRUE (question.has_value()) << "closing during a batch asks first\n"
                                       << describe();
    runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*question), "key", "Escape" });
    // Looks up to 50 times at 100ms, about 5 seconds, and leaves the loop as soon as the question
    // is gone.
    for (int i = 0; i < 50 && x11.isViewable (*question); ++i)
        std::this_thread::sleep_for (100ms);
    EXPECT_FALSE (x11.isViewable (*question)) << "Escape keeps it running\n"
                                              << describe();
    EXPECT_TRUE (x11.isViewable (program->getWindow()));

    // Escape in the window asks too; Stop (S) ends the batch and says so in the completion dialog.
    runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (program->getWindow()), "key", "Escape" });
    // The question is a new window, so its id is taken again; the one from before is closed.
    question = x11.waitForWindow (program->getPid(), "Stop the batch?", 20s);
    ASSERT_TRUE (question.has_value()) << "Escape during a batch asks\n"
                                       << describe();
    runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*question), "key", "s" });
    const auto report = x11.waitForWindow (program->getPid(), AlertTitles::stopped.toStdString(), 60s);
    ASSERT_TRUE (report.has_value()) << "a stopped batch shows its completion dialog\n"
                                     << describe();
    // Read after the stopped report has shown, when the batch has come to its end.
    EXPECT_EQ (previous.loadFileAsString(), "the previous take") << "a file not written is left as it was";
    int written = 0;
    // The earlier file is left out of the count, since it exists whether or not the batch ran. A
    // full batch would give 95, so anything below numSources - 1 means that at least one source
    // was not written.
    for (int i = 0; i < numSources; ++i)
        written += folder.getChildFile ("out/conv_" + juce::String (i) + " take.wav") != previous && folder.getChildFile ("out/conv_" + juce::String (i) + " take.wav").existsAsFile() ? 1 : 0;
    EXPECT_LT (written, numSources - 1) << "the batch stopped before its end";
    runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*report), "key", "Return" });
}
