#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Makes the size limits that the window manager gets for a resizable window with a native
    title bar say the window's own resize limits, in the screen's pixels, from now on. The
    framework's Linux code takes the frame off these limits (so a window could be shrunk below
    its content's minimum) and withdraws them whenever it places the window; this corrects every
    limit it hands over, for every such window of the program. Elsewhere it does nothing.
    Message thread only.
*/
void handResizeLimitsToWindowManager (juce::ResizableWindow& window);

/** Sends the window system every request made so far, such as hiding a window, without
    waiting for the message loop to do so. Message thread only.
*/
void flushWindowSystemRequests();
