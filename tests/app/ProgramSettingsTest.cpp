#include "Eventually.h"
#include "WindowManagerTest.h"
#include "read/AudioLoading.h"
#include "ui/AlertTitles.h"
#include "ui/MainComponentLayout.h"

#include <gtest/gtest.h>

#include <csignal>

using namespace std::chrono_literals;
using namespace MainComponentLayout;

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

    juce::File settingsFile() const { return folder.getChildFile ("home/.config/tarvox/settings.xml"); }

    /** The value kept under the name, once the program has saved its settings. */
    juce::String keptValue (const char* name) const
    {
        const auto xml = juce::parseXML (settingsFile());
        if (xml == nullptr)
            return "(no settings)";
        for (const auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == name)
                return value->getStringAttribute ("val");
        return "(not kept)";
    }
};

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
    ASSERT_EQ (result.buffer.getNumSamples(), 4800 + 1) << error;
    const auto* samples = result.buffer.getReadPointer (0);
    const auto [lowest, highest] = std::minmax_element (samples, samples + result.buffer.getNumSamples());
    EXPECT_LT (*lowest, -0.1f);
    EXPECT_GT (*highest, 0.1f);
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
        ASSERT_TRUE (settingsFile().deleteFile());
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
