/*
 * Runs the real program to check which choices it keeps in its settings file and what it makes of
 * values kept earlier. The fixture's programArguments() lays out the audio files, the output
 * folder and, where keptSettings() gives elements, a settings file; the derived fixtures override
 * these to vary the start. A test of kept values drives the window, ends the process by a close, a
 * signal or a kill, and then reads the file through keptValue(). The values are read after the
 * process has gone, so that no save is still under way.
 */
#include "Eventually.h"
#include "ScreenLooks.h"
#include "WindowManagerTest.h"
#include "read/AudioLoading.h"
#include "ui/AlertTitles.h"
#include "ui/MainComponentLayout.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;
using namespace MainComponentLayout;
using namespace ScreenLooks;

namespace
{
/** The real program under openbox, started with a source, an IR and an output folder on its
    command line, and with the settings its last start would have kept.
*/
class ProgramSettingsTest : public WindowManagerTest
{
protected:
    std::vector<std::string> programArguments() override
    {
        EXPECT_TRUE (folder.getChildFile ("out").createDirectory().wasOk());
        writeWav (folder.getChildFile ("take.wav"), makeNoise (1, 4800, 1), 48000.0, 16);
        writeWav (folder.getChildFile ("ir.wav"), makeBuffer (1, { 1.0f, 0.5f }), 48000.0, 24);
        // Virtual, so a derived fixture decides here what the program finds; where it gives
        // nothing, no settings file is written.
        const auto kept = keptSettings();
        if (kept.isNotEmpty())
        {
            EXPECT_TRUE (settingsFile().create().wasOk());
            EXPECT_TRUE (settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n" + kept + "</PROPERTIES>\n"));
        }
        return { "--ir", path ("ir.wav"), "--output-dir", path ("out"), path ("take.wav") };
    }

    /** The VALUE elements of the settings file the program starts with; none without. */
    virtual juce::String keptSettings() { return {}; }

    // Lies below the home folder that ProgramDriver is given, which is where the program looks for
    // its settings.
    juce::File settingsFile() const { return folder.getChildFile ("home/.config/tarvox/settings.xml"); }

    /** The value kept under the name, once the program has saved its settings. */
    juce::String keptValue (const char* name) const
    {
        // parseXML gives null for a file that is absent or not well formed. The two bracketed
        // answers differ, so a failed comparison tells a file without settings from a name missing
        // in it.
        const auto xml = juce::parseXML (settingsFile());
        if (xml == nullptr)
            return "(no settings)";
        for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == name)
                return value->getStringAttribute ("val");
        return "(not kept)";
    }
};

// Remembers an impulse response and an output folder below "gone", a folder that nothing here
// creates.
class RememberedGoneTest : public ProgramSettingsTest
{
protected:
    juce::String keptSettings() override
    {
        return "  <VALUE name=\"impulseResponse\" val=\"" + folder.getChildFile ("gone/hall.wav").getFullPathName() + "\"/>\n"
               + "  <VALUE name=\"outputDirectory\" val=\"" + folder.getChildFile ("gone").getFullPathName() + "\"/>\n";
    }

    std::vector<std::string> programArguments() override
    {
        // Called for the files and settings it writes. Its arguments are dropped, since --ir and
        // --output-dir would name paths that do exist beside the remembered ones.
        ProgramSettingsTest::programArguments();
        return {};
    }
};

// Comparisons with a NaN are false, so a wet value like this slips through a plain test for too
// low or too high.
class RememberedNotANumberTest : public ProgramSettingsTest
{
protected:
    juce::String keptSettings() override { return "  <VALUE name=\"wetPercent\" val=\"nan\"/>\n"; }
};
} // namespace

TEST_F (RememberedNotANumberTest, AWetThatIsNotANumberIsTakenAsItsDefault)
{
    const auto report = program->openDialog (centreOf (convolveButton), AlertTitles::complete.toStdString());
    ASSERT_TRUE (report.has_value()) << describe();
    ASSERT_TRUE (dismiss (*report)) << describe();

    // All wet at the default: the source through the IR, brought to 0.99, not one value.
    juce::String error;
    const auto result = tarvox::loadAudioFile (folder.getChildFile ("out/conv_take.wav"), error);
    // 4800 samples through an IR of 2 give 4800 + 2 - 1 = 4801. A failed load must end the test
    // here, as the extremes below are dereferenced and need at least one sample.
    ASSERT_EQ (result.buffer.getNumSamples(), 4800 + 1) << error;
    const auto* samples = result.buffer.getReadPointer (0);
    const auto [lowest, highest] = std::minmax_element (samples, samples + result.buffer.getNumSamples());
    EXPECT_LT (*lowest, -0.1f);
    EXPECT_GT (*highest, 0.1f);
    // The peak may lie on either side of zero, so the larger magnitude counts: a lowest of -0.99
    // and a highest of 0.7 give 0.99.
    EXPECT_NEAR (std::max (-*lowest, *highest), 0.99f, 1.0e-3f);

    ASSERT_EQ (program->close(), 0) << describe();
    closedByTest = true;
    EXPECT_EQ (keptValue ("wetPercent"), "100.0");
}

