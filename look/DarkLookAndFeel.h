#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The application's appearance: near-black greys, white text, and flat rounded text buttons
    with a thin grey outline and a faint white wash on hover and press. While the keyboard is
    in use, the focused button shows a ring in the accent colour (see KeyboardFocusRing).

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

    /** The framework's toggle, with the focus ring while the keyboard is in use. */
    void drawToggleButton (juce::Graphics& g,
                           juce::ToggleButton& button,
                           bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    /** The framework's linear slider, with the focus ring around its track while the keyboard
        is in use; at half opacity while disabled.
    */
    void drawLinearSlider (juce::Graphics& g,
                           int x,
                           int y,
                           int width,
                           int height,
                           float sliderPos,
                           float minSliderPos,
                           float maxSliderPos,
                           juce::Slider::SliderStyle style,
                           juce::Slider& slider) override;

    /** The framework's alert, with its icon drawn whole in the space the alert leaves for it
        (the framework's reaches past the alert's corner and is cut off there).
    */
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea, juce::TextLayout& textLayout) override;

protected:
    /** The layer between the button's fill and its hover wash: nothing here. A look that
        shows more on a button (the Convolve button's bar) draws it over the rounded shape.
    */
    virtual void drawButtonOverFill (juce::Graphics& g,
                                     juce::Button& button,
                                     const juce::Colour& backgroundColour,
                                     juce::Rectangle<float> bounds,
                                     float cornerRadius);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DarkLookAndFeel)
};
