/*
 * Drives the main window through whole convolution batches: starting, refusing, reporting,
 * stopping and closing. Tests fill the form through the component's own methods, press Convolve,
 * and pump the message loop while the batch works. The button's properties tell whether a batch
 * runs and how far it is, and alerts on the desktop carry the outcome. Alerts are read and
 * dismissed in one step, so a test must keep what it collects. Output files are then listed or
 * loaded to confirm what the alerts claim.
 */
#include "ConvolveButtonProperties.h"
#include "GuiTestSupport.h"
#include "HelpWindow.h"
#include "MainComponent.h"
#include "TestFiles.h"
#include "base/Peak.h"
#include "read/AudioLoading.h"
#include "ui/AlertTitles.h"
#include "ui/MainComponentLayout.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <fstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

using namespace tarvox;

namespace
{
// Copies of what an alert showed, so they remain usable after the window itself has been
// dismissed.
struct ShownAlert
{
    juce::String title, text;
    juce::MessageBoxIconType icon;
};

/** Whether an alert window is on the desktop. */
bool anAlertShows()
{
    auto& desktop = juce::Desktop::getInstance();

    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)) != nullptr)
            return true;

    return false;
}

/** The alert windows on the desktop, dismissed once read. */
std::vector<ShownAlert> takeAlerts()
{
    std::vector<ShownAlert> alerts;
    auto& desktop = juce::Desktop::getInstance();

    // Counts down, so an alert that left the desktop during the loop would not shift the ones
    // still to be visited. The result therefore lists the alert with the highest desktop index
    // first.
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
        {
            // A text too long for an ordinary alert is in an editor of its own.
            const auto title = alert->getName();
            // The description starts with the title: "Error. No WAV files added." becomes "No WAV
            // files added." Should the title not be found, the text comes out empty.
            auto text = alert->getDescription().fromFirstOccurrenceOf (title + ". ", false, false);
            for (auto* child : alert->getChildren())
                if (auto* editor = dynamic_cast<juce::TextEditor*> (child))
                    text = editor->getText();
            alerts.push_back ({ title, text, alert->getAlertType() });
            alert->exitModalState (0);
        }
    }

    pumpFor (50); // lets the dismissed windows go
    return alerts;
}

// Gives each test a fresh folder, a main component, an output folder and a stereo impulse response
// of 2000 frames at 44.1 kHz. The form itself starts empty: sources come from addSource, the other
// two choices from chooseEverything.
class ConvolutionBatchRunnerTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, since it creates the folder that the paths below are built
        // in.
        TemporaryFolderTest::SetUp();
        component = std::make_unique<MainComponent>();
        convolve = findChild<juce::TextButton> (*component, MainComponentLayout::convolveButton);
        ASSERT_NE (convolve, nullptr);
        output = folder.getChildFile ("out");
        ASSERT_TRUE (output.createDirectory().wasOk());
        ir = folder.getChildFile ("ir.wav");
        writeWav (ir, makeNoise (2, 2000, 1), 44100.0, 24);
    }

    void TearDown() override
    {
        // The component goes first, as its destruction waits for a running batch. Only then are
        // leftover alerts cleared and the folder removed, so no batch is still writing into a
        // folder being deleted.
        component = nullptr;
        takeAlerts();
        TemporaryFolderTest::TearDown();
    }

    /** A source at the IR's rate unless another is given. */
    juce::File addSource (const juce::String& name, int numSamples, double rate = 44100.0)
    {
        const auto file = folder.getChildFile (name);
        // The name's hash seeds the noise, so sources with different names normally differ while
        // each is the same on every run. They are mono with 16 bits.
        writeWav (file, makeNoise (1, numSamples, name.hashCode()), rate, 16);
        component->addSourceFiles ({ file });
        return file;
    }

    void chooseEverything()
    {
        component->impulseResponseChosen ({ ir });
        component->outputDirectoryChosen ({ output });
    }

    // Both readings come from the properties set on the Convolve button, so the tests see the
    // state that the button is given to show.
    bool isProcessing() const { return static_cast<bool> (convolve->getProperties()[ConvolveButtonProperties::processing]); }
    double progress() const { return static_cast<double> (convolve->getProperties()[ConvolveButtonProperties::progress]); }

    /** What the batch and the desktop show, for a wait that runs out. */
    juce::String describe() const
    {
        return juce::String ("the Convolve button is ") + (convolve->isEnabled() ? "enabled" : "disabled") + (isProcessing() ? ", running at " + juce::String (progress()) : juce::String (", idle")) + "; "
               + describeDesktop();
    }

    /** Pumps until the completion alert shows, noting what the button shows meanwhile. */
    std::vector<ShownAlert> waitForCompletion (std::vector<double>* progressSeen = nullptr)
    {
        // Comes back empty if no alert shows within 60 seconds, so callers check the count before
        // they read the first entry. The question whether to stop is an alert window as well and
        // can be what ends the wait.
        std::vector<ShownAlert> alerts;
        pumpUntil ([&] {
                       if (isProcessing())
                       {
                           EXPECT_TRUE (convolve->isEnabled()) << "pressable while running, to stop";
                           EXPECT_FALSE (findChild (*component, MainComponentLayout::addButton)->isEnabled()) << "insensitive while running";
                           // Records a value only when it differs from the last one, which keeps
                           // the list short however often the loop polls.
                           if (progressSeen != nullptr && (progressSeen->empty() || progressSeen->back() != progress()))
                               progressSeen->push_back (progress());
                       }
                       // Alerts are taken only once one shows: taking them pumps the loop for a
                       // while, in which a short batch could run from start to end unseen.
                       if (anAlertShows())
                           alerts = takeAlerts();
                       return ! alerts.empty(); },
                   60000);
        return alerts;
    }

    std::unique_ptr<MainComponent> component;
    juce::TextButton* convolve = nullptr;
    juce::File output, ir;
};
} // namespace

