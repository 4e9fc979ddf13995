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
    helpTextEditor.setColour (juce::TextEditor::backgroundColourId, findColour (juce::ListBox::backgroundColourId));
    helpTextEditor.setColour (juce::TextEditor::textColourId, findColour (juce::Label::textColourId));
    helpTextEditor.setColour (juce::TextEditor::outlineColourId, findColour (juce::GroupComponent::outlineColourId));
    helpTextEditor.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    showHelpText();
    addAndMakeVisible (helpTextEditor);

    setSize (760, 640);
}

HelpContentComponent::~HelpContentComponent() = default;

void HelpContentComponent::showHelpText()
{
    // A heading in a larger bold face, without its mark; the text in the editor's own.
    const auto textFont = helpTextEditor.getFont();
    const auto headingFont = textFont.withHeight (textFont.getHeight() * 1.3f).boldened();
    const auto lines = juce::StringArray::fromLines (::getHelpText());

    // The view stays at the top: following the caret would scroll it, and back to the caret's
    // place in the text's face, which the larger first heading reaches above.
    helpTextEditor.setScrollToShowCursor (false);

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto heading = lines[i].startsWith ("# ");
        helpTextEditor.setFont (heading ? headingFont : textFont);
        helpTextEditor.insertTextAtCaret ((heading ? lines[i].substring (2) : lines[i]) + (i + 1 < lines.size() ? "\n" : ""));
    }

    helpTextEditor.setFont (textFont);
    helpTextEditor.setCaretPosition (0);
    helpTextEditor.setScrollToShowCursor (true);
}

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
