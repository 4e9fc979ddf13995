#include "ConvolveButtonLookAndFeel.h"

#include "ConvolveButtonProperties.h"

ConvolveButtonLookAndFeel::~ConvolveButtonLookAndFeel() = default;

void ConvolveButtonLookAndFeel::drawButtonBackground (juce::Graphics& g,
                                                      juce::Button& button,
                                                      const juce::Colour& backgroundColour,
                                                      bool shouldDrawButtonAsHighlighted,
                                                      bool shouldDrawButtonAsDown)
{
    float cornerRadius = 0.0f;
    const auto bounds = getButtonShape (button, cornerRadius);

    const auto& properties = button.getProperties();
    const bool processing = properties.getWithDefault (ConvolveButtonProperties::processing, false);
    // A NaN fails every comparison below, so it draws no bar.
    const auto progress = juce::jlimit (0.0f, 1.0f, static_cast<float> (static_cast<double> (properties.getWithDefault (ConvolveButtonProperties::progress, 0.0))));

    g.setColour (backgroundColour);
    g.fillRoundedRectangle (bounds, cornerRadius);

    if (processing && progress > 0.0f)
    {
        g.setColour (backgroundColour.interpolatedWith (juce::Colours::white, 0.42f));
        g.fillRoundedRectangle (bounds.withWidth (bounds.getWidth() * progress), cornerRadius);
    }

    drawButtonWash (g, bounds, cornerRadius, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);
    drawButtonOutline (g, button, bounds, cornerRadius);
}