TEST_F (ProgramSettingsTest, SigtermAndSighupQuitKeepingTheChoices)
{
    for (const auto signal : { SIGTERM, SIGHUP })
    {
        SCOPED_TRACE (strsignal (signal));
        // Whatever is read at the end of a pass was thus saved after this point, not left by an
        // earlier save or by the pass before.
        ASSERT_TRUE (settingsFile().deleteFile());
        // The first pass uses the program already running; SIGTERM has ended it by the second.
        // Calling programArguments() again does not bring the settings file back, because
        // keptSettings() is empty in this fixture.
        if (signal != SIGTERM)
        {
            program = std::make_unique<ProgramDriver> (x11, folder.getChildFile ("home"), programArguments());
            ASSERT_TRUE (program->isShowing()) << describe();
        }

        ASSERT_EQ (kill (program->getPid(), signal), 0);
        EXPECT_EQ (waitForExit (program->getPid(), 20s), 0) << describe();
        EXPECT_EQ (keptValue ("impulseResponse"), juce::String (path ("ir.wav")));
        EXPECT_EQ (keptValue ("outputDirectory"), juce::String (path ("out")));
    }
    closedByTest = true;
}

TEST_F (RememberedGoneTest, AnImpulseResponseAndAFolderGoneSinceTheLastStartAreNamedInANote)
{
    EXPECT_TRUE (eventually ([this] { return countAccentTextPixels (program->capture (boundsOf (noteLabel))) > 100; }, 10s)) << "no note of what is gone";
}

TEST_F (ProgramSettingsTest, ChoicesAreKeptAsTheyChangeSoThatAnEndWithoutAWordLosesNone)
{
    // The option's box, and the prefix typed anew.
    const auto box = boundsOf (levelToggle).withWidth (boundsOf (levelToggle).getHeight());
    // The square at the toggle's left end, as wide as the toggle is high. Its look before the
    // click is what the wait below compares with.
    const auto ticked = program->capture (box);
    program->click (box.getCentre());
    ASSERT_TRUE (eventually ([&] { return countChangedPixels (ticked, program->capture (box)) > 10; }, 10s)) << describe();
    program->click (boundsOf (prefixEditor).getCentre());
    // Ctrl+A selects the old prefix, so the typed letters replace it instead of adding to it.
    program->keys ({ "ctrl+a", "w", "e", "t", "underscore" });

    // SIGKILL cannot be caught, so nothing can be saved on the way out: the values below must have
    // reached the file before.
    ASSERT_EQ (kill (program->getPid(), SIGKILL), 0);
    waitForExit (program->getPid(), 10s);
    closedByTest = true;
    EXPECT_EQ (keptValue ("maintainRelativeLevel"), "0");
    EXPECT_EQ (keptValue ("prefix"), "wet_");
    EXPECT_EQ (keptValue ("impulseResponse"), juce::String (path ("ir.wav")));
}

TEST_F (ProgramSettingsTest, EachFileDialogOpensWhereTheLastOneWas)
{
    const auto takes = folder.getChildFile ("takes"), irs = folder.getChildFile ("irs");
    ASSERT_TRUE (takes.createDirectory().wasOk() && irs.createDirectory().wasOk());
    for (const auto* name : { "one.wav", "two.wav" })
        writeWav (takes.getChildFile (name), makeNoise (1, 480, 3), 48000.0, 16);
    writeWav (irs.getChildFile ("plate.wav"), makeBuffer (1, { 1.0f, 0.25f }), 48000.0, 24);
    writeWav (irs.getChildFile ("room.wav"), makeBuffer (1, { 0.5f, 0.25f }), 48000.0, 24);

    // Each dialog takes a name alone, as it is in the folder the dialog is in.
    ASSERT_TRUE (program->chooseInDialog (centreOf (addButton), "Open .wav files", takes.getChildFile ("one.wav").getFullPathName().toStdString())) << describe();
    // A bare name is found just in the folder the dialog shows, so this succeeds if the dialog
    // opened in "takes", where the first Add ended.
    ASSERT_TRUE (program->chooseInDialog (centreOf (addButton), "Open .wav files", "two.wav")) << "the second Add opened elsewhere\n"
                                                                                               << describe();
    ASSERT_TRUE (program->chooseInDialog (centreOf (selectButton, 0), "Open .wav file", irs.getChildFile ("plate.wav").getFullPathName().toStdString())) << describe();
    ASSERT_TRUE (program->chooseInDialog (centreOf (selectButton, 0), "Open .wav file", "room.wav")) << "the IR's dialog opened elsewhere\n"
                                                                                                     << describe();

    const auto report = program->openDialog (centreOf (convolveButton), AlertTitles::complete.toStdString());
    ASSERT_TRUE (report.has_value()) << describe();
    ASSERT_TRUE (dismiss (*report)) << describe();
    // The first came from the command line, the other two from the two Add dialogs.
    for (const auto* name : { "conv_take.wav", "conv_one.wav", "conv_two.wav" })
        EXPECT_TRUE (folder.getChildFile ("out").getChildFile (name).existsAsFile()) << name;
    ASSERT_EQ (program->close(), 0) << describe();
    closedByTest = true;
    // The last pick counts: room.wav, not plate.wav or the ir.wav of the command line.
    EXPECT_EQ (keptValue ("impulseResponse"), irs.getChildFile ("room.wav").getFullPathName());
    EXPECT_EQ (keptValue ("sourceFolder"), takes.getFullPathName()) << "and where Add was, for the next start";
}
