#include "TopLevelWindow.h"

#include "AppIcon.h"

void showTopLevelWindow (juce::DocumentWindow& window, DarkTitleBarMoment darkTitleBar, const SetWindowAttributeFunction& setAttribute)
{
    if (darkTitleBar == DarkTitleBarMoment::beforeShowing)
        applyDarkTitleBar (window, setAttribute);

    const auto icon = createAppIcon();
    window.setIcon (icon);
    window.setVisible (true);

    if (auto* peer = window.getPeer())
        peer->setIcon (icon);

    if (darkTitleBar == DarkTitleBarMoment::afterShowing)
        applyDarkTitleBar (window, setAttribute);
}
