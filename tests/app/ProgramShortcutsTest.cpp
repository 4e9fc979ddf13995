/*
 * Presses the main window's keyboard shortcuts in the real program and watches which windows
 * appear or go. The help is checked both as a picture, where textRunsOf() measures the height of
 * its lines, and as copied text. Ctrl+W is tried in both places: in the help it closes that window
 * alone, in the main window it ends the program.
 */
#include "Eventually.h"
#include "WindowManagerTest.h"
#include "ui/MainComponentLayout.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace MainComponentLayout;

namespace
{
/** The rows of the image, from the top, that hold text: runs of rows with bright pixels, each
    as its first row and its height.
*/
std::vector<std::pair<int, int>> textRunsOf (const juce::Image& image)
{
    // Bright rows at 4, 5, 6 and 9 give { 4, 3 } and { 9, 1 }: at row 9 the last run ends at 4 + 3
    // = 7, so a new one starts. An image without bright pixels gives an empty list.
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < image.getHeight(); ++y)
    {
        bool bright = false;
        for (int x = 0; x < image.getWidth() && ! bright; ++x)
            bright = image.getPixelAt (x, y).getBrightness() > 0.5f;

        if (bright && (runs.empty() || runs.back().first + runs.back().second != y))
            runs.push_back ({ y, 1 });
        else if (bright)
            ++runs.back().second;
    }
    return runs;
}
} // namespace

TEST_F (WindowManagerTest, F1ShowsTheHelpWithItsHeadingsAsHeadingsAndCtrlWClosesIt)
{
    program->keys ({ "F1" });
    const auto help = x11.waitForWindow (program->getPid(), "Tarvox Help", 10s);
    ASSERT_TRUE (help.has_value()) << "F1 showed no help\n"
                                   << describe();

    // A heading is larger than the text: its first line stands taller than the text's lines.
    const auto area = x11.waitForSettledGeometry (*help);
    // A strip near the help's top, in screen coordinates, so the window has to have settled before
    // it is taken.
    const auto editor = captureScreen (x11, { area.x + 20, area.y + 80, 700, 120 });
    const auto runs = textRunsOf (editor);
    // Runs 0 and 1 are read below. A third one also proves that the second ended inside the strip
    // and was not cut off by its lower edge.
    ASSERT_GE (runs.size(), 3u) << "the help's first lines";
    // Whole numbers for "more than 15% taller": 16 against 12 pixels passes with 1600 > 1380, 13
    // against 12 fails with 1300.
    EXPECT_GT (runs[0].second * 100, runs[1].second * 115) << "the heading is " << runs[0].second << " pixels high, the text " << runs[1].second;

    const auto text = copyTextOf (*help);
    const auto lines = juce::StringArray::fromLines (text);
    EXPECT_TRUE (lines.contains ("What this app does:")) << text;
    for (const auto* heading : { "Stopping a batch", "Dropping files", "Keyboard", "Tips" })
        EXPECT_TRUE (lines.contains (heading)) << heading;
    // A leading # would be a heading's markup shown as plain text.
    for (const auto& line : lines)
        EXPECT_FALSE (line.startsWith ("#")) << line;
    for (const auto* words : { "Wet:", "Resample the impulse response to each file's sample rate:", "'Write Finished'", "Drag files from a file manager" })
        EXPECT_TRUE (text.contains (words)) << words;

    program->keys ({ "ctrl+w" }, *help);
    EXPECT_TRUE (eventually ([&] { return ! x11.isViewable (*help); }, 10s)) << "Ctrl+W closes the help\n"
                                                                             << describe();
    EXPECT_TRUE (x11.isViewable (program->getWindow())) << "and nothing else";
}

TEST_F (WindowManagerTest, CtrlOOpensTheDialogOfAdd)
{
    program->keys ({ "ctrl+o" });
    const auto dialog = x11.waitForWindow (0, "Open .wav files", 10s);
    ASSERT_TRUE (dialog.has_value()) << "Ctrl+O opened no dialog\n"
                                     << describe();
    runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*dialog), "key", "Escape" });
    // Each try looks for just 50ms, so the wait ends soon after the dialog has gone.
    EXPECT_TRUE (eventually ([this] { return ! x11.waitForWindow (0, "Open .wav files", 50ms).has_value(); }, 10s)) << describe();
}

TEST_F (WindowManagerTest, CtrlWAndCtrlQCloseTheWindowAsItsCloseButtonDoes)
{
    for (const auto* key : { "ctrl+w", "ctrl+q" })
    {
        SCOPED_TRACE (key);
        // Each key ends the program, so the second pass starts another in the same home folder.
        // The null set at the end of a pass is what tells this.
        if (program == nullptr)
        {
            program = std::make_unique<ProgramDriver> (x11, folder.getChildFile ("home"));
            ASSERT_TRUE (program->isShowing()) << describe();
        }

        program->keys ({ key });
        EXPECT_EQ (waitForExit (program->getPid(), 20s), 0) << describe();
        EXPECT_TRUE (folder.getChildFile ("home/.config/tarvox/settings.xml").existsAsFile()) << "the choices are kept as on any close";
        program = nullptr;
    }
}
