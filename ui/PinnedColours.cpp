/*
 * Copies colours from a window onto its controls, so that each control holds a fixed value instead
 * of looking one up when it paints. Every helper goes through pin, which resolves the colour at
 * the time of the call, so a later change to the window's colours needs another call.
 */
#include "PinnedColours.h"

void PinnedColours::pin (juce::Component& control, int controlColourId, const juce::Component& window, int windowColourId)
{
    // findColour prefers a colour set on the window itself to its look and feel's; setColour then
    // stores the result on the control, where it outranks any look and feel.
    control.setColour (controlColourId, window.findColour (windowColourId));
}

void PinnedColours::pinGroup (juce::GroupComponent& group, const juce::Component& window)
{
    pin (group, juce::GroupComponent::outlineColourId, window, juce::GroupComponent::outlineColourId);
    pin (group, juce::GroupComponent::textColourId, window, juce::GroupComponent::textColourId);
}

void PinnedColours::pinLabel (juce::Label& label, const juce::Component& window)
{
    pin (label, juce::Label::textColourId, window, juce::Label::textColourId);
}

void PinnedColours::pinToggle (juce::ToggleButton& toggle, const juce::Component& window)
{
    // Asks for the label's id, so toggles match labels even if the look gives toggles another
    // colour.
    pin (toggle, juce::ToggleButton::textColourId, window, juce::Label::textColourId);
    pin (toggle, juce::ToggleButton::tickColourId, window, juce::Label::textColourId);
}

void PinnedColours::pinEditor (juce::TextEditor& editor, const juce::Component& window)
{
    pin (editor, juce::TextEditor::backgroundColourId, window, juce::ListBox::backgroundColourId);
    pin (editor, juce::TextEditor::textColourId, window, juce::Label::textColourId);
    pin (editor, juce::TextEditor::outlineColourId, window, juce::GroupComponent::outlineColourId);
}

void PinnedColours::pinSlider (juce::Slider& slider, const juce::Component& window)
{
    pin (slider, juce::Slider::backgroundColourId, window, juce::GroupComponent::outlineColourId);
    pin (slider, juce::Slider::trackColourId, window, juce::Label::textColourId);
    pin (slider, juce::Slider::thumbColourId, window, juce::Label::textColourId);
    // The text box has its own ids, separate from the track's.
    pin (slider, juce::Slider::textBoxTextColourId, window, juce::Label::textColourId);
    pin (slider, juce::Slider::textBoxBackgroundColourId, window, juce::ListBox::backgroundColourId);
    pin (slider, juce::Slider::textBoxOutlineColourId, window, juce::GroupComponent::outlineColourId);
}
