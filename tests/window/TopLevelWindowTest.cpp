/*
 * Shows a window through showTopLevelWindow and checks, for both moments, whether the dark title
 * bar was requested before or after it became visible.
 */
#include "TopLevelWindow.h"

#include <gtest/gtest.h>

namespace
{
/** Notes, for each dark-title-bar request, whether the window was already showing. */
struct VisibilityAtRequest
{
    juce::Component* window = nullptr;
    std::vector<bool> seen;

    SetWindowAttributeFunction function()
    {
        return [this] (void*, unsigned, const void*, unsigned) {
            seen.push_back (window->isVisible());
            // Zero reports success, so no second attribute is tried and one request leaves one
            // entry.
            return 0L;
        };
    }
};
} // namespace

TEST (TopLevelWindowTest, AsksForTheDarkTitleBarOnceAtTheMomentGivenAndShowsTheWindow)
{
    for (const auto& [moment, visibleAtRequest] : { std::pair { DarkTitleBarMoment::beforeShowing, false },
                                                    std::pair { DarkTitleBarMoment::afterShowing, true } })
    {
        // The last argument puts the window on the desktop at once, so it has a native handle
        // before it is shown.
        juce::DocumentWindow window ("Test", juce::Colours::black, juce::DocumentWindow::closeButton, true);
        window.setUsingNativeTitleBar (true);
        window.setSize (200, 100);
        VisibilityAtRequest dwm { &window, {} };

        showTopLevelWindow (window, moment, dwm.function());

        // Comparing whole vectors checks the number of requests and their moment together.
        EXPECT_EQ (dwm.seen, std::vector<bool> { visibleAtRequest });
        EXPECT_TRUE (window.isVisible());
        EXPECT_NE (window.getPeer(), nullptr);
    }
}
