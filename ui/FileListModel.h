#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class MainComponent;

//==============================================================================
/** Shows the main component's source files in its list box, one row per file.
    Message thread only.
*/
class FileListModel final : public juce::ListBoxModel
{
public:
    explicit FileListModel (MainComponent& ownerToUse);
    ~FileListModel() override;

    int getNumRows() override;

    /** Draws the file's name, on the button colour at 45 % when the row is selected. */
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;

private:
    MainComponent& owner;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileListModel)
};
