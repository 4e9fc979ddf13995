#include "Eventually.h"
#include "ScreenLooks.h"
#include "WindowManagerTest.h"
#include "look/Palette.h"
#include "ui/AlertTitles.h"
#include "ui/MainComponentLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <sched.h>
#include <set>

using namespace std::chrono_literals;
using namespace MainComponentLayout;
using namespace ScreenLooks;

namespace
{
/** The source list as a screenshot shows it: its ring and the rows framed in the accent colour. */
struct ListLook
{
    static constexpr int rowHeight = 24;

    explicit ListLook (const juce::Image& list)
    {
        const auto w = list.getWidth(), h = list.getHeight();
        // The ring's outer pixels, the group's frame lying over its inner ones at the sides;
        // the sides are taken below the first eight rows, where no row's frame is.
        ring = { shareOf (Palette::accent, list, { 0, 8 * rowHeight }, { 0, h - 8 }),
                 shareOf (Palette::accent, list, { w - 1, 8 * rowHeight }, { w - 1, h - 8 }),
                 shareOf (Palette::accent, list, { 8, 1 }, { w - 9, 1 }),
                 shareOf (Palette::accent, list, { 8, h - 1 }, { w - 9, h - 1 }) };

        // A frame is a line of accent along a row's top and bottom (the first row's top is
        // under the ring).
        for (int row = 0; (row + 1) * rowHeight < h; ++row)
        {
            const auto bottom = shareOf (Palette::accent, list, { 8, row * rowHeight + rowHeight - 1 }, { w - 9, row * rowHeight + rowHeight - 1 });
            const auto top = row == 0 ? bottom : shareOf (Palette::accent, list, { 8, row * rowHeight }, { w - 9, row * rowHeight });
            if (bottom > 0.1f || top > 0.1f)
                lines.push_back ({ row, std::min (top, bottom) });
        }
    }

    bool showsRing() const
    {
        return std::all_of (ring.begin(), ring.end(), [] (float s) { return s > 0.9f; });
    }
    bool showsNoRing() const
    {
        return std::all_of (ring.begin(), ring.end(), [] (float s) { return s < 0.1f; });
    }

    /** The rows framed whole, in order; a row partly lined counts as -1, never as framed. */
    std::vector<int> framedRows() const
    {
        std::vector<int> rows;
        for (const auto& [row, share] : lines)
            rows.push_back (share > 0.9f ? row : -1);
        return rows;
    }

    bool is (bool ringShown, std::vector<int> framed) const
    {
        return (ringShown ? showsRing() : showsNoRing()) && framedRows() == framed;
    }

    std::string describe() const
    {
        juce::String text = "ring sides (left, right, top, bottom) in accent:";
        for (const auto share : ring)
            text << " " << juce::roundToInt (share * 100.0f) << "%";
        text << "; rows lined in accent:";
        for (const auto& [row, share] : lines)
            text << " row " << row << " (" << juce::roundToInt (share * 100.0f) << "%)";
        return (text + (lines.empty() ? " none" : "")).toStdString();
    }

    std::array<float, 4> ring {};
    std::vector<std::pair<int, float>> lines;
};

/** What an alert's icon looks like in the space the alert leaves for it left of its text: the
    extent of the pixels tinted by it (more blue or red than grey, where the alert's own colours
    are greys), and a test of its shape.
*/
struct IconLook
{
    static constexpr int iconSpace = 80;

    explicit IconLook (const juce::Image& alert)
        : image (alert.getClippedImage ({ 0, 0, iconSpace, alert.getHeight() }))
    {
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (isTinted (x, y))
                    extent = extent.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : extent.getUnion ({ x, y, 1, 1 });
    }

    bool isTinted (int x, int y) const
    {
        const auto pixel = image.getPixelAt (x, y);
        return std::abs (pixel.getBlue() - pixel.getGreen()) > 12 || std::abs (pixel.getRed() - pixel.getGreen()) > 12;
    }

    int tintedIn (juce::Rectangle<int> area) const
    {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                count += isTinted (x, y) ? 1 : 0;
        return count;
    }

