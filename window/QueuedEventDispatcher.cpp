// The framework's X11 connection is reached through its X headers, which it declares only on
// request, and its loop's dispatch of one descriptor through its Linux loop's own header.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "QueuedEventDispatcher.h"

#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX
    #include <juce_events/native/juce_EventLoopInternal_linux.h>
#endif

namespace
{
// Short enough that a click held in the queue still feels immediate.
constexpr int checkIntervalMs = 40;
} // namespace

QueuedEventDispatcher::QueuedEventDispatcher()
{
#if JUCE_LINUX
    startTimer (checkIntervalMs);
#endif
}

void QueuedEventDispatcher::timerCallback()
{
#if JUCE_LINUX
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();

    if (display == nullptr)
        return;

    auto& symbols = *juce::X11Symbols::getInstance();
    int queued = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = symbols.xEventsQueued (display, QueuedAlready);
    }

    // The framework's own reader takes every queued event, as it does when the socket wakes it.
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (symbols.xConnectionNumber (display));
#endif
}
