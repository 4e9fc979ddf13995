#pragma once

#include "BatchStatus.h"
#include "ConvolutionBatchRunner.h"
#include "ConvolveButtonLookAndFeel.h"
#include "FileDropRouter.h"
#include "FileListModel.h"
#include "HelpWindow.h"
#include "tarvox/BatchTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

//==============================================================================
/** The content of the main window: every control, laid out in two columns under a painted
    title; the chosen source files, impulse response and output folder. A batch runs on the
    runner's worker thread; this component validates it, shows its progress and reports its end.

    Message thread only. The destructor waits for a running batch to finish writing.
*/
class MainComponent final : public juce::Component
    , public juce::FileDragAndDropTarget
{
public:
    /** Builds every control and sizes the component to 900 × 495, the window's minimum. */
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics& g) override;

    void resized() override;

    /** Space presses the focused button; Tab and Shift+Tab, walking the controls in reading
        order, make the focused button show its ring until the mouse is used again. F1 shows
        the help and Ctrl+O adds files, as Add does.
    */
    bool keyPressed (const juce::KeyPress& key) override;
    void mouseDown (const juce::MouseEvent& event) override;

    //==============================================================================
    /** Appends the files whose names end in .wav, in the order given, and refreshes the list. */
    void addSourceFiles (const juce::Array<juce::File>& files);

    /** Removes the selected rows, keeping the order of the rest. Does nothing without a selection. */
    void removeSelectedSourceFiles();

    void refreshSourceList();

    /** What the Add dialog delivers: its files, whole, join the list. */
    void sourceFilesChosen (const juce::Array<juce::File>& results);

    /** What a chooser delivers: the first result becomes the impulse response or the output
        folder, shown in its label with the full path as tooltip; no result changes nothing.
    */
    void impulseResponseChosen (const juce::Array<juce::File>& results);
    void outputDirectoryChosen (const juce::Array<juce::File>& results);

    /** The choices a start remembers from the one before; the source list is not among them. */
    struct Choices
    {
        juce::File impulseResponse, outputDirectory; ///< none when not chosen
        juce::String prefix;
        bool maintainRelativeLevel = true;
        bool resampleImpulseResponse = false;
        double wetPercent = 100.0;
        juce::File sourceFolder; ///< where the Add dialog was last; none before it was used
    };

    Choices getChoices() const;

    /** Takes the choices back, each within the bounds of its control; a file or folder that is
        gone is left unchosen and named in a note, and a Wet that is not a number leaves Wet as
        it is.
    */
    void restoreChoices (const Choices& choices);

    /** Called on the message thread whenever a choice changes, by the user or by a file, folder
        or source folder chosen; not by restoreChoices for what it only takes back.
    */
    std::function<void()> onChoicesChanged;

    const std::vector<juce::File>& getSourceFiles() const noexcept { return fileListModel->getSourceFiles(); }

    bool isBatchRunning() const noexcept { return batchRunner->isRunning(); }

    /** While a batch runs, asks once whether to stop it (Stop / Keep running), saying what a
        stop leaves; while the sources of a batch with a gain per file are convolved, and some
        are, Write Finished writes those and stops. A stop ends the batch between blocks and its
        report says so, or, when afterStop is given, afterStop runs once the batch has ended,
        in place of that report. Escape and the Convolve button ask too; the controls that make
        a batch are insensitive until it ends.
    */
    void askToStopBatch (std::function<void()> afterStop = {});
    const juce::File& getImpulseResponseFile() const noexcept { return impulseResponseFile; }

    /** Shows one line in the title band, right of the title, with the whole of it as tooltip,
        until the next note or the next batch: something the user did that was not taken.
    */
    void showNote (const juce::String& text);
    juce::String getNote() const { return noteLabel.getText(); }
    const juce::File& getOutputDirectory() const noexcept { return outputDirectory; }

    //==============================================================================
    /** Files dropped on the source list join it like added ones; a file dropped on the IR group
        becomes the impulse response, a folder dropped on the output group the output folder.
    */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragMove (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    void buildSourceGroup();
    void buildChooserGroup (juce::GroupComponent& group,
                            const juce::String& title,
                            juce::Label& label,
                            const juce::String& initialText,
                            juce::TextButton& selectButton,
                            std::function<void()> choose);
    void buildPrefixGroup();
    void buildOptionsAndActions();
    void setKeyboardFocusShown (bool shown);

    void choicesChanged();
    void chooseSourceFiles();
    void chooseImpulseResponseFile();
    void chooseOutputDirectory();

    void showHelpWindow();

    void convolveClicked();
    void startConvolutionBatch (tarvox::BatchRequest request);
    void showBatchProgress (float fraction);
    /** The controls that make a batch, with the labels that show their choices. */
    void setBatchControlsEnabled (bool enabled);
    void finishConvolutionBatch (const ConvolutionBatchRunner::Ending& ending);

    //==============================================================================
    std::unique_ptr<FileListModel> fileListModel;
    std::unique_ptr<DarkLookAndFeel> darkLookAndFeel;
    std::unique_ptr<ConvolveButtonLookAndFeel> convolveButtonLookAndFeel;

    juce::GroupComponent sourceFilesGroup;
    /** The source list, with the focus ring of the other controls while the keyboard is used. */
    class SourceListBox final : public juce::ListBox
    {
    public:
        void paintOverChildren (juce::Graphics& g) override;
        void focusOfChildComponentChanged (FocusChangeType cause) override;
    };

    SourceListBox fileListBox;
    juce::TextButton addButton { "Add" };
    juce::TextButton removeButton { "Remove" };

    juce::GroupComponent irGroup;
    juce::Label irFileLabel;
    juce::TextButton irSelectButton { "Select" };
    juce::File impulseResponseFile;

    juce::GroupComponent outputGroup;
    juce::Label outputDirectoryLabel;
    juce::TextButton outputSelectButton { "Select" };
    juce::File outputDirectory;
    juce::File batchOutputDirectory; ///< the running or last batch's
    juce::File sourceFolder; ///< where the Add dialog opens
    std::optional<BatchStatus> batchStatus; ///< the running or last batch's

    juce::GroupComponent prefixGroup;
    juce::TextEditor prefixEditor;
    juce::ToggleButton relativeLevelToggle { "Maintain relative level between files." };
    juce::ToggleButton resampleToggle { "Resample the impulse response to each file's sample rate." };
    juce::Label wetLabel;
    juce::Slider wetSlider { "Wet" };
    juce::TextButton helpButton { "Help" };
    juce::TextButton convolveButton { "Convolve" };
    juce::Label noteLabel; ///< one line in the title band, empty but for something to tell
    std::unique_ptr<HelpWindow> helpWindow;
    juce::Component::SafePointer<juce::AlertWindow> stopQuestion; ///< while it asks
    std::function<void()> afterStoppedBatch; ///< what a stop answered so asked for, until the batch ends

    // Shows the labels' full paths on hover; a window of its own, not a child of this one.
    juce::TooltipWindow tooltipWindow { nullptr };
    FileDropRouter fileDrops { *this,
                               { sourceFilesGroup, [this] (const juce::Array<juce::File>& files) { addSourceFiles (files); } },
                               { irGroup, [this] (const juce::Array<juce::File>& files) { impulseResponseChosen (files); } },
                               { outputGroup, [this] (const juce::Array<juce::File>& files) { outputDirectoryChosen (files); } },
                               [this] (const juce::String& text) { showNote (text); } };

    // Last, and emptied first of all on destruction: a running batch finishes writing before
    // anything else of the window goes.
    std::unique_ptr<ConvolutionBatchRunner> batchRunner = std::make_unique<ConvolutionBatchRunner>();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
