#include "KeyboardFocusRing.h"

#include "DarkLookAndFeel.h"

bool KeyboardFocusRing::isShownFor (const juce::Component& component)
{
    if (! component.hasKeyboardFocus (false))
        return false;

    for (auto* parent = component.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (parent->getProperties().getWithDefault (shownProperty, false))
            return true;

    return false;
}

void KeyboardFocusRing::draw (juce::Graphics& g, const juce::Component& component, juce::Rectangle<float> bounds, float cornerRadius)
{
    g.setColour (component.findColour (DarkLookAndFeel::accentColourId));
    g.drawRoundedRectangle (bounds.reduced (1.0f), juce::jmax (0.0f, cornerRadius - 1.0f), 2.0f);
}