TEST_F (ConvolutionBatchRunnerTest, RefusesToStartNamingEveryProblemOfTheFormInOneAlert)
{
    const auto gone = folder.getChildFile ("gone.wav"), goneFolder = folder.getChildFile ("gone");
    // The steps build on each other, as the form keeps what earlier ones chose. Step 1 adds a
    // source, so the first paragraph disappears from then on. Step 4 picks a valid impulse
    // response together with a missing output folder, which leaves only the output paragraph for
    // the remaining steps.
    const std::vector<std::function<void()>> steps {
        [] {},
        [this] { addSource ("a.wav", 10); },
        [this, gone] { component->impulseResponseChosen ({ gone }); },
        [this] { component->impulseResponseChosen ({ output }); },
        [this, goneFolder] { component->impulseResponseChosen ({ ir }); component->outputDirectoryChosen ({ goneFolder }); },
        [this] { component->outputDirectoryChosen ({ ir }); },
        [this] { component->outputDirectoryChosen ({ juce::File ("/sys") }); },
    };
    // One entry per step, matched by index. Problems are separated by a blank line, and a choice
    // that was made but cannot be used adds its path and the reason on a second line.
    const juce::StringArray expected {
        "No WAV files added.\n\nNo impulse response file selected.\n\nNo output directory selected.",
        "No impulse response file selected.\n\nNo output directory selected.",
        "No impulse response file selected.\n" + gone.getFullPathName() + " no longer exists\n\nNo output directory selected.",
        "No impulse response file selected.\n" + output.getFullPathName() + " is a folder\n\nNo output directory selected.",
        "No output directory selected.\n" + goneFolder.getFullPathName() + " no longer exists",
        "No output directory selected.\n" + ir.getFullPathName() + " is not a folder",
        "No output directory selected.\n/sys cannot be written: Permission denied",
    };

    for (size_t i = 0; i < steps.size(); ++i)
    {
        steps[i]();
        // Calling onClick directly runs the handler before the next line, whereas triggerClick
        // would only post a message.
        convolve->onClick();
        pumpFor (30);
        const auto alerts = takeAlerts();

        ASSERT_EQ (alerts.size(), 1u) << "step " << i;
        EXPECT_EQ (alerts[0].title, AlertTitles::error);
        EXPECT_EQ (alerts[0].text, expected[static_cast<int> (i)]);
        EXPECT_EQ (alerts[0].icon, juce::MessageBoxIconType::WarningIcon);
        EXPECT_FALSE (isProcessing());
        EXPECT_TRUE (convolve->isEnabled());
    }
    EXPECT_FALSE (goneFolder.exists()) << "the output folder is never created";
}

