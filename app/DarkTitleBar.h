#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Sets one attribute of a native window, in the shape of DwmSetWindowAttribute: the window
    handle, the attribute number, a pointer to the value and the value's size in bytes.
    A negative result means failure.
*/
using SetWindowAttributeFunction = std::function<long (void* handle, unsigned attribute, const void* value, unsigned size)>;

/** The platform's own attribute setter. On Windows this is DwmSetWindowAttribute. On Linux the
    two dark-mode attributes (20, and 19 of older Windows 10 builds) set the X11 property
    _GTK_THEME_VARIANT to "dark" (or "light" for a false value), which window managers that draw
    GTK-style decorations honour; other attributes fail. Elsewhere every call fails.
*/
long setNativeWindowAttribute (void* handle, unsigned attribute, const void* value, unsigned size);

/** Asks the window system to draw the window's native title bar dark: attribute 20 first and,
    only if that fails, attribute 19. Does nothing for a window without a native handle.
    Message thread only.
*/
void applyDarkTitleBar (juce::Component& window, const SetWindowAttributeFunction& setAttribute = setNativeWindowAttribute);