    /** A shape as high as it is wide, clear of the alert's outline and corners and of the
        text; a circle leaves its square's corners empty, a triangle its top corners only.
    */
    bool isWhole (bool triangle) const
    {
        const auto corner = [this] (int x, int y) { return tintedIn ({ x, y, 4, 4 }); };
        const auto square = extent.getWidth() >= 40 && std::abs (extent.getWidth() - extent.getHeight()) <= 3;
        const auto inside = image.getBounds().reduced (6).contains (extent);
        const auto topCorners = corner (extent.getX(), extent.getY()) + corner (extent.getRight() - 4, extent.getY());
        const auto bottomCorners = corner (extent.getX(), extent.getBottom() - 4) + corner (extent.getRight() - 4, extent.getBottom() - 4);
        const auto shaped = triangle ? topCorners == 0 && bottomCorners > 0 : topCorners + bottomCorners == 0;
        return square && inside && shaped;
    }

    std::string describe() const
    {
        return ("tinted pixels over " + extent.toString() + " of the alert's " + juce::String (image.getWidth()) + " x " + juce::String (image.getHeight()) + " left of its text").toStdString();
    }

    juce::Image image;
    juce::Rectangle<int> extent;
};

/** The real program under openbox, started with four sources, an IR at 96 kHz and an output
    folder on its command line: sources at 44.1 kHz, at the IR's rate and at 48 kHz, and one
    that is not audio, whose error line is too long for an ordinary alert. The completion
    dialog then shows its text in an editor, where it can be copied.
*/
class ProgramFeedbackTest : public WindowManagerTest
{
protected:
    std::vector<std::string> programArguments() override
    {
        EXPECT_TRUE (folder.getChildFile ("sources").createDirectory().wasOk());
        EXPECT_TRUE (folder.getChildFile ("out").createDirectory().wasOk());
        writeWav (folder.getChildFile ("sources/take.wav"), makeNoise (1, 4410, 1), 44100.0, 16);
        writeWav (folder.getChildFile ("sources/matched.wav"), makeNoise (1, 9600, 2), 96000.0, 16);
        writeWav (folder.getChildFile ("sources/room.wav"), makeNoise (2, 4800, 3), 48000.0, 24);
        EXPECT_TRUE (folder.getChildFile ("sources/" + brokenName).replaceWithText ("not audio"));
        writeWav (folder.getChildFile ("ir.wav"), makeBuffer (1, { 1.0f, 0.5f }), 96000.0, 24);
        return { "--ir", path ("ir.wav"), "--output-dir", path ("out"), path ("sources/take.wav"), path ("sources/matched.wav"), path ("sources/room.wav"), path (("sources/" + brokenName).toRawUTF8()) };
    }

    /** The completion dialog of a batch started by Convolve, with the source that is not audio
        among its sources unless told otherwise.
    */
    std::optional<X11Session::Window> convolve (bool withFailure = true)
    {
        return program->openDialog (centreOf (convolveButton), (withFailure ? AlertTitles::couldNotBeWritten (1) : AlertTitles::complete).toStdString());
    }

    /** Where a row of the source list is clicked, in the window. */
    static juce::Point<int> rowCentre (int row)
    {
        return boundsOf (list).getTopLeft() + juce::Point<int> (60, row * ListLook::rowHeight + ListLook::rowHeight / 2);
    }

    /** Waits until the list looks as expected; gives what it looked like last. */
    std::pair<bool, std::string> listLooks (bool ringShown, std::vector<int> framed)
    {
        std::string seen;
        const auto looks = eventually ([&] {
            const ListLook look (program->capture (boundsOf (list)));
            seen = look.describe();
            return look.is (ringShown, framed);
        },
                                       10s);
        return { looks, seen };
    }

    const juce::String brokenName { "notes of the session, saved as text by mistake.wav" };
};

/** Nineteen sources at 44.1 kHz and one at the IR's 96 kHz, and one that is not audio. */
class ManyRatesTest : public ProgramFeedbackTest
{
protected:
    std::vector<std::string> programArguments() override
    {
        auto arguments = ProgramFeedbackTest::programArguments();
        arguments.resize (5); // the IR, the folder and the first source
        arguments.push_back (path ("sources/matched.wav"));
        for (int i = 2; i <= 19; ++i)
        {
            const auto take = folder.getChildFile ("sources/take" + juce::String (i) + ".wav");
            writeWav (take, makeNoise (1, 441, i), 44100.0, 16);
            arguments.push_back (take.getFullPathName().toStdString());
        }
        arguments.push_back (path (("sources/" + brokenName).toRawUTF8()));
        return arguments;
    }
};

/** A batch whose first source takes a while to convolve, before the batch makes its first
    progress.
*/
class LongFirstSourceTest : public WindowManagerTest
{
protected:
    std::vector<std::string> programArguments() override
    {
        EXPECT_TRUE (folder.getChildFile ("out").createDirectory().wasOk());
        // Eight minutes with a long IR keep the first progress step a while away.
        writeWav (folder.getChildFile ("take.wav"), makeNoise (1, 8 * 60 * 48000, 1), 48000.0, 16);
        writeWav (folder.getChildFile ("ir.wav"), makeNoise (1, 30 * 48000, 2), 48000.0, 24);
        return { "--ir", path ("ir.wav"), "--output-dir", path ("out"), path ("take.wav") };
    }
};
/** Eight sources of eight minutes with a long IR, each of which takes a while to convolve. */
class LongSourcesTest : public WindowManagerTest
{
protected:
    static constexpr int numSources = 8;