TEST_F (ConvolutionBatchRunnerTest, RunsABatchShowingItsProgressAndReportsTheResult)
{
    // Each source lasts about 45 seconds at 44.1 kHz, work enough for the polling loop to catch
    // the batch between its start and its end.
    for (auto name : { "a.wav", "b.wav", "c.wav", "d.wav", "e.wav", "f.wav" })
        addSource (name, 2000000);
    chooseEverything();
    findChild<juce::TextEditor> (*component, MainComponentLayout::prefixEditor)->setText ("r_");

    convolve->triggerClick();
    std::vector<double> progressSeen;
    const auto alerts = waitForCompletion (&progressSeen);

    ASSERT_EQ (alerts.size(), 1u) << describe();
    EXPECT_EQ (alerts[0].title, AlertTitles::complete);
    EXPECT_EQ (alerts[0].text, "6 of 6 files convolved successfully.");
    EXPECT_EQ (alerts[0].icon, juce::MessageBoxIconType::InfoIcon);
    for (auto name : { "r_a.wav", "r_b.wav", "r_c.wav", "r_d.wav", "r_e.wav", "r_f.wav" })
        EXPECT_TRUE (output.getChildFile (name).existsAsFile()) << name;

    ASSERT_FALSE (progressSeen.empty()) << "the batch was seen running";
    // Progress may pause but not fall back. The values were noted only while the batch ran, so the
    // reset to 0 at the end does not break the order.
    EXPECT_TRUE (std::is_sorted (progressSeen.begin(), progressSeen.end()));
    EXPECT_TRUE (std::any_of (progressSeen.begin(), progressSeen.end(), [] (double p) { return p > 0.0 && p < 1.0; }));
    // A source that takes a while is also seen on its way between the twelfths of the sources
    // convolved and the files written (which the engine's tests of its progress hold).
    EXPECT_TRUE (std::all_of (progressSeen.begin(), progressSeen.end(), [] (double p) { return p >= 0.0 && p <= 1.0; }));

    EXPECT_FALSE (isProcessing());
    // Progress goes back to 0 once the batch is over, which keeps the next batch from starting at
    // the old value.
    EXPECT_EQ (progress(), 0.0);
    EXPECT_TRUE (convolve->isEnabled());
}

TEST_F (ConvolutionBatchRunnerTest, ListsTheFilesThatFailedAndStartsAgainAtOnce)
{
    addSource ("good.wav", 100);
    const auto bad = folder.getChildFile ("bad.wav");
    // The file exists and has the right extension but holds no audio, so it passes into the batch
    // and fails there, without stopping the good source from being written.
    ASSERT_TRUE (bad.replaceWithText ("not audio"));
    component->addSourceFiles ({ bad });
    chooseEverything();

    convolve->triggerClick();
    auto alerts = waitForCompletion();
    ASSERT_EQ (alerts.size(), 1u) << describe();
    EXPECT_EQ (alerts[0].title, AlertTitles::couldNotBeWritten (1));
    EXPECT_EQ (alerts[0].text, "1 of 2 files convolved successfully.\n\nErrors:\nbad.wav: Could not open file: " + bad.getFullPathName());
    EXPECT_EQ (alerts[0].icon, juce::MessageBoxIconType::WarningIcon);

    ASSERT_TRUE (bad.deleteFile());
    // The same path is added again and kept as an entry of its own, so the list is now good, bad,
    // good. With the bad file deleted, two of three succeed.
    component->addSourceFiles ({ folder.getChildFile ("good.wav") });
    convolve->triggerClick();
    alerts = waitForCompletion();
    ASSERT_EQ (alerts.size(), 1u) << describe();
    EXPECT_TRUE (alerts[0].text.startsWith ("2 of 3 files convolved successfully.")) << "the next batch takes the list as it is now";
    EXPECT_EQ (alerts[0].title, AlertTitles::couldNotBeWritten (1));

    // Every file failing: each is counted in the title.
    ASSERT_TRUE (folder.getChildFile ("good.wav").replaceWithText ("not audio either"));
    convolve->triggerClick();
    alerts = waitForCompletion();
    ASSERT_EQ (alerts.size(), 1u) << describe();
    EXPECT_EQ (alerts[0].title, AlertTitles::couldNotBeWritten (3));
}

