#include "Eventually.h"
#include "ScreenLooks.h"
#include "WindowManagerTest.h"
#include "read/AudioLoading.h"
#include "ui/AlertTitles.h"
#include "ui/MainComponentLayout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sched.h>
#include <thread>

using namespace std::chrono_literals;
using namespace MainComponentLayout;
using namespace ScreenLooks;

namespace
{
/** The real program under openbox, started with a batch on its command line that outlasts
    the questions asked during it. The sources are links to one file, which costs the batch as
    much as many files but the test nothing to make.
*/
class LongBatchTest : public WindowManagerTest
{
protected:
    static constexpr int numSources = 96;

    std::vector<std::string> programArguments() override
    {
        const auto sources = folder.getChildFile ("long");
        EXPECT_TRUE (sources.createDirectory().wasOk());
        EXPECT_TRUE (folder.getChildFile ("out").createDirectory().wasOk());
        constexpr int sourceLength = 90 * 48000, irLength = 5 * 48000;
        const auto first = sources.getChildFile ("0 take.wav");
        writeWav (first, makeNoise (2, sourceLength, 1), 48000.0, 16);
        std::vector<std::string> arguments { "--ir", path ("ir.wav"), "--output-dir", path ("out"), first.getFullPathName().toStdString() };
        for (int i = 1; i < numSources; ++i)
        {
            const auto link = sources.getChildFile (juce::String (i) + " take.wav").getFullPathName().toStdString();
            std::filesystem::create_hard_link (first.getFullPathName().toStdString(), link);
            arguments.push_back (link);
        }
        writeWav (folder.getChildFile ("ir.wav"), makeNoise (2, irLength, 99), 48000.0, 24);
        return arguments;
    }

    ButtonLook lookOf (const juce::String& button) { return ButtonLook (program->capture (boundsOf (button))); }

    /** The first row of the source list, whose text dims as a button's does. */
    ButtonLook lookOfFirstRow() { return ButtonLook (program->capture (boundsOf (list).withHeight (24).withTrimmedLeft (1).withWidth (200))); }

    /** Clicks Convolve until the batch runs, as its button's dimmed text shows. A click while
        the window is still settling can go unseen; one that was seen is never repeated, as it
        would ask whether to stop. On one core, as on the smallest machine, the batch lasts
        however many cores this one has: it takes its threads from the cores it may use.
    */
    bool startBatch()
    {
        cpu_set_t usable, one;
        if (sched_getaffinity (0, sizeof (usable), &usable) != 0)
            return false;
        CPU_ZERO (&one);
        for (std::size_t cpu = 0; cpu < CPU_SETSIZE && CPU_COUNT (&one) == 0; ++cpu)
            if (CPU_ISSET (cpu, &usable))
                CPU_SET (cpu, &one);
        if (sched_setaffinity (program->getPid(), sizeof (one), &one) != 0)
            return false;

        for (int click = 0; click < 3; ++click)
        {
            program->click (centreOf (convolveButton));
            if (eventually ([this] { return lookOf (convolveButton).dimmed; }, 5s))
                return true;
        }
        return false;
    }

    /** The stop question once it shows, or nothing. */
    std::optional<X11Session::Window> waitForQuestion() { return x11.waitForWindow (program->getPid(), "Stop the batch?", 20s); }

    /** Presses the key in the window and gives whether it has gone. */
    bool answer (X11Session::Window window, const char* key)
    {
        runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (window), "key", key });
        return eventually ([&] { return ! x11.isViewable (window); }, 10s);
    }

    /** Waits until the batch has convolved a source, as the bar shows. */
    bool waitForFirstSource()
    {
        return eventually ([this] { return lookOf (convolveButton).fill; }, 60s);
    }

    /** How many outputs the batch has written. */
    int numWritten() const
    {
        int written = 0;
        for (int i = 0; i < numSources; ++i)
            written += folder.getChildFile ("out/conv_" + juce::String (i) + " take.wav").existsAsFile() ? 1 : 0;
        return written;
    }
};
/** The same batch with a gain per file: the option to keep the relative level was turned off at
    the last start.
*/
class LongBatchOfGainsPerFileTest : public LongBatchTest
{
protected:
    std::vector<std::string> programArguments() override
    {
        const auto settings = folder.getChildFile ("home/.config/tarvox/settings.xml");
        EXPECT_TRUE (settings.create().wasOk());
        EXPECT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"maintainRelativeLevel\" val=\"0\"/>\n</PROPERTIES>\n"));
        return LongBatchTest::programArguments();
    }
};
} // namespace

