/*
 * Starts the real program on an X display and follows batches from the chosen sources to the WAV
 * files written. The base fixture writes two sources and an impulse response into a temporary
 * folder, then starts the program with what programArguments() gives; the derived fixtures
 * override that to pass files and options. The tests click through the driver, wait for the
 * completion or error dialog and dismiss it with Return before they look at the results. The
 * window is closed at the end, and an exit status of 0 is expected.
 */
#include "ProgramDriver.h"
#include "TestFiles.h"
#include "base/Peak.h"
#include "read/AudioLoading.h"
#include "ui/AlertTitles.h"
#include "ui/MainComponentLayout.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarvox;

using namespace std::chrono_literals;

namespace
{
/** Drives the real program through its real file dialogs as a user would, with xdotool. */
class ProgramBatchTest : public TemporaryFolderTest
{
protected:
    // The files come before the driver because its constructor already launches the program with
    // their paths. A failed assertion returns early and leaves program null.
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        ASSERT_TRUE (x11.isOpen()) << "no X display";
        x11.createWindowManagerAtoms();

        ASSERT_TRUE (folder.getChildFile ("sources").createDirectory().wasOk());
        ASSERT_TRUE (folder.getChildFile ("out").createDirectory().wasOk());
        writeWav (folder.getChildFile ("sources/one.wav"), makeNoise (1, 4410, 1), 44100.0, 16);
        writeWav (folder.getChildFile ("sources/two.wav"), makeNoise (2, 2205, 2), 48000.0, 24);
        writeWav (folder.getChildFile ("ir.wav"), makeBuffer (2, { 1.0f, 0.5f, 0.25f }), 44100.0, 32);

        program = std::make_unique<ProgramDriver> (x11, folder.getChildFile ("home"), programArguments());
        ASSERT_TRUE (program->isShowing()) << program->describe();
    }

    // Runs even after a failed SetUp, hence the null check. The program has its home inside the
    // temporary folder, so it is closed before the base class tears down.
    void TearDown() override
    {
        if (program != nullptr && program->isShowing())
        {
            EXPECT_EQ (program->close(), 0) << program->describe();
        }
        TemporaryFolderTest::TearDown();
    }

    /** The arguments the program starts with after its name, once the files above exist. */
    virtual std::vector<std::string> programArguments() { return {}; }

    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

    /** The names in the output folder, in order, one space between. */
    juce::String writtenNames() const
    {
        juce::StringArray written;
        for (const auto& entry : juce::RangedDirectoryIterator (folder.getChildFile ("out"), false))
            written.add (entry.getFile().getFileName());
        // Directory order is not fixed, so the names are sorted before they are compared as one
        // string.
        written.sort (false);
        return written.joinIntoString (" ");
    }

    // Declared before program, which holds a reference to it: members are destroyed in reverse, so
    // the driver goes first.
    X11Session x11;
    std::unique_ptr<ProgramDriver> program;
};

// SetUp reaches the override by virtual dispatch, so the fixture only has to name its files. The
// text file sits between the two sources, so leaving it out must not stop the one after it from
// being taken.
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

/** Started as tarvox-cli is: the IR, the output folder and the sources on its command line. */
class ProgramStartedWithItsChoicesTest : public ProgramStartedWithFilesTest
{
protected:
    std::vector<std::string> programArguments() override
    {
        folder.getChildFile ("out").createDirectory();
        auto arguments = ProgramStartedWithFilesTest::programArguments();
        // The options go in front of the files, one with its value as a separate argument and one
        // joined by =, so both spellings reach the real program.
        arguments.insert (arguments.begin(), { "--ir", path ("ir.wav"), "--output-dir=" + path ("out") });
        return arguments;
    }
};
} // namespace

TEST_F (ProgramBatchTest, ConvolvesTwoSourcesChosenThroughTheDialogs)
{
    // Each round opens the dialog anew and adds one file, so the second must join the first rather
    // than replace it.
    for (auto* source : { "sources/one.wav", "sources/two.wav" })
        ASSERT_TRUE (program->chooseInDialog (MainComponentLayout::centreOf (MainComponentLayout::addButton), "Open .wav files", path (source))) << program->describe();

    ASSERT_TRUE (program->chooseInDialog (MainComponentLayout::centreOf (MainComponentLayout::selectButton, 0), "Open .wav file", path ("ir.wav"))) << program->describe();
    ASSERT_TRUE (program->chooseInDialog (MainComponentLayout::centreOf (MainComponentLayout::selectButton, 1), "Select output path", path ("out"))) << program->describe();

    const auto report = program->openDialog (MainComponentLayout::centreOf (MainComponentLayout::convolveButton), AlertTitles::complete.toStdString());
    ASSERT_TRUE (report.has_value()) << "no completion dialog\n"
                                     << program->describe();
    // Keys go to the focused window, and without a window manager the dialog may not have the
    // focus, so it is given before Return.
    runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*report), "key", "Return" });

    juce::String error;
    const auto one = loadAudioFile (folder.getChildFile ("out/conv_one.wav"), error);
    const auto two = loadAudioFile (folder.getChildFile ("out/conv_two.wav"), error);
    // Full convolution gives N + M - 1 samples: 4410 with the 3-sample response makes 4412, and
    // 2205 makes 2207. The mono source comes out with the response's two channels.
    EXPECT_EQ (one.buffer.getNumSamples(), 4410 + 2);
    EXPECT_EQ (one.buffer.getNumChannels(), 2);
    EXPECT_EQ (one.sampleRate, 44100.0);
    EXPECT_EQ (two.buffer.getNumSamples(), 2205 + 2);
    EXPECT_EQ (two.bitDepth, 24);
    // With a shared gain the quieter file may peak below 0.99, so the larger of the two peaks is
    // compared.
    EXPECT_NEAR (std::max (Peak::of (one.buffer), Peak::of (two.buffer)), 0.99f, 1.0e-3f)
        << "one shared gain brings the louder result to 0.99";
}

