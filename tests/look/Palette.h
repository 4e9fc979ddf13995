#pragma once

#include <juce_graphics/juce_graphics.h>

/** The colours the window is drawn in. DarkLookAndFeelTest pins them to the look and feel;
    every other test compares against these.
*/
namespace Palette
{
inline const juce::Colour windowBackground { 0xFF212121 };
inline const juce::Colour listBackground { 0xFF1C1C1C };
inline const juce::Colour outline { 0xFF404040 };
inline const juce::Colour text { 0xFFFFFFFF };
inline const juce::Colour button { 0xFF2D2D2D };

/** The keyboard focus ring and the frame of a drop target. */
inline const juce::Colour accent { 0xFFF08A6C };

/** The Convolve button's progress bar over the button colour. */
inline const juce::Colour convolveBar { 0xFF848484 };
} // namespace Palette