TEST_F (LongBatchTest, TheConvolveButtonAsksWhetherToStopAndTheControlsThatMakeTheBatchAreInsensitiveWhileItRuns)
{
    ASSERT_FALSE (lookOf (addButton).dimmed) << lookOf (addButton).describe();
    ASSERT_TRUE (startBatch()) << describe();

    // Every control that makes a batch dims; Help does not.
    for (const auto& control : { addButton, removeButton, selectButton })
        EXPECT_TRUE (eventually ([&] { return lookOf (control).dimmed; }, 10s)) << control << ": " << lookOf (control).describe();
    EXPECT_TRUE (eventually ([&] { return lookOfFirstRow().dimmed; }, 10s)) << "the list: " << lookOfFirstRow().describe();
    EXPECT_FALSE (lookOf (helpButton).dimmed) << lookOf (helpButton).describe();

    // Pressing the busy button asks; keeping it running leaves the batch as it was.
    program->click (centreOf (convolveButton));
    auto question = waitForQuestion();
    ASSERT_TRUE (question.has_value()) << "Convolve during a batch asks whether to stop it\n"
                                       << describe();
    ASSERT_TRUE (answer (*question, "Escape")) << describe();
    EXPECT_TRUE (lookOf (convolveButton).dimmed) << "the batch runs on";

    // The insensitive controls open nothing.
    program->click (centreOf (addButton));
    EXPECT_FALSE (x11.waitForWindow (0, "Open .wav files", 2s).has_value()) << "Add opened its dialog during the batch";
    program->click (centreOf (selectButton, 0));
    EXPECT_FALSE (x11.waitForWindow (0, "Open .wav file", 2s).has_value()) << "Select opened its dialog during the batch";

    program->click (centreOf (convolveButton));
    question = waitForQuestion();
    ASSERT_TRUE (question.has_value()) << describe();
    ASSERT_TRUE (answer (*question, "s")) << describe();
    const auto report = x11.waitForWindow (program->getPid(), AlertTitles::stopped.toStdString(), 60s);
    ASSERT_TRUE (report.has_value()) << describe();
    EXPECT_LT (numWritten(), numSources) << "the batch stopped before its end";
    ASSERT_TRUE (dismiss (*report)) << describe();

    for (const auto& control : { addButton, removeButton, selectButton, convolveButton })
        EXPECT_TRUE (eventually ([&] { return ! lookOf (control).dimmed; }, 10s)) << control << " after the batch: " << lookOf (control).describe();
    EXPECT_TRUE (eventually ([&] { return ! lookOfFirstRow().dimmed && ! lookOfFirstRow().text.isEmpty(); }, 10s)) << "the list after the batch: " << lookOfFirstRow().describe();
}

TEST_F (LongBatchTest, ACloseAnsweredWithStopClosesTheWindowOnceTheBatchHasEnded)
{
    ASSERT_TRUE (startBatch()) << describe();
    x11.sendDeleteWindow (program->getWindow());
    const auto question = waitForQuestion();
    ASSERT_TRUE (question.has_value()) << "closing during a batch asks first\n"
                                       << describe();
    ASSERT_TRUE (answer (*question, "s")) << describe();

    // One close: the program ends by itself, with no report standing in its way.
    const auto status = waitForExit (program->getPid(), 60s, false);
    closedByTest = status.has_value();
    EXPECT_EQ (status, 0) << "the window stayed open after the batch stopped\n"
                          << describe();
    EXPECT_LT (numWritten(), numSources) << "the batch stopped before its end";
    EXPECT_TRUE (folder.getChildFile ("home/.config/tarvox/settings.xml").existsAsFile()) << "the choices were kept as on any close";
}