    std::vector<std::string> programArguments() override
    {
        EXPECT_TRUE (folder.getChildFile ("out").createDirectory().wasOk());
        const auto first = folder.getChildFile ("take0.wav");
        writeWav (first, makeNoise (1, 8 * 60 * 48000, 1), 48000.0, 16);
        std::vector<std::string> arguments { "--ir", path ("ir.wav"), "--output-dir", path ("out"), first.getFullPathName().toStdString() };
        for (int i = 1; i < numSources; ++i)
        {
            const auto link = folder.getChildFile ("take" + juce::String (i) + ".wav").getFullPathName().toStdString();
            std::filesystem::create_hard_link (first.getFullPathName().toStdString(), link);
            arguments.push_back (link);
        }
        writeWav (folder.getChildFile ("ir.wav"), makeNoise (1, 30 * 48000, 2), 48000.0, 24);
        return arguments;
    }
};

/** Keeps the program on one core, as the smallest machine: its batch takes its threads from the
    cores it may use, so a source takes a while however many cores this machine has.
*/
bool keepOnOneCore (pid_t pid)
{
    cpu_set_t usable, one;
    if (sched_getaffinity (0, sizeof (usable), &usable) != 0)
        return false;
    CPU_ZERO (&one);
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT (&one) == 0; ++cpu)
        if (CPU_ISSET (cpu, &usable))
            CPU_SET (cpu, &one);
    return sched_setaffinity (pid, sizeof (one), &one) == 0;
}
} // namespace

TEST_F (ProgramFeedbackTest, TheCompletionDialogNotesTheSourcesAtAnotherRateThanTheIrUnlessTheToggleResamplesIt)
{
    const juce::String note ("Note: take.wav (44100 Hz) and room.wav (48000 Hz) are at other rates than the impulse response (96000 Hz); it was applied to them as it is. "
                             "\"Resample the impulse response to each file's sample rate.\" converts it to each file's rate instead.");
    const auto notesIn = [] (const juce::String& text) {
        juce::StringArray notes;
        for (const auto& line : juce::StringArray::fromLines (text))
            if (line.startsWith ("Note:"))
                notes.add (line);
        return notes.joinIntoString ("\n").toStdString();
    };

    auto report = convolve();
    ASSERT_TRUE (report.has_value()) << describe();
    auto text = copyTextOf (*report);
    EXPECT_TRUE (text.startsWith ("3 of 4 files convolved successfully.\n\nErrors:\n")) << text;
    EXPECT_EQ (notesIn (text), note.toStdString()) << text;
    EXPECT_TRUE (text.endsWith ("\n\n" + note)) << "after the usual lines\n"
                                                << text;
    ASSERT_TRUE (dismiss (*report)) << describe();

    // With the toggle on, the IR is resampled to each source's rate: nothing to note.
    const auto box = boundsOf (resampleToggle).withWidth (boundsOf (resampleToggle).getHeight());
    const auto unticked = program->capture (box);
    program->click (box.getCentre());
    ASSERT_TRUE (eventually ([&] { return countChangedPixels (unticked, program->capture (box)) > 10; }, 10s))
        << "the toggle's box looks as before the click\n"
        << describe();

    report = convolve();
    ASSERT_TRUE (report.has_value()) << describe();
    text = copyTextOf (*report);
    EXPECT_TRUE (text.startsWith ("3 of 4 files convolved successfully.\n\nErrors:\n")) << text;
    EXPECT_EQ (notesIn (text), "") << text;
    EXPECT_TRUE (dismiss (*report)) << describe();
}

