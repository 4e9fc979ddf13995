// The test framework comes before the X headers, whose macros (None, Bool) it would not survive.
#include <gtest/gtest.h>

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "GuiTestSupport.h"
#include "QueuedEventDispatcher.h"

#if JUCE_LINUX

namespace
{
struct PaintedWindow final : juce::Component
{
    int paints = 0;
    void paint (juce::Graphics& g) override
    {
        g.fillAll (juce::Colours::black);
        ++paints;
    }
};

int queuedEvents()
{
    juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xEventsQueued (juce::XWindowSystem::getInstance()->getDisplay(), QueuedAlready);
}

/** Tells the window that its content was lost and waits for the server's answer to a later
    request: Xlib reads the event, which comes first, into its queue and leaves the socket
    empty, as the framework's repaint code does with events that come while it waits for a paint.
*/
void putExposureInTheQueue (juce::Component& window)
{
    auto& x = *juce::X11Symbols::getInstance();
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    juce::XWindowSystemUtilities::ScopedXLock lock;

    XEvent event {};
    event.xexpose.type = Expose;
    event.xexpose.window = reinterpret_cast<::Window> (window.getWindowHandle());
    event.xexpose.width = window.getWidth();
    event.xexpose.height = window.getHeight();
    x.xSendEvent (display, event.xexpose.window, False, ExposureMask, &event);
    x.xSync (display, False);
}
} // namespace

TEST (QueuedEventDispatcherTest, AnEventAlreadyReadFromTheConnectionIsDispatchedWithNothingMoreArriving)
{
    const QueuedEventDispatcher dispatcher;
    PaintedWindow window;
    window.setSize (120, 80);
    window.addToDesktop (0);
    window.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return window.isShowing(); })) << describeDesktop();
    // What showing the window brings in is dispatched first.
    ASSERT_TRUE (pumpUntil ([&] {
        pumpFor (100);
        return queuedEvents() == 0;
    })) << queuedEvents()
        << " events stay queued";

    const auto paintsBefore = window.paints;
    putExposureInTheQueue (window);
    ASSERT_GT (queuedEvents(), 0) << "the exposure should wait in the queue";

    EXPECT_TRUE (pumpUntil ([&] { return window.paints > paintsBefore; }, 2000))
        << "the exposure was not dispatched within 2 s; " << queuedEvents() << " events wait in the queue";
}

#endif
