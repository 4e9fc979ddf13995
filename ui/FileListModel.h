#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

//==============================================================================
/** The source files of the next batch, in the order they were added, shown one row per file
    in a list box. The list holds nothing else: no sorting, no de-duplication, no check that a
    file still exists. Message thread only.
*/
class FileListModel final : public juce::ListBoxModel
{
public:
    /** The model of listBoxToUse, whose colours its rows take; set it as the box's model.
        Delete and BackSpace in the list call removeSelection.
    */
    FileListModel (juce::ListBox& listBoxToUse, std::function<void()> removeSelection);
    ~FileListModel() override;

    int getNumRows() override;

    /** Draws the file's name, on the button colour at 45 % with a mark in the accent colour at
        its left edge when the row is selected; the name dimmed while the list is disabled.
    */
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;

    /** The selection's mark: clear of the frame of the group around the list, which lies over
        the list's first pixels, and of the name.
    */
    static constexpr int selectionMarkLeft = 3, selectionMarkWidth = 2;

    /** The row's whole path, which its name alone may not show. */
    juce::String getTooltipForRow (int row) override;

    /** Delete and BackSpace alike: the list box calls this for both. */
    void deleteKeyPressed (int lastRowSelected) override;

    /** Repaints every row, as the keyboard's row, which is framed, may have moved. */
    void selectedRowsChanged (int lastRowSelected) override;

    /** Appends the files whose names end in .wav, in the order given. */
    void addFiles (const juce::Array<juce::File>& files);

    /** Removes the files at the given rows, keeping the order of the rest. */
    void removeRows (const juce::SparseSet<int>& rows);

    const std::vector<juce::File>& getSourceFiles() const noexcept { return sourceFiles; }

private:
    juce::ListBox& listBox;
    std::function<void()> removeSelectedRows;
    std::vector<juce::File> sourceFiles;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileListModel)
};
