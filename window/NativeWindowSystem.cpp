// The framework's own X11 connection and its table of X11 functions are reached through its
// X headers, which it declares only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "NativeWindowSystem.h"

#if JUCE_LINUX

namespace
{
using SetSizeHintsFunction = void (*) (::Display*, ::Window, XSizeHints*);

// The entry that the framework's function table held before it was replaced; null means the
// replacement has not been made yet.
SetSizeHintsFunction frameworkSetSizeHints = nullptr;

// Looks the handle up among the live peers and writes the scale only on success. A null result
// leaves that window's hints as the framework made them.
juce::ResizableWindow* findResizableNativeWindow (::Window handle, double& scale)
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
    {
        auto* peer = juce::ComponentPeer::getPeer (i);

        if (reinterpret_cast<::Window> (peer->getNativeHandle()) != handle
            || (peer->getStyleFlags() & juce::ComponentPeer::windowIsResizable) == 0)
            continue;

        auto* window = dynamic_cast<juce::ResizableWindow*> (&peer->getComponent());

        if (window == nullptr || window->getConstrainer() == nullptr || ! window->isUsingNativeTitleBar())
            return nullptr;

        // Takes the component's logical units to the screen's physical pixels.
        scale = peer->getPlatformScaleFactor() * juce::Desktop::getInstance().getGlobalScaleFactor();
        return window;
    }

    return nullptr;
}

void setSizeHintsFromResizeLimits (::Display* display, ::Window handle, XSizeHints* hints)
{
    double scale = 1.0;

    if (auto* window = hints != nullptr ? findResizableNativeWindow (handle, scale) : nullptr)
    {
        // The window's bounds are its content's: the frame lies outside them.
        const auto& limits = *window->getConstrainer();
        // Minimums round up and maximums down, so that no whole-pixel size falls outside the
        // limits: at scale 1.25 a minimum height of 495 gives 618.75, hence 619.
        hints->min_width = static_cast<int> (std::ceil (scale * limits.getMinimumWidth()));
        hints->min_height = static_cast<int> (std::ceil (scale * limits.getMinimumHeight()));
        hints->max_width = static_cast<int> (std::floor (scale * limits.getMaximumWidth()));
        hints->max_height = static_cast<int> (std::floor (scale * limits.getMaximumHeight()));
        // Without these bits the four fields above would be ignored.
        hints->flags |= PMinSize | PMaxSize;
    }

    // Goes through the saved pointer, because the table entry now leads back to this function.
    frameworkSetSizeHints (display, handle, hints);
}
} // namespace

void handResizeLimitsToWindowManager (juce::ResizableWindow& window)
{
    auto& symbols = *juce::X11Symbols::getInstance();

    // Swapped once only: a second pass would save the replacement as the framework's function, and
    // it would then call itself without end.
    if (frameworkSetSizeHints == nullptr)
    {
        frameworkSetSizeHints = symbols.xSetWMNormalHints;
        symbols.xSetWMNormalHints = setSizeHintsFromResizeLimits;
    }

    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    const auto handle = reinterpret_cast<::Window> (window.getWindowHandle());

    // The swap above stands even for a window with no native handle yet, so hints the framework
    // sets later are still corrected.
    if (display == nullptr || handle == 0)
        return;

    // Hand over the limits now too, keeping whatever else the hints say.
    juce::XWindowSystemUtilities::ScopedXLock lock;
    XSizeHints hints {};
    long supplied = 0;
    // Setting the hints replaces the whole property, so the present ones are read first; a window
    // without any starts from the zeroed struct.
    XGetWMNormalHints (display, handle, &hints, &supplied);
    setSizeHintsFromResizeLimits (display, handle, &hints);
}

void flushWindowSystemRequests()
{
    if (auto* display = juce::XWindowSystem::getInstance()->getDisplay())
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xFlush (display);
    }
}

#else

void handResizeLimitsToWindowManager (juce::ResizableWindow&) {}

void flushWindowSystemRequests() {}

#endif
