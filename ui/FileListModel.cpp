#include "FileListModel.h"

#include "MainComponent.h"

FileListModel::FileListModel (MainComponent& ownerToUse)
    : owner (ownerToUse) {}

FileListModel::~FileListModel() = default;

int FileListModel::getNumRows()
{
    return static_cast<int> (owner.sourceFiles.size());
}

void FileListModel::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // The list box also asks for the rows below the last file; those keep its background.
    if (rowNumber < 0 || rowNumber >= getNumRows())
        return;

    if (rowIsSelected)
        g.fillAll (owner.findColour (juce::TextButton::buttonColourId).withAlpha (0.45f));

    g.setColour (owner.fileListBox.findColour (juce::Label::textColourId));
    g.drawText (owner.sourceFiles[static_cast<size_t> (rowNumber)].getFileName(),
                juce::Rectangle<int> (0, 0, width, height).reduced (6, 0),
                juce::Justification::centredLeft,
                true);
}
