#pragma once

#include <juce_events/juce_events.h>

/** Hands on the window-system events that the framework has read from the X connection but
    not dispatched, for as long as it lives.

    The framework's Linux message loop dispatches X events only when the connection's socket
    has bytes to read, and its repaint code reads that socket while it waits for a finished
    paint: an event read then, such as a click or a key, sits in the connection's queue until
    the next bytes arrive, which with a still mouse may be never. Elsewhere it does nothing.
    Create and destroy on the message thread.
*/
class QueuedEventDispatcher final : private juce::Timer
{
public:
    QueuedEventDispatcher();

private:
    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (QueuedEventDispatcher)
};
