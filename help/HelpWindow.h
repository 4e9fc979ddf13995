#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The single help window: resizable, with a native dark title bar, showing the help text.
    Closing it only hides it, so showing it again brings back its size, place and scroll.
    Message thread only.
*/
class HelpWindow final : public juce::DocumentWindow
{
public:
    /** Builds the window, centres it on the owner if that still exists, and shows it. */
    explicit HelpWindow (juce::Component* owner);
    ~HelpWindow() override;

    void closeButtonPressed() override;
    int getDesktopWindowStyleFlags() const override;

    /** Ctrl+W and Escape close it, as its close button does. */
    bool keyPressed (const juce::KeyPress& key) override;

private:
    juce::Component::SafePointer<juce::Component> ownerComponent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpWindow)
};
