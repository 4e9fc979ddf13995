/*
 * Runs a real batch through the main component and checks that the message thread goes on serving
 * the window meanwhile. Files are written to a temporary folder and handed to the component, then
 * Convolve is triggered, and the button's "convolveProcessing" property tells from then on whether
 * the batch runs. During the batch the help window has to open and the content has to repaint. The
 * longest gap between timer ticks is only printed, so a slow machine does not fail the test by it.
 */
#include "GuiTestSupport.h"
#include "TestFiles.h"
#include "help/HelpWindow.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

namespace
{
/** Notes the longest wait between its ticks, as a user feels it while a batch runs. */
struct TickWatch final : juce::Timer
{
    void timerCallback() override
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        // Zero means no tick yet, so the first tick only sets the start. Ticks at 100, 110 and 150
        // ms give gaps of 10 and 40, and longestGap ends at 40.
        if (last > 0.0)
            longestGap = std::max (longestGap, now - last);
        last = now;
    }

    double last = 0.0, longestGap = 0.0;
};

/** Counts how often the window paints. */
struct PaintCounter final : juce::Component
{
    // The counter is laid over the whole component, so mouse clicks have to pass through to what
    // lies beneath.
    PaintCounter() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};

bool helpIsShowing()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<HelpWindow*> (desktop.getComponent (i)); window != nullptr && window->isShowing())
            return true;
    return false;
}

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
    auto* component = new MainComponent();
    // The window owns the component from here and deletes it, so the raw pointer is good only
    // while the window lives.
    window.setContentOwned (component, true);
    window.setVisible (true);
    PaintCounter counter;
    component->addAndMakeVisible (counter);
    counter.setBounds (component->getLocalBounds());

    juce::Array<juce::File> sources;
    for (int i = 0; i < 3; ++i)
    {
        sources.add (folder.getChildFile ("take" + juce::String (i) + ".wav"));
        writeWav (sources.getLast(), makeNoise (2, 60 * 48000, i), 48000.0, 24);
    }
    component->addSourceFiles (sources);
    component->impulseResponseChosen ({ ir });
    component->outputDirectoryChosen ({ out });

    auto* convolve = findChild<juce::TextButton> (*component, "button:Convolve");
    auto* help = findChild<juce::TextButton> (*component, "button:Help");
    ASSERT_TRUE (convolve != nullptr && help != nullptr);
    const auto running = [convolve] { return static_cast<bool> (convolve->getProperties()["convolveProcessing"]); };

    TickWatch watch;
    watch.startTimer (10);
    convolve->triggerClick();
    // The batch must be seen running first: the later waits also end on "not running" and would
    // otherwise return at once.
    ASSERT_TRUE (pumpUntil (running, 5000));

    const auto paintsBefore = counter.paints;
    help->triggerClick();
    // Ending the wait with the batch too makes the next check fail when the batch was over before
    // the help window showed.
    EXPECT_TRUE (pumpUntil ([&] { return helpIsShowing() || ! running(); }, 10000));
    EXPECT_TRUE (running()) << "the help window opened while the batch ran";
    pumpUntil ([&] { return counter.paints > paintsBefore + 3 || ! running(); }, 10000);
    EXPECT_GT (counter.paints, paintsBefore + 3) << "the window repainted while the batch ran";

    ASSERT_TRUE (pumpUntil ([&] { return ! running(); }, 120000));
    watch.stopTimer();
    std::cout << "longest gap between 10 ms ticks during the batch: " << watch.longestGap << " ms\n";

    // Counted downwards, because an alert that leaves the desktop shifts the indexes after it.
    for (int i = juce::Desktop::getInstance().getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (juce::Desktop::getInstance().getComponent (i)))
            alert->exitModalState (0);
    // Dismissing a modal component is completed asynchronously, so the message loop runs a little
    // before the window is destroyed.
    pumpFor (50);
}
