/*
 * Offers the window system the dark-mode attribute under one number and, if the setter reports
 * failure, under the older one.
 */
#include "DarkTitleBar.h"

namespace
{
constexpr unsigned immersiveDarkModeAttribute = 20;
constexpr unsigned immersiveDarkModeAttributeBefore20H1 = 19;
} // namespace

void applyDarkTitleBar (juce::Component& window, const SetWindowAttributeFunction& setAttribute)
{
    auto* handle = window.getWindowHandle();

    if (handle == nullptr)
        return;

    const std::int32_t enabled = 1; // a Win32 BOOL
    const auto size = static_cast<unsigned> (sizeof (enabled));

    // The second result is dropped, so the caller cannot tell whether the title bar went dark.
    if (setAttribute (handle, immersiveDarkModeAttribute, &enabled, size) < 0)
        setAttribute (handle, immersiveDarkModeAttributeBefore20H1, &enabled, size);
}
