#include "TestFiles.h"
#include "X11Session.h"
#include "ui/AlertTitles.h"
#include "ui/MainComponentLayout.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace
{
/** Drives the real program through its real file dialogs as a user would, with xdotool. */
class ProgramBatchTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        ASSERT_TRUE (x11.isOpen()) << "needs an X display (run under xvfb-run)";
        x11.createWindowManagerAtoms();

        ASSERT_TRUE (folder.getChildFile ("sources").createDirectory().wasOk());
        ASSERT_TRUE (folder.getChildFile ("out").createDirectory().wasOk());
        // A fresh profile whose dialogs keep no recent files: their suggestion pop-up would
        // otherwise take the Return that accepts a typed location.
        ASSERT_TRUE (folder.getChildFile ("home/.config/gtk-3.0/settings.ini").create().wasOk());
        ASSERT_TRUE (folder.getChildFile ("home/.config/gtk-3.0/settings.ini").replaceWithText ("[Settings]\ngtk-recent-files-enabled=false\n"));
        writeWav (folder.getChildFile ("sources/one.wav"), makeNoise (1, 4410, 1), 44100.0, 16);
        writeWav (folder.getChildFile ("sources/two.wav"), makeNoise (2, 2205, 2), 48000.0, 24);
        writeWav (folder.getChildFile ("ir.wav"), makeBuffer (2, { 1.0f, 0.5f, 0.25f }), 44100.0, 32);

        auto arguments = programArguments();
        arguments.insert (arguments.begin(), TARVOX_PROGRAM_PATH);
        pid = startProgram (arguments, { "HOME=" + path ("home") });
        ASSERT_GT (pid, 0);
        const auto found = x11.waitForWindow (pid, "Tarvox", 20s);
        ASSERT_TRUE (found.has_value());
        window = *found;
        origin = x11.waitForSettledGeometry (window);
    }

    void TearDown() override
    {
        if (pid > 0)
        {
            EXPECT_EQ (closeProgram (x11, window, pid), 0);
        }
        TemporaryFolderTest::TearDown();
    }

    /** The arguments the program starts with after its name, once the files above exist. */
    virtual std::vector<std::string> programArguments() { return {}; }

    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

    void click (juce::Point<int> position)
    {
        runCommand ({ "xdotool", "mousemove", std::to_string (origin.x + position.x), std::to_string (origin.y + position.y), "click", "1" });
    }

    /** Clicks a button of the window until the dialog titled title shows (a click that comes
        while the window is still settling can go unseen), types a location into the dialog,
        presses Return and waits for the dialog to close.
    */
    void chooseInDialog (juce::Point<int> button, const std::string& title, const std::string& location)
    {
        std::optional<X11Session::Window> dialog;

        for (int attempt = 0; attempt < 3 && ! dialog.has_value(); ++attempt)
        {
            click (button);
            dialog = x11.waitForWindow (0, title, 10s);
        }

        ASSERT_TRUE (dialog.has_value()) << "no dialog titled " << title;
        // Keys that come while the dialog is still settling can go unseen as well.
        for (int attempt = 0; attempt < 3 && x11.waitForWindow (0, title, 50ms).has_value(); ++attempt)
        {
            runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*dialog) });
            std::this_thread::sleep_for (300ms);
            runCommand ({ "xdotool", "key", "ctrl+l" });
            std::this_thread::sleep_for (300ms);
            runCommand ({ "xdotool", "key", "ctrl+a", "type", "--delay", "10", location });
            std::this_thread::sleep_for (500ms);
            runCommand ({ "xdotool", "key", "Return" });

            for (int i = 0; i < 50 && x11.waitForWindow (0, title, 50ms).has_value(); ++i)
                std::this_thread::sleep_for (100ms);
        }

        ASSERT_FALSE (x11.waitForWindow (0, title, 50ms).has_value()) << title << " did not close";
    }

    X11Session x11;
    pid_t pid = -1;
    X11Session::Window window = 0;
    X11Session::Geometry origin {};
};

/** The program started as a file manager's "Open with" starts it, with files to convolve. */
class ProgramStartedWithFilesTest : public ProgramBatchTest
{
protected:
    std::vector<std::string> programArguments() override
    {
        // Audio inside, so that it would be convolved if the list took it in spite of its name.
        writeWav (folder.getChildFile ("sources/notes.txt"), makeNoise (1, 441, 3), 44100.0, 16);
        return { path ("sources/one.wav"), path ("sources/notes.txt"), path ("sources/two.wav") };
    }
};
} // namespace

TEST_F (ProgramBatchTest, ConvolvesTwoSourcesChosenThroughTheDialogs)
{
    for (auto* source : { "sources/one.wav", "sources/two.wav" })
        chooseInDialog (MainComponentLayout::centreOf (MainComponentLayout::addButton), "Open .wav files", path (source));

    chooseInDialog (MainComponentLayout::centreOf (MainComponentLayout::selectButton, 0), "Open .wav file", path ("ir.wav"));
    chooseInDialog (MainComponentLayout::centreOf (MainComponentLayout::selectButton, 1), "Select output path", path ("out"));

    click (MainComponentLayout::centreOf (MainComponentLayout::convolveButton));
    const auto report = x11.waitForWindow (pid, AlertTitles::complete.toStdString(), 30s);
    ASSERT_TRUE (report.has_value()) << "no completion dialog";
    runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*report), "key", "Return" });

    juce::String error;
    const auto one = ConvolutionEngine::loadAudioFile (folder.getChildFile ("out/conv_one.wav"), error);
    const auto two = ConvolutionEngine::loadAudioFile (folder.getChildFile ("out/conv_two.wav"), error);
    EXPECT_EQ (one.buffer.getNumSamples(), 4410 + 2);
    EXPECT_EQ (one.buffer.getNumChannels(), 2);
    EXPECT_EQ (one.sampleRate, 44100.0);
    EXPECT_EQ (two.buffer.getNumSamples(), 2205 + 2);
    EXPECT_EQ (two.bitDepth, 24);
    EXPECT_NEAR (std::max (ConvolutionEngine::findPeak (one.buffer), ConvolutionEngine::findPeak (two.buffer)), 0.99f, 1.0e-3f)
        << "one shared gain brings the louder result to 0.99";
}

TEST_F (ProgramStartedWithFilesTest, ConvolvesTheWavFilesOfItsCommandLine)
{
    chooseInDialog (MainComponentLayout::centreOf (MainComponentLayout::selectButton, 0), "Open .wav file", path ("ir.wav"));
    chooseInDialog (MainComponentLayout::centreOf (MainComponentLayout::selectButton, 1), "Select output path", path ("out"));

    click (MainComponentLayout::centreOf (MainComponentLayout::convolveButton));
    const auto report = x11.waitForWindow (pid, AlertTitles::complete.toStdString(), 30s);
    ASSERT_TRUE (report.has_value()) << "no completion dialog: the command line's files are not in the list";
    runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*report), "key", "Return" });

    juce::StringArray written;
    for (const auto& entry : juce::RangedDirectoryIterator (folder.getChildFile ("out"), false))
        written.add (entry.getFile().getFileName());
    written.sort (false);
    EXPECT_EQ (written.joinIntoString (" "), "conv_one.wav conv_two.wav") << "the text file stays out of the list";
}
