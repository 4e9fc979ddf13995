#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

//==============================================================================
/** The content of the main window: every control, laid out in two columns under a painted
    title, plus the chosen source files, impulse response and output folder.
    Message thread only.
*/
class MainComponent final : public juce::Component
{
public:
    /** Builds every control and sizes the component to 900 × 495, the window's minimum. */
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buildSourceGroup();
    void buildImpulseResponseGroup();
    void buildOutputGroup();
    void buildPrefixGroup();
    void buildOptionsAndActions();
    void pinColour (juce::Component& child, int childColourId, int ownColourId);
    void pinGroupColours (juce::GroupComponent& group);

    juce::GroupComponent sourceFilesGroup;
    juce::ListBox fileListBox;
    juce::TextButton addButton { "Add" };
    juce::TextButton removeButton { "Remove" };
    std::vector<juce::File> sourceFiles;

    juce::GroupComponent irGroup;
    juce::Label irFileLabel;
    juce::TextButton irSelectButton { "Select" };
    juce::File impulseResponseFile;

    juce::GroupComponent outputGroup;
    juce::Label outputDirectoryLabel;
    juce::TextButton outputSelectButton { "Select" };
    juce::File outputDirectory;

    juce::GroupComponent prefixGroup;
    juce::TextEditor prefixEditor;
    juce::ToggleButton relativeLevelToggle { "Maintain relative level between files." };
    juce::TextButton helpButton { "Help" };
    juce::TextButton convolveButton { "Convolve" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