TEST_F (ConvolutionBatchRunnerTest, ConvolveWhileABatchRunsAsksToStopItAndStartsNothing)
{
    for (auto name : { "a.wav", "b.wav", "c.wav" })
        addSource (name, 400000);
    chooseEverything();

    convolve->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return isProcessing(); })) << describe();
    // The controls expected to be disabled during a batch. The loop checks each direct child
    // against this list, so a new control that should be locked has to be added here as well.
    const juce::StringArray batchControls { MainComponentLayout::list, MainComponentLayout::addButton, MainComponentLayout::removeButton, MainComponentLayout::selectButton, MainComponentLayout::prefixEditor, MainComponentLayout::levelToggle, MainComponentLayout::resampleToggle, MainComponentLayout::wetSlider };
    for (int i = 0; i < component->getNumChildComponents(); ++i)
    {
        auto& child = *component->getChildComponent (i);
        // The labels that show the choices dim with them; the groups' frames, Help and the
        // note do not.
        const auto description = ::describe (child);
        const auto showsAChoice = description.startsWith ("label:") && description != MainComponentLayout::noteLabel;
        EXPECT_EQ (child.isEnabled(), ! batchControls.contains (description) && ! showsAChoice) << description;
    }

    // Tries to change the output folder in the middle of a batch. If the press below started a
    // second batch, or the running one followed the change, conv_a.wav would turn up in this
    // folder, which is checked at the end.
    component->outputDirectoryChosen ({ folder });
    convolve->onClick();
    auto* question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (question, nullptr) << "Convolve asks whether to stop the batch";
    EXPECT_EQ (question->getName(), "Stop the batch?");
    // The answer 0 declines to stop, so the batch is expected to finish all three files.
    question->exitModalState (0);
    pumpFor (50);

    const auto alerts = waitForCompletion();
    ASSERT_EQ (alerts.size(), 1u) << "one batch, one report; " << describe();
    EXPECT_EQ (alerts[0].text, "3 of 3 files convolved successfully.");
    EXPECT_FALSE (folder.getChildFile ("conv_a.wav").exists()) << "the press started nothing";
    // Everything locked during the batch must be usable again, the labels included.
    for (int i = 0; i < component->getNumChildComponents(); ++i)
        EXPECT_TRUE (component->getChildComponent (i)->isEnabled()) << ::describe (*component->getChildComponent (i));
}

TEST_F (ConvolutionBatchRunnerTest, DestroyingTheWindowWaitsForTheBatchToFinishWriting)
{
    for (auto name : { "a.wav", "b.wav", "c.wav", "d.wav" })
        addSource (name, 400000);
    chooseEverything();

    convolve->triggerClick();
    ASSERT_TRUE (pumpUntil ([this] { return isProcessing(); })) << describe();
    // Destroys the component in the middle of the batch. The destructor has to block until the
    // files are written, because they are loaded straight afterwards without any waiting.
    component = nullptr;

    for (auto name : { "conv_a.wav", "conv_b.wav", "conv_c.wav", "conv_d.wav" })
    {
        juce::String error;
        // A full linear convolution has source + impulse response - 1 frames, here 401999. A file
        // cut short by the shutdown would have fewer or fail to load.
        EXPECT_EQ (loadAudioFile (output.getChildFile (name), error).buffer.getNumSamples(), 400000 + 2000 - 1) << name;
    }
    EXPECT_EQ (listFileNames (output).size(), 4) << "no temporary files left";

    pumpFor (200); // the batch's late messages find no component
    EXPECT_TRUE (takeAlerts().empty());
}

TEST_F (ConvolutionBatchRunnerTest, ReturnsToIdleWhenNoThreadCanBeStarted)
{
    addSource ("a.wav", 100);
    chooseEverything();

    // A new thread's stack does not fit under this limit; what the window already has does.
    rlimit previous {};
    getrlimit (RLIMIT_AS, &previous);
    rlim_t pages = 0;
    // The first number in statm is the process's total virtual size in pages. Multiplied by the
    // page size it gives bytes, the unit that RLIMIT_AS counts in.
    std::ifstream ("/proc/self/statm") >> pages;
    const auto used = pages * static_cast<rlim_t> (getpagesize());
    // Leaves 2 MiB of address space above what is already in use. The hard limit stays as it was,
    // since an unprivileged process that lowers it cannot raise it again.
    const rlimit tight { used + (rlim_t { 2 } << 20), previous.rlim_max };
    setrlimit (RLIMIT_AS, &tight);
    // The handler must run directly while the limit holds: a posted click would arrive only after
    // it had been lifted. The limit is put back right after, before alerts, strings and windows
    // need memory of their own.
    convolve->onClick();
    setrlimit (RLIMIT_AS, &previous);

    // Either way an alert ends it: a batch that did start takes a while on a busy machine.
    const auto alerts = waitForCompletion();
    // The outcome depends on how the system provides a thread's stack, so a batch that completed
    // skips the test instead of failing it.
    if (alerts.size() == 1 && alerts[0].title == AlertTitles::complete)
        GTEST_SKIP() << "this system started the thread within the limit";

    ASSERT_EQ (alerts.size(), 1u) << describe();
    EXPECT_EQ (alerts[0].title, AlertTitles::error);
    EXPECT_EQ (alerts[0].text, "Could not start the convolution.");
    EXPECT_FALSE (isProcessing());
    EXPECT_EQ (progress(), 0.0);
    EXPECT_TRUE (convolve->isEnabled());
}

