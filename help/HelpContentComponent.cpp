/*
 * Builds the help page once in the constructor and only lays it out again in resized. Colours are
 * looked up during construction and stored on the children, so a later change of look and feel
 * does not replace them. The component sets its own size last, when its children exist, and the
 * resized that follows puts them in place.
 */
#include "HelpContentComponent.h"

#include "HelpText.h"

HelpContentComponent::HelpContentComponent()
{
    titleLabel.setText ("Tarvox Help", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (juce::FontOptions (22.0f)));
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    titleLabel.setColour (juce::Label::textColourId, findColour (juce::Label::textColourId));
    addAndMakeVisible (titleLabel);

    subtitleLabel.setText ("FFT-based batch WAV convolution for reverbs, measurement IRs, and sound design.", juce::dontSendNotification);
    subtitleLabel.setJustificationType (juce::Justification::centredLeft);
    subtitleLabel.setColour (juce::Label::textColourId, findColour (juce::Label::textColourId).withAlpha (0.8f));
    addAndMakeVisible (subtitleLabel);

    helpTextEditor.setMultiLine (true, true);
    helpTextEditor.setReadOnly (true);
    helpTextEditor.setScrollbarsShown (true);
    helpTextEditor.setPopupMenuEnabled (true);
    helpTextEditor.setCaretVisible (false);
    // Laid out at a real width from the start: wrapping the whole text at width 0 first
    // costs the message thread a noticeable pause. Qualified: juce::Component has an
    // accessibility getHelpText() of its own.
    helpTextEditor.setSize (732, 540);
    // False keeps the editor from announcing this first fill as a text change.
    helpTextEditor.setText (::getHelpText(), false);
    helpTextEditor.setColour (juce::TextEditor::backgroundColourId, findColour (juce::ListBox::backgroundColourId));
    helpTextEditor.setColour (juce::TextEditor::textColourId, findColour (juce::Label::textColourId));
    helpTextEditor.setColour (juce::TextEditor::outlineColourId, findColour (juce::GroupComponent::outlineColourId));
    helpTextEditor.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    addAndMakeVisible (helpTextEditor);

    // 760 less 14 on both sides is 732, the width the editor already has, so only its height
    // changes here, from 540 to 640 - 28 - 62 = 550, and the lines keep their breaks.
    setSize (760, 640);
}

HelpContentComponent::~HelpContentComponent() = default;

void HelpContentComponent::resized()
{
    // Each removeFromTop cuts its strip off area, so the order of these lines is the order down
    // the page and the editor gets what is left.
    auto area = getLocalBounds().reduced (14);
    titleLabel.setBounds (area.removeFromTop (30));
    subtitleLabel.setBounds (area.removeFromTop (24));
    area.removeFromTop (8);
    helpTextEditor.setBounds (area);
}
