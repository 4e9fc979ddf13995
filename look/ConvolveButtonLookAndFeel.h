#pragma once

#include "DarkLookAndFeel.h"

//==============================================================================
/** The Convolve button's appearance: the dark button, with a lighter bar growing from the left
    while a batch runs. Reads the button's own properties (see ConvolveButtonProperties) each
    time it paints, so it holds no state.
*/
class ConvolveButtonLookAndFeel final : public DarkLookAndFeel
{
public:
    ~ConvolveButtonLookAndFeel() override;

protected:
    /** The progress bar: the fill colour 42 % of the way to white, over the fraction done. */
    void drawButtonOverFill (juce::Graphics& g,
                             juce::Button& button,
                             const juce::Colour& backgroundColour,
                             juce::Rectangle<float> bounds,
                             float cornerRadius) override;
};