namespace
{
/** Notes the longest wait between its ticks, as a user feels it while a batch runs. */
struct TickWatch final : juce::Timer
{
    // Timer callbacks run on the message thread, so anything that blocks that thread stretches the
    // gap. The first tick only sets the starting point, as zero in last means that none has come
    // yet.
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (last > 0.0)
            longestGap = std::max (longestGap, now - last);
        last = now;
    }

    double last = 0.0, longestGap = 0.0;
};

/** Counts how often the window paints. */
struct PaintCounter final : juce::Component
{
    // Laid over the whole component, it is painted along with what lies beneath, and it lets mouse
    // clicks through to the controls.
    PaintCounter() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};

// Checks isShowing as well as the type, so a help window that exists but is hidden does not count.
bool helpIsShowing()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<HelpWindow*> (desktop.getComponent (i)); window != nullptr && window->isShowing())
            return true;
    return false;
}
/** A window of its own around the main component, as the program shows it. */
class ResponsivenessTest : public TemporaryFolderTest
{
};
} // namespace

TEST_F (ResponsivenessTest, TheWindowKeepsAnsweringWhileABatchOfLargeFilesRuns)
{
    const auto ir = folder.getChildFile ("ir.wav");
    writeWav (ir, makeNoise (2, 3 * 48000, 1), 48000.0, 24);
    const auto out = folder.getChildFile ("out");
    out.createDirectory();

    juce::DocumentWindow window ("Tarvox", juce::Colours::black, 0);
    // The window takes ownership through setContentOwned and deletes the component, so it must not
    // be deleted here.
    auto* component = new MainComponent();
    window.setContentOwned (component, true);
    window.setVisible (true);
    // Declared after the window, so it is destroyed before it and takes itself out of its parent
    // while that still exists.
    PaintCounter counter;
    component->addAndMakeVisible (counter);
    counter.setBounds (component->getLocalBounds());

    // Enough work that the batch outlasts the checks below even on every core of a large machine;
    // links to the same files cost the batch as much as files of their own and the test nothing.
    juce::Array<juce::File> sources;
    // The first ten files are written, each a minute of stereo at 48 kHz, and the other twenty are
    // hard links to them: take17.wav shares its data with take7.wav.
    for (int i = 0; i < 30; ++i)
    {
        sources.add (folder.getChildFile ("take" + juce::String (i) + ".wav"));
        if (i < 10)
            writeWav (sources.getLast(), makeNoise (2, 60 * 48000, i), 48000.0, 24);
        else
            std::filesystem::create_hard_link (sources[i % 10].getFullPathName().toStdString(), sources.getLast().getFullPathName().toStdString());
    }
    component->addSourceFiles (sources);
    component->impulseResponseChosen ({ ir });
    component->outputDirectoryChosen ({ out });

    auto* convolve = findChild<juce::TextButton> (*component, MainComponentLayout::convolveButton);
    auto* help = findChild<juce::TextButton> (*component, MainComponentLayout::helpButton);
    ASSERT_TRUE (convolve != nullptr && help != nullptr);
    const auto running = [convolve] { return static_cast<bool> (convolve->getProperties()[ConvolveButtonProperties::processing]); };

    TickWatch watch;
    // The timer starts before the click, so the cost of starting the batch counts towards the
    // longest gap too.
    watch.startTimer (10);
    convolve->triggerClick();
    ASSERT_TRUE (pumpUntil (running, 5000)) << describeDesktop();

    const auto paintsBefore = counter.paints;
    help->triggerClick();
    // The wait also ends when the batch does, so a help window that opens too late shows up as a
    // failure of the next check instead of a long hang.
    EXPECT_TRUE (pumpUntil ([&] { return helpIsShowing() || ! running(); }, 10000));
    EXPECT_TRUE (running()) << "the help window opened while the batch ran";
    // Asks for at least four repaints beyond the count taken before Help was pressed, as a single
    // one could come from the click alone.
    pumpUntil ([&] { return counter.paints > paintsBefore + 3 || ! running(); }, 10000);
    EXPECT_GT (counter.paints, paintsBefore + 3) << "the window repainted while the batch ran";

    ASSERT_TRUE (pumpUntil ([&] { return ! running(); }, 120000)) << describeDesktop();
    watch.stopTimer();
    // The gap is only printed, not checked, since it depends on the machine and its load.
    std::cout << "longest gap between 10 ms ticks during the batch on " << std::thread::hardware_concurrency() << " threads: " << watch.longestGap << " ms\n";

    // Clears the completion alert while the window and its component still exist, as this fixture
    // has no teardown of its own for alerts.
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            alert->exitModalState (0);
    pumpFor (50);
}