TEST_F (LongBatchTest, ReturnInTheStopQuestionKeepsTheBatchRunning)
{
    ASSERT_TRUE (startBatch()) << describe();
    program->keys ({ "Escape" });
    auto question = waitForQuestion();
    ASSERT_TRUE (question.has_value()) << describe();
    ASSERT_TRUE (answer (*question, "Return")) << describe();

    for (const auto& title : { AlertTitles::stopped, AlertTitles::complete })
        EXPECT_FALSE (x11.waitForWindow (program->getPid(), title.toStdString(), title == AlertTitles::stopped ? 3s : 50ms).has_value()) << "Return stopped the batch";
    EXPECT_TRUE (lookOf (convolveButton).dimmed) << "the batch runs on";

    x11.sendDeleteWindow (program->getWindow());
    question = waitForQuestion();
    ASSERT_TRUE (question.has_value()) << describe();
    ASSERT_TRUE (answer (*question, "s")) << describe();
    EXPECT_EQ (waitForExit (program->getPid(), 60s), 0) << describe();
    closedByTest = true;
}

TEST_F (LongBatchTest, WithOneGainForTheBatchAStopWhileConvolvingWritesNothingAndSaysSo)
{
    ASSERT_TRUE (startBatch()) << describe();
    ASSERT_TRUE (waitForFirstSource()) << describe();
    program->click (centreOf (convolveButton));
    const auto question = waitForQuestion();
    ASSERT_TRUE (question.has_value()) << describe();

    // Nothing can be written before every source is convolved: no Write Finished to press.
    runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (*question), "key", "w" });
    std::this_thread::sleep_for (1s);
    EXPECT_TRUE (x11.isViewable (*question)) << "a key that is no answer leaves the question";
    ASSERT_TRUE (answer (*question, "s")) << describe();

    const auto report = x11.waitForWindow (program->getPid(), AlertTitles::stopped.toStdString(), 60s);
    ASSERT_TRUE (report.has_value()) << "a stopped batch's report is titled so\n"
                                     << describe();
    EXPECT_EQ (numWritten(), 0);
    ASSERT_TRUE (dismiss (*report)) << describe();
}

TEST_F (LongBatchOfGainsPerFileTest, WriteFinishedWritesTheSourcesConvolvedSoFarAndStops)
{
    ASSERT_TRUE (startBatch()) << describe();
    ASSERT_TRUE (waitForFirstSource()) << describe();
    program->click (centreOf (convolveButton));
    const auto question = waitForQuestion();
    ASSERT_TRUE (question.has_value()) << describe();
    ASSERT_TRUE (answer (*question, "w")) << "the question offers Write Finished\n"
                                          << describe();

    const auto report = x11.waitForWindow (program->getPid(), AlertTitles::stopped.toStdString(), 60s);
    ASSERT_TRUE (report.has_value()) << describe();
    const auto written = numWritten();
    EXPECT_GE (written, 1) << "the sources convolved before the answer are written";
    EXPECT_LT (written, numSources);
    for (int i = 0; i < written; ++i)
    {
        juce::String error;
        const auto output = tarvox::loadAudioFile (folder.getChildFile ("out/conv_" + juce::String (i) + " take.wav"), error);
        EXPECT_EQ (output.buffer.getNumSamples(), 95 * 48000 - 1) << i << ": " << error;
    }
    EXPECT_EQ (folder.getChildFile ("out").getNumberOfChildFiles (juce::File::findFilesAndDirectories), written) << "no temporary file stays";
    ASSERT_TRUE (dismiss (*report)) << describe();
}
