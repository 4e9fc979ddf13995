/*
 * Keeps a batch's state in the button's own property set and repaints it, so nothing is stored
 * here; prepare sets the resting values, then showStarted, showProgress and showFinished follow a
 * batch through.
 */
#include "ConvolveButtonProgress.h"

#include "ConvolveButtonProperties.h"

void ConvolveButtonProgress::prepare (juce::Button& button)
{
    auto& properties = button.getProperties();
    properties.set (ConvolveButtonProperties::processing, false);
    properties.set (ConvolveButtonProperties::progress, 0.0);
    properties.set (ConvolveButtonProperties::status, juce::String());
}

void ConvolveButtonProgress::showStarted (juce::Button& button)
{
    button.getProperties().set (ConvolveButtonProperties::processing, true);
    button.getProperties().set (ConvolveButtonProperties::progress, 0.0);
    button.getProperties().set (ConvolveButtonProperties::status, juce::String());
    button.repaint();
}

void ConvolveButtonProgress::showProgress (juce::Button& button, float fraction, const juce::String& status)
{
    // Holds the stored value in range whatever is reported: -0.2 becomes 0 and 1.3 becomes 1.
    const auto clamped = fraction < 0.0f ? 0.0f : juce::jmin (1.0f, fraction);
    button.getProperties().set (ConvolveButtonProperties::progress, static_cast<double> (clamped));
    button.getProperties().set (ConvolveButtonProperties::status, status);
    button.repaint();
}

void ConvolveButtonProgress::showFinished (juce::Button& button)
{
    // Set before showProgress, whose default status clears the text and whose repaint then covers
    // all three properties.
    button.getProperties().set (ConvolveButtonProperties::processing, false);
    showProgress (button, 0.0f);
}
