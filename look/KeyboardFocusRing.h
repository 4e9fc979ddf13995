#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The ring a focused button shows while the keyboard is in use. A window's content says when
    that is by a component property of its own; the look and feel draws the ring from it.
*/
namespace KeyboardFocusRing
{
/** A bool on a window's content: the keyboard is in use there, so its focused button shows. */
inline const juce::Identifier shownProperty { "keyboardFocusShown" };

/** True when the component has the keyboard focus and one of its parents shows it. */
bool isShownFor (const juce::Component& component);

/** The same for a component whose focus may be on one of its own children, as a list's. */
bool isShownWithin (const juce::Component& component);

/** Draws the ring inside the bounds, in the look's accent colour. */
void draw (juce::Graphics& g, const juce::Component& component, juce::Rectangle<float> bounds, float cornerRadius);
} // namespace KeyboardFocusRing
