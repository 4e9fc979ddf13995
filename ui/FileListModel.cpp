#include "FileListModel.h"

#include "AccentColour.h"
#include "KeyboardFocusRing.h"
#include "tarvox/BatchRules.h"

FileListModel::FileListModel (juce::ListBox& listBoxToUse, std::function<void()> removeSelection)
    : listBox (listBoxToUse)
    , removeSelectedRows (std::move (removeSelection))
{
}

FileListModel::~FileListModel() = default;

int FileListModel::getNumRows()
{
    return static_cast<int> (sourceFiles.size());
}

void FileListModel::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    // The list box also asks for the rows below the last file; those keep its background.
    if (rowNumber < 0 || rowNumber >= getNumRows())
        return;

    // The fill alone is faint against the list; the mark at the row's left edge makes the
    // selection plain.
    if (rowIsSelected)
    {
        g.fillAll (listBox.findColour (juce::TextButton::buttonColourId).withAlpha (0.45f));
        g.setColour (listBox.findColour (AccentColour::colourId));
        g.fillRect (selectionMarkLeft, 0, selectionMarkWidth, height);
    }

    // The row the keyboard is on, framed while the keyboard is used; the fill stays as it is.
    if (rowNumber == listBox.getLastRowSelected() && KeyboardFocusRing::isShownWithin (listBox))
    {
        g.setColour (listBox.findColour (AccentColour::colourId));
        g.drawRect (0, 0, width, height, 1);
    }

    // Dimmed as a disabled label is, while a running batch keeps the list as it was started.
    g.setColour (listBox.findColour (juce::Label::textColourId).withMultipliedAlpha (listBox.isEnabled() ? 1.0f : 0.5f));
    g.drawText (sourceFiles[static_cast<size_t> (rowNumber)].getFileName(),
                juce::Rectangle<int> (0, 0, width, height).reduced (6, 0),
                juce::Justification::centredLeft,
                true);
}

juce::String FileListModel::getTooltipForRow (int row)
{
    return row >= 0 && row < getNumRows() ? sourceFiles[static_cast<size_t> (row)].getFullPathName() : juce::String();
}

void FileListModel::selectedRowsChanged (int)
{
    listBox.repaint();
}

void FileListModel::deleteKeyPressed (int)
{
    removeSelectedRows();
}

void FileListModel::addFiles (const juce::Array<juce::File>& files)
{
    for (const auto& file : files)
        if (tarvox::BatchRules::isWavFile (file))
            sourceFiles.push_back (file);
}

void FileListModel::removeRows (const juce::SparseSet<int>& rows)
{
    // The count lives out here: the algorithm may copy its predicate.
    int index = 0;
    std::erase_if (sourceFiles, [&] (const juce::File&) { return rows.contains (index++); });
}
