/*
 * Shows a window in a fixed order, with the resize limits handed over before it becomes visible
 * and the peer's icon set after, and hides all windows in one pass that ends with a flush. The
 * limits reach only windows whose peer carries the resizable style flag, which withNativeResizing
 * adds.
 */
#include "TopLevelWindow.h"

#include "AppIcon.h"
#include "NativeWindowSystem.h"

void showTopLevelWindow (juce::DocumentWindow& window, DarkTitleBarMoment darkTitleBar, const SetWindowAttributeFunction& setAttribute)
{
    if (darkTitleBar == DarkTitleBarMoment::beforeShowing)
        applyDarkTitleBar (window, setAttribute);

    handResizeLimitsToWindowManager (window);

    const auto icon = createAppIcon();
    window.setIcon (icon);
    window.setVisible (true);

    if (auto* peer = window.getPeer())
        peer->setIcon (icon);

    if (darkTitleBar == DarkTitleBarMoment::afterShowing)
        applyDarkTitleBar (window, setAttribute);
}

int withNativeResizing (const juce::ResizableWindow& window, int styleFlags)
{
    return window.isResizable() ? styleFlags | juce::ComponentPeer::windowIsResizable : styleFlags;
}

void hideAllTopLevelWindows()
{
    // Counting down keeps the remaining indices valid should a window leave the list while being
    // hidden.
    for (int i = juce::TopLevelWindow::getNumTopLevelWindows(); --i >= 0;)
        juce::TopLevelWindow::getTopLevelWindow (i)->setVisible (false);

    flushWindowSystemRequests();
}
