/*
 * Builds the help window around its content, places and shows it, and sends the close keys down
 * the close button's route, which hides it.
 */
#include "HelpWindow.h"

#include "HelpContentComponent.h"
#include "TopLevelWindow.h"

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
    // The window owns and deletes the content. Passing true fits the window to it at first, but
    // the setSize below has the last word.
    setContentOwned (new HelpContentComponent, true);
    setSize (780, 680);

    if (auto* ownerNow = ownerComponent.getComponent())
        centreAroundComponent (ownerNow, getWidth(), getHeight());
    else
        centreWithSize (getWidth(), getHeight());

    // Comes last, so that the window already has its size and place when it appears.
    showTopLevelWindow (*this, DarkTitleBarMoment::afterShowing);
}

HelpWindow::~HelpWindow() = default;

void HelpWindow::closeButtonPressed()
{
    setVisible (false);
}

bool HelpWindow::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress ('w', juce::ModifierKeys::commandModifier, 0) || key.isKeyCode (juce::KeyPress::escapeKey))
    {
        closeButtonPressed();
        return true;
    }

    // Other keys keep the framework's handling.
    return juce::DocumentWindow::keyPressed (key);
}

int HelpWindow::getDesktopWindowStyleFlags() const
{
    return withNativeResizing (*this, DocumentWindow::getDesktopWindowStyleFlags());
}