TEST_F (ProgramStartedWithFilesTest, ConvolvesTheWavFilesOfItsCommandLine)
{
    ASSERT_TRUE (program->chooseInDialog (MainComponentLayout::centreOf (MainComponentLayout::selectButton, 0), "Open .wav file", path ("ir.wav"))) << program->describe();
    ASSERT_TRUE (program->chooseInDialog (MainComponentLayout::centreOf (MainComponentLayout::selectButton, 1), "Select output path", path ("out"))) << program->describe();

    const auto report = program->openDialog (MainComponentLayout::centreOf (MainComponentLayout::convolveButton), AlertTitles::complete.toStdString());
    ASSERT_TRUE (report.has_value()) << "no completion dialog: the command line's files are not in the list\n"
                                     << program->describe();
    runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*report), "key", "Return" });

    EXPECT_EQ (writtenNames(), "conv_one.wav conv_two.wav") << "the text file stays out of the list";
}

TEST_F (ProgramStartedWithItsChoicesTest, ConvolvesWithTheIrAndIntoTheFolderOfItsCommandLineAndNamesWhatItLeftOut)
{
    const auto report = program->openDialog (MainComponentLayout::centreOf (MainComponentLayout::convolveButton), AlertTitles::complete.toStdString());
    ASSERT_TRUE (report.has_value()) << "no completion dialog: the IR or the output folder of the command line was not taken\n"
                                     << program->describe();
    runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*report), "key", "Return" });

    EXPECT_EQ (writtenNames(), "conv_one.wav conv_two.wav");
    EXPECT_TRUE (folder.getChildFile ("home/program-output.txt").loadFileAsString().contains ("Tarvox: not a WAV file, left out: " + juce::String (path ("sources/notes.txt")) + "\n"));
}

// Three starts share one home folder, which is what carries the choices over. Each run is ended
// before the next one starts, and the last is left to TearDown.
TEST_F (ProgramStartedWithItsChoicesTest, RemembersItsChoicesForTheNextStartAndForgetsThemWhenAsked)
{
    ASSERT_EQ (program->close(), 0) << program->describe();
    EXPECT_TRUE (folder.getChildFile ("home/.config/tarvox/settings.xml").existsAsFile());

    // Started again with a source alone: the IR and the folder are those of the start before.
    program = std::make_unique<ProgramDriver> (x11, folder.getChildFile ("home"), std::vector<std::string> { path ("sources/one.wav") });
    ASSERT_TRUE (program->isShowing()) << program->describe();
    auto report = program->openDialog (MainComponentLayout::centreOf (MainComponentLayout::convolveButton), AlertTitles::complete.toStdString());
    ASSERT_TRUE (report.has_value()) << "no completion dialog: the choices were not remembered\n"
                                     << program->describe();
    runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*report), "key", "Return" });
    // The first start never convolved, so this file has to come from the second, with both
    // remembered choices in use.
    EXPECT_TRUE (folder.getChildFile ("out/conv_one.wav").existsAsFile());
    ASSERT_EQ (program->close(), 0) << program->describe();

    // Forgotten, the start is a first one: no impulse response is chosen.
    program = std::make_unique<ProgramDriver> (x11, folder.getChildFile ("home"), std::vector<std::string> { "--reset-settings", path ("sources/one.wav") });
    ASSERT_TRUE (program->isShowing()) << program->describe();
    // The same click now has to end in the error dialog: a source is given, so what is missing is
    // a forgotten choice.
    report = program->openDialog (MainComponentLayout::centreOf (MainComponentLayout::convolveButton), AlertTitles::error.toStdString());
    ASSERT_TRUE (report.has_value()) << "no error dialog: the choices were not forgotten\n"
                                     << program->describe();
    runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*report), "key", "Return" });
}