TEST_F (ProgramFeedbackTest, TheListShowsTheFocusRingAndFramesTheKeyboardsRowOnlyWhileTheKeyboardIsUsed)
{
    const auto expectList = [this] (bool ringShown, std::vector<int> framed, const char* after) {
        const auto [looks, seen] = listLooks (ringShown, framed);
        juce::String wanted = ringShown ? "the ring" : "no ring";
        for (const auto row : framed)
            wanted << ", row " << row << " framed";
        EXPECT_TRUE (looks) << "after " << after << ": wanted " << wanted << (framed.empty() ? ", no row framed" : "") << "; saw " << seen;
    };
    // The window's eleven controls in turn: from the list, Tab eleven times comes back to it.
    const std::vector<std::string> round (11, "Tab"), fromAddToTheList (10, "Tab");

    expectList (false, {}, "the start, the keyboard on the list but not yet used");
    program->keys (round);
    expectList (true, {}, "Tab round to the list, no row chosen yet");
    program->keys ({ "Down" });
    expectList (true, { 0 }, "Down");
    program->keys ({ "Down", "Down" });
    expectList (true, { 2 }, "Down twice more");
    program->keys ({ "shift+Up" });
    expectList (true, { 1 }, "Shift+Up, which keeps row 2 chosen");
    program->keys ({ "Tab" });
    expectList (false, {}, "Tab on to Add");
    program->keys (fromAddToTheList);
    expectList (true, { 1 }, "Tab round from Add to the list");

    // The mouse hides them; the keyboard, back on the list, frames its row alone.
    program->click (rowCentre (3));
    expectList (false, {}, "a click on row 3");
    runCommand ({ "xdotool", "keydown", "ctrl" });
    program->click (rowCentre (0));
    runCommand ({ "xdotool", "keyup", "ctrl" });
    expectList (false, {}, "a Ctrl+click on row 0");
    program->keys (round);
    expectList (true, { 0 }, "Tab round to the list, rows 0 and 3 chosen, row 0 last");
}

TEST_F (ProgramFeedbackTest, TheCompletionDialogDrawsItsIconWholeInsideItsOutline)
{
    for (const auto warning : { true, false })
    {
        SCOPED_TRACE (warning ? "a batch with a failure: the warning's triangle" : "a batch without: the information's circle");
        const auto report = convolve (warning);
        ASSERT_TRUE (report.has_value()) << describe();
        const auto area = x11.waitForSettledGeometry (*report);
        std::string seen;
        EXPECT_TRUE (eventually ([&] { const IconLook icon (captureScreen (x11, area)); seen = icon.describe(); return icon.isWhole (warning); }, 10s))
            << "no whole icon clear of the outline and its corners; the last screenshot had " << seen;
        ASSERT_TRUE (dismiss (*report)) << describe();

        // Without the source that is not audio, the next batch has no failure.
        if (warning)
        {
            const auto lastRow = juce::Rectangle<int> (boundsOf (list).getX() + 8, boundsOf (list).getY() + 3 * ListLook::rowHeight + 4, 200, ListLook::rowHeight - 8);
            const auto named = program->capture (lastRow);
            program->click (rowCentre (3));
            program->keys ({ "Delete" });
            ASSERT_TRUE (eventually ([&] { return countChangedPixels (named, program->capture (lastRow)) > 50; }, 10s)) << "its row still shows\n"
                                                                                                                        << describe();
        }
    }
}

