#include "HelpWindow.h"

#include "HelpContentComponent.h"
#include "app/AppIcon.h"
#include "app/DarkTitleBar.h"

HelpWindow::HelpWindow (juce::Component* owner)
    : juce::DocumentWindow ("Tarvox Help",
                            juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::closeButton,
                            true)
    , ownerComponent (owner)
{
    setUsingNativeTitleBar (true);
    setResizable (true, true);
    setResizeLimits (640, 500, 1400, 1600);
    setContentOwned (new HelpContentComponent, true);
    setSize (780, 680);

    const auto icon = createAppIcon();
    setIcon (icon);

    if (auto* ownerNow = ownerComponent.getComponent())
        centreAroundComponent (ownerNow, getWidth(), getHeight());
    else
        centreWithSize (getWidth(), getHeight());

    setVisible (true);

    if (auto* peer = getPeer())
        peer->setIcon (icon);

    applyDarkTitleBar (*this);
}

HelpWindow::~HelpWindow() = default;

void HelpWindow::closeButtonPressed()
{
    setVisible (false);
}
