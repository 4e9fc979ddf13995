#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Sets one attribute of a native window, in the shape of DwmSetWindowAttribute: the window
    handle, the attribute number, a pointer to the value and the value's size in bytes. A
    negative result means failure.

    On Windows this is DwmSetWindowAttribute. On Linux the two dark-mode attributes (20, and 19
    of older Windows 10 builds) set the X11 property _GTK_THEME_VARIANT to "dark" (or "light"
    for a false value), which window managers that draw GTK-style decorations honour; other
    attributes fail. Elsewhere every call fails.
*/
long setNativeWindowAttribute (void* handle, unsigned attribute, const void* value, unsigned size);
