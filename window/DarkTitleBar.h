#pragma once

#include "NativeWindow.h"

#include <functional>

/** Sets one attribute of a native window, in the shape of DwmSetWindowAttribute: the window
    handle, the attribute number, a pointer to the value and the value's size in bytes.
    A negative result means failure.
*/
using SetWindowAttributeFunction = std::function<long (void* handle, unsigned attribute, const void* value, unsigned size)>;

/** Asks the window system to draw the window's native title bar dark: attribute 20 first and,
    only if that fails, attribute 19. Does nothing for a window without a native handle.
    Message thread only.
*/
void applyDarkTitleBar (juce::Component& window, const SetWindowAttributeFunction& setAttribute = setNativeWindowAttribute);