TEST_F (ConvolutionBatchRunnerTest, TheResampleToggleAndTheWetSliderReachTheBatch)
{
    auto* resample = findChild<juce::ToggleButton> (*component, MainComponentLayout::resampleToggle);
    auto* wet = findChild<juce::Slider> (*component, MainComponentLayout::wetSlider);
    ASSERT_TRUE (resample != nullptr && wet != nullptr);
    EXPECT_FALSE (resample->getToggleState());
    EXPECT_EQ (wet->getValue(), 100.0);
    EXPECT_EQ (wet->getMinimum(), 0.0);
    EXPECT_EQ (wet->getMaximum(), 100.0);
    EXPECT_EQ (wet->getTextFromValue (100.0), "100 %");

    // The IR is at 44.1 kHz and the source at 48 kHz: resampled, the IR's 2000 frames last 2177.
    addSource ("a.wav", 1000, 48000.0);
    chooseEverything();
    // The notification is requested so that listeners hear of the change as they would from a
    // user's click or drag.
    resample->setToggleState (true, juce::sendNotification);
    wet->setValue (0.0, juce::sendNotification);
    convolve->onClick();
    ASSERT_EQ (waitForCompletion().size(), 1u) << describe();

    juce::String error;
    const auto result = loadAudioFile (output.getChildFile ("conv_a.wav"), error);
    const auto source = loadAudioFile (folder.getChildFile ("a.wav"), error);
    // 2000 * 48000 / 44100 is 2176.9, rounded up to 2177, so the result has 3176 frames. Without
    // resampling it would have 2999, which is how the length alone shows that the toggle reached
    // the batch.
    ASSERT_EQ (result.buffer.getNumSamples(), 1000 + 2177 - 1);

    // All dry: the source alone, normalised, then silence where the tail would be.
    const auto gain = 0.99f / Peak::of (source.buffer);
    for (int n = 0; n < 1000; n += 37)
        EXPECT_NEAR (result.buffer.getSample (0, n), source.buffer.getSample (0, n) * gain, 1.0e-4) << n;
    // Frame 1500 lies past the source's 1000 frames, where only reverberation could be heard. It
    // is read from the second channel, which the mono source has only because the impulse response
    // is stereo.
    EXPECT_EQ (result.buffer.getSample (1, 1500), 0.0f);
}

TEST_F (ConvolutionBatchRunnerTest, NamesEachSourceAtAnotherRateThanTheIrAfterTheResult)
{
    // Three sources, of which two differ from the impulse response's 44.1 kHz. The one at the same
    // rate must not appear in the note, and the others keep the order of the list.
    addSource ("take.wav", 1000, 48000.0);
    addSource ("same.wav", 1000);
    addSource ("high.wav", 1000, 96000.0);
    chooseEverything();
    convolve->onClick();
    const auto alerts = waitForCompletion();

    ASSERT_EQ (alerts.size(), 1u) << describe();
    EXPECT_EQ (alerts[0].text, "3 of 3 files convolved successfully.\n\n"
                               "Note: take.wav (48000 Hz) and high.wav (96000 Hz) are at other rates than the impulse response (44100 Hz); it was applied to them as it is. "
                               "\"Resample the impulse response to each file's sample rate.\" converts it to each file's rate instead.");
    EXPECT_EQ (alerts[0].icon, juce::MessageBoxIconType::InfoIcon);

    // One such source is named with both rates.
    findChild<juce::ListBox> (*component, MainComponentLayout::list)->selectRangeOfRows (1, 2);
    component->removeSelectedSourceFiles();
    convolve->onClick();
    const auto one = waitForCompletion();
    ASSERT_EQ (one.size(), 1u) << describe();
    EXPECT_EQ (one[0].text, "1 of 1 files convolved successfully.\n\n"
                            "Note: take.wav is at 48000 Hz, the impulse response at 44100 Hz; it was applied as it is. "
                            "\"Resample the impulse response to each file's sample rate.\" converts the impulse response to the file's rate instead.");
}