TEST_F (LongFirstSourceTest, TheConvolveButtonSaysPreparingUntilTheFirstProgress)
{
    // On one core, as on the smallest machine, the first step comes late enough to be seen
    // however many cores this one has: the batch takes its threads from the cores it may use.
    cpu_set_t usable, one;
    ASSERT_EQ (sched_getaffinity (0, sizeof (usable), &usable), 0);
    CPU_ZERO (&one);
    for (std::size_t cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT (&one) == 0; ++cpu)
        if (CPU_ISSET (cpu, &usable))
            CPU_SET (cpu, &one);
    ASSERT_EQ (sched_setaffinity (program->getPid(), sizeof (one), &one), 0);

    const auto button = boundsOf (convolveButton);
    const ButtonLook idle (program->capture (button));
    ASSERT_FALSE (idle.text.isEmpty()) << idle.describe();

    // "Preparing…" is wider than "Convolve"; until the first progress no fill shows. The batch
    // has ended when the button, dimmed while it ran, is bright again.
    std::vector<std::string> seen;
    bool preparing = false, running = false;
    int clicks = 0;
    auto clicked = std::chrono::steady_clock::now();
    eventually ([&] {
        // A click while the window is still settling can go unseen, as a user who clicks again knows.
        if (! running && clicks < 3 && (clicks == 0 || std::chrono::steady_clock::now() - clicked > 5s))
        {
            program->click (button.getCentre());
            clicked = std::chrono::steady_clock::now();
            ++clicks;
        }
        const ButtonLook now (program->capture (button));
        if (seen.empty() || seen.back() != now.describe())
            seen.push_back (now.describe());
        preparing = ! now.fill && now.text.getLength() >= idle.text.getLength() + 10;
        const auto ended = running && ! now.dimmed;
        running = running || now.dimmed;
        return preparing || now.fill || ended;
    },
                60s);
    std::string shown;
    for (const auto& look : seen)
        shown += "\n  " + look;
    EXPECT_TRUE (preparing) << "idle, the button's " << idle.describe() << "; after the click, in turn:" << shown;

    const auto report = x11.waitForWindow (program->getPid(), AlertTitles::complete.toStdString(), 60s);
    ASSERT_TRUE (report.has_value()) << describe();
    EXPECT_TRUE (dismiss (*report)) << describe();
}

TEST_F (ManyRatesTest, OneNoteNamesAFewOfTheSourcesAtAnotherRateAndTheOptionThatConvertsTheIr)
{
    const auto report = convolve();
    ASSERT_TRUE (report.has_value()) << describe();
    const auto text = copyTextOf (*report);
    EXPECT_TRUE (text.startsWith ("20 of 21 files convolved successfully.\n\nErrors:\n")) << text;

    juce::StringArray notes;
    for (const auto& line : juce::StringArray::fromLines (text))
        if (line.startsWith ("Note:"))
            notes.add (line);
    ASSERT_EQ (notes.size(), 1) << text;
    EXPECT_EQ (notes[0], "Note: take.wav (44100 Hz), take2.wav (44100 Hz), take3.wav (44100 Hz) and 16 more are at other rates than the impulse response (96000 Hz); "
                         "it was applied to them as it is. \"Resample the impulse response to each file's sample rate.\" converts it to each file's rate instead.");
    EXPECT_TRUE (dismiss (*report)) << describe();
}

TEST_F (ProgramFeedbackTest, ASelectedRowIsMarkedAtItsLeftEdgeAndARowShowsItsWholePathOnHover)
{
    const auto luminance = [] (juce::Colour c) {
        const auto linear = [] (float v) { return v <= 0.04045f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f); };
        return 0.2126f * linear (c.getFloatRed()) + 0.7152f * linear (c.getFloatGreen()) + 0.0722f * linear (c.getFloatBlue());
    };
    // The contrast of the row's left edge with the list's background, as a screenshot shows it.
    const auto edgeContrast = [&] (int row) {
        const auto image = program->capture (boundsOf (list));
        // The group's frame lies over the list's first pixels.
        const auto edge = image.getPixelAt (3, row * ListLook::rowHeight + ListLook::rowHeight / 2);
        return (luminance (edge) + 0.05f) / (luminance (Palette::listBackground) + 0.05f);
    };

    EXPECT_LT (edgeContrast (1), 1.2f) << "no mark before the row is selected";
    program->click (rowCentre (1));
    EXPECT_TRUE (eventually ([&] { return edgeContrast (1) >= 3.0f; }, 10s)) << "the selected row's mark stands out at " << edgeContrast (1) << ":1";
    EXPECT_LT (edgeContrast (0), 1.2f) << "and only that row's";

    // The row of the long name, cut in the list, shows its whole path when the mouse rests on it.
    const auto origin = program->getOrigin();
    const auto rest = rowCentre (3) + juce::Point<int> (origin.x, origin.y);
    const X11Session::Geometry below { rest.x - 40, rest.y + 4, 900, 48 };
    const auto before = captureScreen (x11, below);
    runCommand ({ "xdotool", "mousemove", std::to_string (rest.x), std::to_string (rest.y) });
    int widest = 0;
    EXPECT_TRUE (eventually ([&] {
        const auto now = captureScreen (x11, below);
        int left = now.getWidth(), right = 0;
        for (int y = 0; y < now.getHeight(); ++y)
            for (int x = 0; x < now.getWidth(); ++x)
                if (now.getPixelAt (x, y) != before.getPixelAt (x, y))
                {
                    left = std::min (left, x);
                    right = std::max (right, x);
                }
        widest = std::max (widest, right - left);
        return widest > 100;
    },
                             10s))
        << "a tooltip with the whole path; the widest change below the mouse was " << widest << " pixels";
}

