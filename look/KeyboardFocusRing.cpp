/*
 * Decides whether a component shows the focus ring, and draws it. Focus alone is not enough: a
 * parent must also carry the shown property.
 */
#include "KeyboardFocusRing.h"

#include "AccentColour.h"

namespace
{
bool isShownByAParentOf (const juce::Component& component)
{
    for (auto* parent = component.getParentComponent(); parent != nullptr; parent = parent->getParentComponent())
        if (parent->getProperties().getWithDefault (KeyboardFocusRing::shownProperty, false))
            return true;

    return false;
}
} // namespace

bool KeyboardFocusRing::isShownFor (const juce::Component& component)
{
    return component.hasKeyboardFocus (false) && isShownByAParentOf (component);
}

bool KeyboardFocusRing::isShownWithin (const juce::Component& component)
{
    return component.hasKeyboardFocus (true) && isShownByAParentOf (component);
}

void KeyboardFocusRing::draw (juce::Graphics& g, const juce::Component& component, juce::Rectangle<float> bounds, float cornerRadius)
{
    g.setColour (component.findColour (AccentColour::colourId));
    // The 2-pixel line is centred on its path, so a path 1 pixel in keeps it inside the bounds; a
    // radius of 8 becomes 7.
    g.drawRoundedRectangle (bounds.reduced (1.0f), juce::jmax (0.0f, cornerRadius - 1.0f), 2.0f);
}
