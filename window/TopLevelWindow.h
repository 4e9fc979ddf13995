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

/** Shows a placed top-level window as both of the program's windows are shown: the app icon
    on the window, the window made visible, the same icon on its native peer, and the dark
    title bar at the given moment. Message thread only.
*/
void showTopLevelWindow (juce::DocumentWindow& window,
                         DarkTitleBarMoment darkTitleBar,
                         const SetWindowAttributeFunction& setAttribute = setNativeWindowAttribute);
