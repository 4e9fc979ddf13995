#include "ConvolveButtonLookAndFeel.h"

#include "ConvolveButtonProperties.h"

ConvolveButtonLookAndFeel::~ConvolveButtonLookAndFeel() = default;

void ConvolveButtonLookAndFeel::drawButtonOverFill (juce::Graphics& g,
                                                    juce::Button& button,
                                                    const juce::Colour& backgroundColour,
                                                    juce::Rectangle<float> bounds,
                                                    float cornerRadius)
{
    const auto& properties = button.getProperties();
    const bool processing = properties.getWithDefault (ConvolveButtonProperties::processing, false);
    // A NaN fails every comparison below, so it draws no bar.
    const auto progress = juce::jlimit (0.0f, 1.0f, static_cast<float> (static_cast<double> (properties.getWithDefault (ConvolveButtonProperties::progress, 0.0))));

    if (processing && progress > 0.0f)
    {
        g.setColour (backgroundColour.interpolatedWith (juce::Colours::white, 0.42f));
        g.fillRoundedRectangle (bounds.withWidth (bounds.getWidth() * progress), cornerRadius);
    }
}
