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

    /** While a batch runs, the text dimmed as on a disabled button: before the batch has made
        progress (FFTW may be timing its plans for seconds on a machine's first batch),
        "Preparing…" in place of its text, then where the batch is, when the button's status
        says it.
    */
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

protected:
    /** The progress bar: the fill colour 42 % of the way to white, over the fraction done. */
    void drawButtonOverFill (juce::Graphics& g,
                             juce::Button& button,
                             const juce::Colour& backgroundColour,
                             juce::Rectangle<float> bounds,
                             float cornerRadius) override;
};