TEST_F (ConvolutionBatchRunnerTest, AStoppedBatchSaysHowManyFilesItWroteBeforeTheResult)
{
    // Long enough to be stopped before its end on any machine.
    writeWav (ir, makeNoise (2, 5 * 44100, 1), 44100.0, 24);
    for (auto name : { "a.wav", "b.wav", "c.wav", "d.wav" })
        addSource (name, 4000000);
    chooseEverything();
    // The direct call means the batch has started by the next line, so askToStopBatch finds
    // something to stop without any pumping in between.
    convolve->onClick();
    component->askToStopBatch();

    // The question is the component's one modal; Stop is its answer 1 (the real program's test
    // presses its key).
    auto* question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (question, nullptr) << "a running batch asks before it stops";
    EXPECT_EQ (question->getName(), "Stop the batch?");
    // Asking again while the question is open must not stack a second one on it, so the number of
    // modal components stays at 1.
    component->askToStopBatch();
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 1) << "it asks once";
    question->exitModalState (1);

    // The question may still be on its way out when the first alerts are taken.
    std::vector<ShownAlert> alerts;
    // Searches the vector afresh on each call, because adding alerts can invalidate an iterator
    // kept from before.
    const auto completion = [&alerts] { return std::find_if (alerts.begin(), alerts.end(), [] (const auto& a) { return a.title == AlertTitles::stopped; }); };
    // A round may return only the question that is on its way out, so up to three rounds are made
    // until the alert titled as stopped appears.
    for (int attempt = 0; attempt < 3 && completion() == alerts.end(); ++attempt)
        for (auto& alert : waitForCompletion())
            alerts.push_back (alert);
    ASSERT_NE (completion(), alerts.end()) << describe();
    // The files are written in order, each whole or not at all; the count says how many.
    int written = 0;
    // The number of files found on disk is the reference for both counts in the report, which must
    // agree with each other. Finding all four would mean the stop came too late to test anything,
    // hence the assertion before the text is compared.
    for (auto name : { "conv_a.wav", "conv_b.wav", "conv_c.wav", "conv_d.wav" })
        written += output.getChildFile (name).existsAsFile() ? 1 : 0;
    ASSERT_LT (written, 4) << "the batch ran to its end before the stop";
    EXPECT_TRUE (completion()->text.startsWith ("Stopped: " + juce::String (written) + " of 4 files written.\n\n" + juce::String (written) + " of 4 files convolved successfully.")) << completion()->text;
}

