#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The colours a control of the main window takes from the window's look when it is built, and
    keeps as its own: each is what the window finds for the colour given, and no later change of
    the control's look and feel changes it. Message thread only.
*/
namespace PinnedColours
{
/** The control's colour controlColourId becomes what the window finds for windowColourId. */
void pin (juce::Component& control, int controlColourId, const juce::Component& window, int windowColourId);

/** A group's outline and title. */
void pinGroup (juce::GroupComponent& group, const juce::Component& window);

/** A label's text. */
void pinLabel (juce::Label& label, const juce::Component& window);

/** A toggle's text and tick, both in the labels' text colour. */
void pinToggle (juce::ToggleButton& toggle, const juce::Component& window);

/** A text editor's field as the list's, its text as the labels' and its outline as the groups'. */
void pinEditor (juce::TextEditor& editor, const juce::Component& window);

/** A slider's track and thumb in the labels' text colour over the groups' outline, and its text
    box as a text editor's.
*/
void pinSlider (juce::Slider& slider, const juce::Component& window);
} // namespace PinnedColours
