// Kept apart from the JUCE code: the platform headers here clash with the framework's names.
#include "NativeWindow.h"

#include <cstdint>
#include <cstring>

#if JUCE_WINDOWS
    #include <dwmapi.h>
    #include <windows.h>
#elif JUCE_LINUX
    #include <X11/Xatom.h>
    #include <X11/Xlib.h>
#endif

namespace
{
constexpr long failure = -1;
} // namespace

#if JUCE_WINDOWS

long setNativeWindowAttribute (void* handle, unsigned attribute, const void* value, unsigned size)
{
    // An HRESULT is negative on failure, which is what callers test for.
    return DwmSetWindowAttribute (static_cast<HWND> (handle), attribute, value, size);
}

#elif JUCE_LINUX

long setNativeWindowAttribute (void* handle, unsigned attribute, const void* value, unsigned size)
{
    // The value is read below as a 32-bit integer, so exactly 4 bytes are accepted.
    if ((attribute != 19 && attribute != 20) || value == nullptr || size != sizeof (std::int32_t))
        return failure;

    // A connection of its own, closed again before returning. Window ids hold across the whole X
    // server, so the framework's window can be addressed through it.
    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return failure;

    const auto dark = *static_cast<const std::int32_t*> (value) != 0;
    const char* variant = dark ? "dark" : "light";
    const auto window = static_cast<::Window> (reinterpret_cast<std::uintptr_t> (handle));

    // Format 8 makes the data a string of bytes, and the length leaves out the terminating zero: 4
    // for "dark", 5 for "light".
    XChangeProperty (display,
                     window,
                     XInternAtom (display, "_GTK_THEME_VARIANT", False),
                     XInternAtom (display, "UTF8_STRING", False),
                     8,
                     PropModeReplace,
                     reinterpret_cast<const unsigned char*> (variant),
                     static_cast<int> (std::strlen (variant)));
    // Waits until the server has handled the property change, so it is not still queued when the
    // caller goes on to show the window.
    XSync (display, False);
    XCloseDisplay (display);
    return 0;
}

#else

long setNativeWindowAttribute (void*, unsigned, const void*, unsigned)
{
    return failure;
}

#endif
