#pragma once

#include "DarkTitleBar.h"

/** When a window asks for its dark title bar: the main window asks before it shows, so that
    it never appears with a light one; the help window asks once it is on screen.
*/
enum class DarkTitleBarMoment
{
    beforeShowing,
    afterShowing
};

/** Shows a placed top-level window as both of the program's windows are shown: its resize
    limits handed to the window manager, the app icon on the window, the window made visible,
    the same icon on its native peer, and the dark title bar at the given moment.
    Message thread only.
*/
void showTopLevelWindow (juce::DocumentWindow& window,
                         DarkTitleBarMoment darkTitleBar,
                         const SetWindowAttributeFunction& setAttribute = setNativeWindowAttribute);

/** The window's style flags with the one that lets a window manager resize it, when the window
    is resizable: the framework leaves it off on Linux for native title bars, and then the
    window manager offers no resizing and gets no size limits.
*/
int withNativeResizing (const juce::ResizableWindow& window, int styleFlags);

/** Takes every top-level window of the program off the screen at once, without waiting for the
    message loop. Message thread only.
*/
void hideAllTopLevelWindows();
