/*
 * Paints a button that doubles as its batch's progress display, from properties read afresh at
 * each paint. The base class draws the background and calls drawButtonOverFill partway through,
 * which adds the bar; drawButtonText then chooses the words. Both rest on the same clamped
 * progress, so the bar first appears as the preparing text goes away.
 */
#include "ConvolveButtonLookAndFeel.h"

#include "ConvolveButtonProperties.h"

ConvolveButtonLookAndFeel::~ConvolveButtonLookAndFeel() = default;

namespace
{
bool isProcessing (const juce::Button& button)
{
    // A button that was never given the property counts as idle.
    return static_cast<bool> (button.getProperties().getWithDefault (ConvolveButtonProperties::processing, false));
}

/** The fraction of the running batch done, 0 while none runs; a NaN counts as none done. */
float progressOf (const juce::Button& button)
{
    const auto progress = static_cast<float> (static_cast<double> (button.getProperties().getWithDefault (ConvolveButtonProperties::progress, 0.0)));
    // The comparison is false for NaN and negatives, which become 0, while 1.7 is cut to 1, so the
    // bar cannot outgrow the button.
    return isProcessing (button) && progress > 0.0f ? juce::jmin (1.0f, progress) : 0.0f;
}

bool isPreparing (const juce::Button& button)
{
    return isProcessing (button) && progressOf (button) <= 0.0f;
}
} // namespace

void ConvolveButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    if (! isProcessing (button))
    {
        DarkLookAndFeel::drawButtonText (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
        return;
    }

    // The framework's placing of a button's text, dimmed as on a disabled button: the button
    // stays pressable while a batch runs, to stop it.
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);
    g.setColour (button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId).withMultipliedAlpha (0.5f));
    const auto yIndent = juce::jmin (4, button.proportionOfHeight (0.3f));
    // On an unconnected button of 120 by 40, cornerSize is 20 and each side's indent at most 2 +
    // 10 = 12, leaving the text at least 96.
    const auto cornerSize = juce::jmin (button.getHeight(), button.getWidth()) / 2;
    const auto fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const auto leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const auto rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const auto textWidth = button.getWidth() - leftIndent - rightIndent;
    const auto status = button.getProperties().getWithDefault (ConvolveButtonProperties::status, juce::String()).toString();
    // Preparing wins even over a status already set; after that an empty status falls back to the
    // button's own text.
    const auto text = isPreparing (button) ? juce::String::fromUTF8 ("Preparing\xe2\x80\xa6") : status.isNotEmpty() ? status
                                                                                                                    : button.getButtonText();

    // A very narrow button can have no width left between its indents.
    if (textWidth > 0)
        g.drawFittedText (text, leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2, juce::Justification::centred, 2);
}

void ConvolveButtonLookAndFeel::drawButtonOverFill (juce::Graphics& g,
                                                    juce::Button& button,
                                                    const juce::Colour& backgroundColour,
                                                    juce::Rectangle<float> bounds,
                                                    float cornerRadius)
{
    if (const auto progress = progressOf (button); progress > 0.0f)
    {
        // Mixed from the colour passed in, so the bar follows the button's current fill. With
        // bounds 200 wide and progress 0.25 it covers the left 50.
        g.setColour (backgroundColour.interpolatedWith (juce::Colours::white, 0.42f));
        g.fillRoundedRectangle (bounds.withWidth (bounds.getWidth() * progress), cornerRadius);
    }
}