TEST_F (ConvolutionBatchRunnerTest, TheQuestionGoesWhenTheBatchEndsBeforeItIsAnswered)
{
    addSource ("a.wav", 1000);
    chooseEverything();
    convolve->onClick();
    component->askToStopBatch();
    // A safe pointer turns null when its component is deleted, so it can still be tested after the
    // question has gone. A plain pointer would be left dangling.
    juce::Component::SafePointer<juce::Component> question (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (question, nullptr);

    pumpUntil ([this] { return ! isProcessing(); }, 60000);
    EXPECT_FALSE (isProcessing()) << describe();
    // Either outcome is accepted: the question already deleted, or still present but no longer
    // modal.
    EXPECT_TRUE (question == nullptr || ! question->isCurrentlyModal()) << "the question stays after the batch ended";
    takeAlerts();
}

TEST_F (ConvolutionBatchRunnerTest, AStopAskedForOnTheWayOutEndsInItInPlaceOfTheReport)
{
    writeWav (ir, makeNoise (2, 5 * 44100, 1), 44100.0, 24);
    for (auto name : { "a.wav", "b.wav", "c.wav", "d.wav" })
        addSource (name, 4000000);
    chooseEverything();
    convolve->onClick();

    // Counts the calls of the function handed to askToStopBatch. It must run exactly once, and not
    // again when the second batch is stopped without such a function.
    int ways = 0;
    component->askToStopBatch ([&ways] { ++ways; });
    auto* question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (question, nullptr);
    question->exitModalState (1);

    ASSERT_TRUE (pumpUntil ([this] { return ! isProcessing(); }, 60000)) << describe();
    // Gives a late report time to appear, so that finding no alert afterwards means something.
    pumpFor (100);
    EXPECT_EQ (ways, 1) << "the way out was taken once the batch ended";
    EXPECT_FALSE (anAlertShows()) << "no report stands in its way";

    // The next batch, stopped from the window, reports as ever.
    convolve->onClick();
    component->askToStopBatch();
    question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (question, nullptr);
    question->exitModalState (1);
    std::vector<ShownAlert> alerts;
    for (int attempt = 0; attempt < 3 && alerts.empty(); ++attempt)
        for (auto& alert : waitForCompletion())
            if (alert.title != "Stop the batch?")
                alerts.push_back (alert);
    ASSERT_EQ (alerts.size(), 1u) << describe();
    EXPECT_TRUE (alerts[0].text.startsWith ("Stopped: ")) << alerts[0].text;
    EXPECT_EQ (ways, 1);
}

TEST_F (ConvolutionBatchRunnerTest, TheStopQuestionSaysWhatAStopLeavesAndOffersToWriteWhatIsFinishedOnlyWhereItCan)
{
    // The first source is done long before the others, however many run side by side.
    writeWav (ir, makeNoise (2, 5 * 44100, 1), 44100.0, 24);
    // The first source has 100000 frames against 8000000 for each of the others, so there is a
    // long stretch in which one is finished and the rest are not.
    addSource ("a.wav", 100000);
    for (auto name : { "b.wav", "c.wav", "d.wav", "e.wav", "f.wav" })
        addSource (name, 8000000);
    chooseEverything();

    struct Case
    {
        bool maintainRelativeLevel;
        juce::StringArray buttons;
        juce::String text;
    };

    // The expected texts are compared with the end of the description only. In the second case the
    // number of sources already convolved comes just before it and varies with the timing.
    for (const auto& [maintain, buttons, text] : { Case { true, { "Stop", "Keep running" }, "No file is written before every source is convolved, as the batch takes one gain for all (\"Maintain relative level between files.\"): a stop now writes nothing and leaves every output as it was." },
                                                   Case { false, { "Write Finished", "Stop", "Keep running" }, " of 6 sources are convolved. \"Write Finished\" writes their files and stops; \"Stop\" writes nothing and leaves every output as it was." } })
    {
        SCOPED_TRACE (maintain ? "one gain for the batch" : "a gain per file");
        findChild<juce::ToggleButton> (*component, MainComponentLayout::levelToggle)->setToggleState (maintain, juce::sendNotification);
        // Empties the output folder between the two cases, since the files counted below must come
        // from the current batch alone.
        output.deleteRecursively();
        ASSERT_TRUE (output.createDirectory().wasOk());
        convolve->onClick();
        // Progress above zero is taken as the sign that a source is done, so that in the second
        // case there is something for "Write Finished" to write.
        ASSERT_TRUE (pumpUntil ([this] { return progress() > 0.0; }, 60000)) << "a source is convolved; " << describe();

        component->askToStopBatch();
        auto* question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (question, nullptr);
        juce::StringArray shown;
        for (int i = 0; i < question->getNumButtons(); ++i)
            shown.add (question->getButton (i)->getButtonText());
        EXPECT_EQ (shown, buttons);
        EXPECT_TRUE (question->getDescription().endsWith (text)) << question->getDescription();
        // The answers do not follow the order of the buttons. 1 is "Stop" in the first case, while
        // 2 in the second must lead to files being written, as "Write Finished" promises, though
        // that button comes first.
        question->exitModalState (maintain ? 1 : 2);

        std::vector<ShownAlert> alerts;
        for (int attempt = 0; attempt < 3 && alerts.empty(); ++attempt)
            for (auto& alert : waitForCompletion())
                if (alert.title != "Stop the batch?")
                    alerts.push_back (alert);
        ASSERT_EQ (alerts.size(), 1u) << describe();
        EXPECT_EQ (alerts[0].title, AlertTitles::stopped);
        const auto written = listFileNames (output).size();
        // With a gain per file the expected value is max (1, written), which equals written unless
        // that is 0. The check therefore accepts any count from 1 up, and the next line rules out
        // all 6. With one gain for the batch, nothing may be written.
        EXPECT_EQ (written, maintain ? 0 : std::max (1, written)) << "written: " << listFileNames (output).joinIntoString (" ");
        EXPECT_LT (written, 6);
        EXPECT_TRUE (alerts[0].text.startsWith ("Stopped: " + juce::String (written) + " of 6 files written.")) << alerts[0].text;
    }
}
