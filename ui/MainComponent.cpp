#include "MainComponent.h"

namespace
{
constexpr int initialWidth = 900;
constexpr int initialHeight = 495;
constexpr int margin = 12;
constexpr int titleBandHeight = 40;
constexpr int leftColumnWidth = 320;
constexpr int columnGap = 12;
constexpr int rowHeight = 48;
constexpr int rowGap = 20;
constexpr int selectCellWidth = 80;
constexpr int buttonHeight = 36;
constexpr int prefixGroupWidth = 380;
constexpr int toggleHeight = 24;

const juce::Identifier convolveProcessingProperty { "convolveProcessing" };
const juce::Identifier convolveProgressProperty { "convolveProgress" };

/** A group row of the right column: the group, its label inside and its Select button. */
void layOutChooserRow (juce::Rectangle<int> row, juce::Component& group, juce::Component& label, juce::Component& button)
{
    const auto cell = row.removeFromRight (selectCellWidth);
    group.setBounds (row);
    label.setBounds (row.reduced (8).withTrimmedTop (14));
    button.setBounds (cell.withTrimmedTop (6).withSizeKeepingCentre (selectCellWidth, buttonHeight));
}
} // namespace

MainComponent::MainComponent()
{
    setSize (initialWidth, initialHeight);

    buildSourceGroup();
    buildImpulseResponseGroup();
    buildOutputGroup();
    buildPrefixGroup();
    buildOptionsAndActions();

    fileListBox.updateContent();
    fileListBox.repaint();
}

MainComponent::~MainComponent() = default;

void MainComponent::pinColour (juce::Component& child, int childColourId, int ownColourId)
{
    child.setColour (childColourId, findColour (ownColourId));
}

void MainComponent::pinGroupColours (juce::GroupComponent& group)
{
    pinColour (group, juce::GroupComponent::outlineColourId, juce::GroupComponent::outlineColourId);
    pinColour (group, juce::GroupComponent::textColourId, juce::GroupComponent::textColourId);
}

void MainComponent::buildSourceGroup()
{
    fileListBox.setMultipleSelectionEnabled (true);
    fileListBox.setRowHeight (24);
    pinColour (fileListBox, juce::ListBox::backgroundColourId, juce::ListBox::backgroundColourId);

    sourceFilesGroup.setText ("Convolve these files: ");
    pinGroupColours (sourceFilesGroup);
    addAndMakeVisible (sourceFilesGroup);
    addAndMakeVisible (fileListBox);
    // The group's frame and title paint over the list; a group is transparent to clicks.
    sourceFilesGroup.toFront (false);

    addAndMakeVisible (addButton);
    addAndMakeVisible (removeButton);
}

void MainComponent::buildImpulseResponseGroup()
{
    irGroup.setText ("With this file:");
    pinGroupColours (irGroup);
    addAndMakeVisible (irGroup);

    irFileLabel.setText ("(no file selected)", juce::dontSendNotification);
    pinColour (irFileLabel, juce::Label::textColourId, juce::Label::textColourId);
    irFileLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (irFileLabel);
    irGroup.toFront (false);

    addAndMakeVisible (irSelectButton);
}

void MainComponent::buildOutputGroup()
{
    outputGroup.setText ("Output Path:");
    pinGroupColours (outputGroup);
    addAndMakeVisible (outputGroup);

    outputDirectoryLabel.setText ("(no directory selected)", juce::dontSendNotification);
    pinColour (outputDirectoryLabel, juce::Label::textColourId, juce::Label::textColourId);
    outputDirectoryLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (outputDirectoryLabel);
    outputGroup.toFront (false);

    addAndMakeVisible (outputSelectButton);
}

void MainComponent::buildPrefixGroup()
{
    prefixGroup.setText ("Output Prefix:");
    pinGroupColours (prefixGroup);
    addAndMakeVisible (prefixGroup);

    prefixEditor.setTextToShowWhenEmpty ("e.g. convolved_", juce::Colours::grey);
    pinColour (prefixEditor, juce::TextEditor::backgroundColourId, juce::ListBox::backgroundColourId);
    pinColour (prefixEditor, juce::TextEditor::textColourId, juce::Label::textColourId);
    pinColour (prefixEditor, juce::TextEditor::outlineColourId, juce::GroupComponent::outlineColourId);
    prefixEditor.setText ("conv_", false);
    addAndMakeVisible (prefixEditor);
    prefixGroup.toFront (false);
}

void MainComponent::buildOptionsAndActions()
{
    relativeLevelToggle.setToggleState (true, juce::dontSendNotification);
    pinColour (relativeLevelToggle, juce::ToggleButton::textColourId, juce::Label::textColourId);
    pinColour (relativeLevelToggle, juce::ToggleButton::tickColourId, juce::Label::textColourId);
    addAndMakeVisible (relativeLevelToggle);

    addAndMakeVisible (helpButton);
    addAndMakeVisible (convolveButton);

    auto& properties = convolveButton.getProperties();
    properties.set (convolveProcessingProperty, false);
    properties.set (convolveProgressProperty, 0.0);
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setFont (juce::FontOptions (20.0f));
    g.setColour (findColour (juce::Label::textColourId));
    g.drawText ("Batch WAV Convolution Engine", getLocalBounds().reduced (15, 20), juce::Justification::topLeft, true);
}

void MainComponent::resized()
{
    auto area = getLocalBounds().reduced (margin);
    area.removeFromTop (titleBandHeight);

    auto left = area.removeFromLeft (leftColumnWidth);
    auto buttonRow = left.removeFromBottom (buttonHeight);
    sourceFilesGroup.setBounds (left);
    fileListBox.setBounds (left.reduced (1).withTrimmedTop (18));

    addButton.setBounds (buttonRow.removeFromLeft (buttonRow.getWidth() / 2).withTrimmedLeft (1));
    removeButton.setBounds (buttonRow.withTrimmedLeft (6).withTrimmedRight (1));

    area.removeFromLeft (columnGap);
    auto& right = area;

    layOutChooserRow (right.removeFromTop (rowHeight), irGroup, irFileLabel, irSelectButton);
    right.removeFromTop (rowGap);
    layOutChooserRow (right.removeFromTop (rowHeight), outputGroup, outputDirectoryLabel, outputSelectButton);
    right.removeFromTop (rowGap);

    auto prefixRow = right.removeFromTop (rowHeight);
    prefixGroup.setBounds (prefixRow.removeFromLeft (juce::jmin (prefixGroupWidth, prefixRow.getWidth())));
    prefixEditor.setBounds (prefixGroup.getBounds().reduced (8).withTrimmedTop (10));
    right.removeFromTop (rowGap);

    relativeLevelToggle.setBounds (right.removeFromTop (toggleHeight));
    right.removeFromTop (rowGap);
    convolveButton.setBounds (right.removeFromBottom (rowHeight));
    helpButton.setBounds (right.removeFromBottom (rowHeight).withSizeKeepingCentre (right.getWidth(), buttonHeight));
}
