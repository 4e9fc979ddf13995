#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The application's appearance: near-black greys, white text, and flat rounded text buttons
    with a thin grey outline and a faint white wash on hover and press.

    The framework's dark scheme stays for every colour not set here. Installed by the main
    component on itself and as the default, so dialogs, menus and the help window share it.
*/
class DarkLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DarkLookAndFeel();
    ~DarkLookAndFeel() override;

    void drawButtonBackground (juce::Graphics& g,
                               juce::Button& button,
                               const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted,
                               bool shouldDrawButtonAsDown) override;

protected:
    /** A button's local bounds inset by one pixel, and the corner radius that goes with them. */
    static juce::Rectangle<float> getButtonShape (const juce::Button& button, float& cornerRadius);

    /** The white wash of a hovered or pressed button; nothing for a button at rest. */
    static void drawButtonWash (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerRadius, bool highlighted, bool down);

    static void drawButtonOutline (juce::Graphics& g, const juce::Button& button, juce::Rectangle<float> bounds, float cornerRadius);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DarkLookAndFeel)
};