TEST_F (WindowManagerTest, TheSourceListTakesAShareOfAWiderWindow)
{
    const auto window = program->getWindow();
    ASSERT_EQ (resizeTo (window, 1500, 800, std::make_pair (1500, 800)), std::make_pair (1500, 800)) << describe();

    // A third of the 600 pixels beyond the smallest window widens the list to 518, up to x = 531.
    // The window manager may have moved the window to resize it. The list's grey and the
    // window's are told apart closely.
    const auto rowOfWindow = [&] {
        const auto area = x11.getGeometry (window);
        return captureScreen (x11, { area.x, area.y + 300, area.width, 1 });
    };
    const auto is = [] (juce::Colour pixel, juce::Colour colour) { return std::abs (pixel.getRed() - colour.getRed()) <= 1 && pixel.getGreen() == pixel.getRed() && pixel.getBlue() == pixel.getRed(); };
    EXPECT_TRUE (eventually ([&] { return is (rowOfWindow().getPixelAt (520, 0), Palette::listBackground); }, 10s)) << "the list reaches x = 520";
    const auto row = rowOfWindow();
    for (const auto x : { 20, 300, 520, 526 })
        EXPECT_TRUE (is (row.getPixelAt (x, 0), Palette::listBackground)) << x << ": " << row.getPixelAt (x, 0).toDisplayString (false);
    EXPECT_TRUE (is (row.getPixelAt (536, 0), Palette::windowBackground)) << "and no further: " << row.getPixelAt (536, 0).toDisplayString (false);
}

TEST_F (LongSourcesTest, TheBarMovesWithTheWorkAndTheButtonSaysWhereTheBatchIsAndHowLongItHasLeft)
{
    ASSERT_TRUE (keepOnOneCore (program->getPid()));
    const auto button = boundsOf (convolveButton);
    const ButtonLook idle (program->capture (button));

    // "Preparing…" is wider than "Convolve"; once the batch has made progress the button says
    // where it is, and once the pace is known how long it has left, which is wider still.
    std::vector<ButtonLook> seen;
    int clicks = 0;
    auto clicked = std::chrono::steady_clock::now();
    eventually ([&] {
        const auto running = ! seen.empty() && std::any_of (seen.begin(), seen.end(), [] (const ButtonLook& look) { return look.dimmed; });
        if (! running && clicks < 3 && (clicks == 0 || std::chrono::steady_clock::now() - clicked > 5s))
        {
            program->click (button.getCentre());
            clicked = std::chrono::steady_clock::now();
            ++clicks;
        }
        seen.push_back (ButtonLook (program->capture (button)));
        return running && ! seen.back().dimmed;
    },
                120s);

    std::string shown;
    std::set<int> widthsBelowHalf;
    int widestText = 0, preparingText = 0;
    for (const auto& look : seen)
    {
        if (shown.find (look.describe() + ", filled " + std::to_string (look.fillWidth) + ",") == std::string::npos)
            shown += "\n  " + look.describe() + ", filled " + std::to_string (look.fillWidth) + ", text " + std::to_string (look.centredTextWidth (button.getWidth())) + " wide";
        if (look.dimmed && ! look.fill)
            preparingText = std::max (preparingText, look.centredTextWidth (button.getWidth()));
        if (look.dimmed && look.fill && look.fillWidth < (button.getWidth() - 8) / 2)
        {
            widthsBelowHalf.insert (look.fillWidth);
            widestText = std::max (widestText, look.centredTextWidth (button.getWidth()));
        }
    }

    EXPECT_GT (preparingText, idle.centredTextWidth (button.getWidth())) << "\"Preparing…\" first; in turn:" << shown;
    EXPECT_GT (widthsBelowHalf.size(), static_cast<size_t> (numSources)) << "the bar moves between the sources' own steps; in turn:" << shown;
    EXPECT_GT (widestText, preparingText + 30) << "\"3 of 8 · 0:04 left\" is wider than \"Preparing…\"; in turn:" << shown;

    const auto report = x11.waitForWindow (program->getPid(), AlertTitles::complete.toStdString(), 60s);
    ASSERT_TRUE (report.has_value()) << describe();
    EXPECT_TRUE (dismiss (*report)) << describe();
}
