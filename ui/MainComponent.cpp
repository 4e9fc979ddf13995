#include "MainComponent.h"

#include "AccentColour.h"
#include "AlertBox.h"
#include "ChooserFiles.h"
#include "ConvolveButtonProgress.h"
#include "FormProblems.h"
#include "KeyboardFocusRing.h"
#include "PinnedColours.h"
#include "tarvox/BatchRules.h"

#include <cmath>
#include <optional>
#include <utility>

namespace
{
constexpr int initialWidth = 900;
constexpr int initialHeight = 495;
constexpr int margin = 12;
constexpr int titleBandHeight = 40;
constexpr int noteIndent = 288; ///< right of the title, within the title band
constexpr int leftColumnWidth = 320;
constexpr int columnGap = 12;
constexpr int rowHeight = 48;
constexpr int rowGap = 20;
constexpr int selectCellWidth = 80;
constexpr int buttonHeight = 36;
constexpr int prefixGroupWidth = 380;
constexpr int toggleHeight = 24;
constexpr int optionGap = 8;
constexpr int wetLabelWidth = 48;
constexpr int wetTextBoxWidth = 64;

/** A group row of the right column: the group, its label inside and its Select button. */
void layOutChooserRow (juce::Rectangle<int> row, juce::Component& group, juce::Component& label, juce::Component& button)
{
    // The cell comes off the right first and the group gets the rest: of 544, the button's cell
    // takes 80 and the group 464. The label keeps 18 of the row's 48, below the group's title.
    const auto cell = row.removeFromRight (selectCellWidth);
    group.setBounds (row);
    label.setBounds (row.reduced (8).withTrimmedTop (14));
    button.setBounds (cell.withTrimmedTop (6).withSizeKeepingCentre (selectCellWidth, buttonHeight));
}
} // namespace

MainComponent::MainComponent()
{
    setSize (initialWidth, initialHeight);

    darkLookAndFeel = std::make_unique<DarkLookAndFeel>();
    setLookAndFeel (darkLookAndFeel.get());
    // Dialogs, menus and the help window have no look and feel of their own.
    juce::LookAndFeel::setDefaultLookAndFeel (darkLookAndFeel.get());
    convolveButtonLookAndFeel = std::make_unique<ConvolveButtonLookAndFeel>();

    fileListModel = std::make_unique<FileListModel> (fileListBox, [this] { removeSelectedSourceFiles(); });

    buildSourceGroup();
    buildChooserGroup (irGroup, "With this file:", irFileLabel, "(no file selected)", irSelectButton, [this] { chooseImpulseResponseFile(); });
    buildChooserGroup (outputGroup, "Output Path:", outputDirectoryLabel, "(no directory selected)", outputSelectButton, [this] { chooseOutputDirectory(); });
    buildPrefixGroup();
    buildOptionsAndActions();

    noteLabel.setJustificationType (juce::Justification::centredRight);
    noteLabel.setFont (juce::FontOptions (14.0f));
    PinnedColours::pin (noteLabel, juce::Label::textColourId, *this, AccentColour::colourId);
    addAndMakeVisible (noteLabel);

    fileListBox.updateContent();
    fileListBox.repaint();

    // Tab walks the controls in reading order; the list takes the focus first.
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    int order = 0;
    for (auto* control : std::initializer_list<juce::Component*> { &fileListBox, &addButton, &removeButton, &irSelectButton, &outputSelectButton, &prefixEditor, &relativeLevelToggle, &resampleToggle, &wetSlider, &helpButton, &convolveButton })
        control->setExplicitFocusOrder (++order);

    addMouseListener (this, true);
}

MainComponent::~MainComponent()
{
    // A running batch always finishes writing; its messages then find no runner.
    batchRunner = nullptr;

    // Nothing may still draw with a look and feel when it is deleted.
    helpWindow = nullptr;
    // The button and the list box are members and outlive this body, so each must let go of its
    // plain pointer before the object behind it is deleted.
    convolveButton.setLookAndFeel (nullptr);

    fileListBox.setModel (nullptr);
    fileListModel = nullptr;

    setLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    darkLookAndFeel = nullptr;
    convolveButtonLookAndFeel = nullptr;
}

void MainComponent::buildSourceGroup()
{
    fileListBox.setModel (fileListModel.get());
    fileListBox.setMultipleSelectionEnabled (true);
    fileListBox.setRowHeight (24);
    PinnedColours::pin (fileListBox, juce::ListBox::backgroundColourId, *this, juce::ListBox::backgroundColourId);

    sourceFilesGroup.setText ("Convolve these files: ");
    PinnedColours::pinGroup (sourceFilesGroup, *this);
    addAndMakeVisible (sourceFilesGroup);
    addAndMakeVisible (fileListBox);
    // The group's frame and title paint over the list; a group is transparent to clicks.
    sourceFilesGroup.toFront (false);

    addButton.onClick = [this] { chooseSourceFiles(); };
    removeButton.onClick = [this] { removeSelectedSourceFiles(); };
    addAndMakeVisible (addButton);
    addAndMakeVisible (removeButton);
}

void MainComponent::buildChooserGroup (juce::GroupComponent& group,
                                       const juce::String& title,
                                       juce::Label& label,
                                       const juce::String& initialText,
                                       juce::TextButton& selectButton,
                                       std::function<void()> choose)
{
    group.setText (title);
    PinnedColours::pinGroup (group, *this);
    addAndMakeVisible (group);

    label.setText (initialText, juce::dontSendNotification);
    PinnedColours::pinLabel (label, *this);
    label.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (label);
    group.toFront (false);

    selectButton.onClick = std::move (choose);
    addAndMakeVisible (selectButton);
}

void MainComponent::buildPrefixGroup()
{
    prefixGroup.setText ("Output Prefix:");
    PinnedColours::pinGroup (prefixGroup, *this);
    addAndMakeVisible (prefixGroup);

    prefixEditor.setTextToShowWhenEmpty ("e.g. convolved_", juce::Colours::grey);
    PinnedColours::pinEditor (prefixEditor, *this);
    prefixEditor.setText (tarvox::BatchRules::defaultPrefix, false);
    // The editor keeps the keys it answers, Escape among them; during a batch it asks here too.
    prefixEditor.onEscapeKey = [this] { askToStopBatch(); };
    prefixEditor.onTextChange = [this] { choicesChanged(); };
    addAndMakeVisible (prefixEditor);
    prefixGroup.toFront (false);
}

void MainComponent::buildOptionsAndActions()
{
    relativeLevelToggle.setToggleState (true, juce::dontSendNotification);
    PinnedColours::pinToggle (relativeLevelToggle, *this);
    addAndMakeVisible (relativeLevelToggle);

    resampleToggle.setToggleState (false, juce::dontSendNotification);
    PinnedColours::pinToggle (resampleToggle, *this);
    addAndMakeVisible (resampleToggle);

    wetLabel.setText ("Wet", juce::dontSendNotification);
    PinnedColours::pinLabel (wetLabel, *this);
    addAndMakeVisible (wetLabel);

    wetSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    // The value shows beside the slider; the keyboard moves it with the arrow keys.
    wetSlider.setTextBoxStyle (juce::Slider::TextBoxRight, true, wetTextBoxWidth, toggleHeight);
    wetSlider.setWantsKeyboardFocus (true);
    wetSlider.setRange (0.0, 100.0, 1.0);
    wetSlider.setTextValueSuffix (" %");
    wetSlider.setValue (100.0, juce::dontSendNotification);
    PinnedColours::pinSlider (wetSlider, *this);
    addAndMakeVisible (wetSlider);

    relativeLevelToggle.onClick = [this] { choicesChanged(); };
    resampleToggle.onClick = [this] { choicesChanged(); };
    wetSlider.onValueChange = [this] { choicesChanged(); };

    helpButton.onClick = [this] { showHelpWindow(); };
    convolveButton.onClick = [this] { convolveClicked(); };
    addAndMakeVisible (helpButton);
    addAndMakeVisible (convolveButton);
    convolveButton.setLookAndFeel (convolveButtonLookAndFeel.get());
    ConvolveButtonProgress::prepare (convolveButton);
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
    noteLabel.setBounds (area.removeFromTop (titleBandHeight).withTrimmedLeft (noteIndent));

    // The left column takes a third of the width beyond the window's smallest, the list's names
    // a share of a larger window.
    auto left = area.removeFromLeft (leftColumnWidth + juce::jmax (0, getWidth() - initialWidth) / 3);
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

    // The band left between the level option and Help holds the two batch options added since.
    resampleToggle.setBounds (right.removeFromTop (toggleHeight));
    right.removeFromTop (optionGap);
    auto wetRow = right.removeFromTop (toggleHeight);
    wetLabel.setBounds (wetRow.removeFromLeft (wetLabelWidth));
    wetSlider.setBounds (wetRow.removeFromLeft (juce::jmin (prefixGroupWidth - wetLabelWidth, wetRow.getWidth())));
}

//==============================================================================
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::tabKey))
    {
        setKeyboardFocusShown (true);
        return false; // the framework moves the focus
    }

    if (key.isKeyCode (juce::KeyPress::escapeKey) && batchRunner->isRunning())
    {
        askToStopBatch();
        return true;
    }

    // The desktop's shortcuts for help and for opening files; quitting and closing are the window's.
    if (key == juce::KeyPress (juce::KeyPress::F1Key))
    {
        showHelpWindow();
        return true;
    }

    if (key == juce::KeyPress ('o', juce::ModifierKeys::commandModifier, 0))
    {
        if (addButton.isEnabled())
            chooseSourceFiles();
        return true;
    }

    if (key.isKeyCode (juce::KeyPress::spaceKey))
    {
        if (auto* button = dynamic_cast<juce::Button*> (getCurrentlyFocusedComponent()); button != nullptr && button->isEnabled() && isParentOf (button))
        {
            setKeyboardFocusShown (true);
            button->triggerClick();
            return true;
        }
    }

    return false;
}

void MainComponent::mouseDown (const juce::MouseEvent&)
{
    setKeyboardFocusShown (false);
}

void MainComponent::setKeyboardFocusShown (bool shown)
{
    if (static_cast<bool> (getProperties().getWithDefault (KeyboardFocusRing::shownProperty, false)) == shown)
        return;

    getProperties().set (KeyboardFocusRing::shownProperty, shown);

    if (auto* focused = getCurrentlyFocusedComponent(); focused != nullptr && isParentOf (focused))
        focused->repaint();

    // The list draws its own ring and the frame of the keyboard's row from the same flag, so it is
    // redrawn as a whole, not just the focused child within it.
    fileListBox.repaint();
}

void MainComponent::SourceListBox::paintOverChildren (juce::Graphics& g)
{
    juce::ListBox::paintOverChildren (g);

    // Drawn over the children because the rows would cover a ring painted beneath them.
    if (KeyboardFocusRing::isShownWithin (*this))
        KeyboardFocusRing::draw (g, *this, getLocalBounds().toFloat(), 0.0f);
}

void MainComponent::SourceListBox::focusOfChildComponentChanged (FocusChangeType)
{
    // The ring follows the focus into and out of the list, and the frame of its row too. The
    // list hears of every such change, the window's content only of the focus entering or
    // leaving it as a whole, not of a move from the list to the next control.
    repaint();
}

//==============================================================================
void MainComponent::addSourceFiles (const juce::Array<juce::File>& files)
{
    fileListModel->addFiles (files);
    refreshSourceList();
}

void MainComponent::removeSelectedSourceFiles()
{
    // Reached from the Remove button and from the list's delete key, with or without a selection.
    // The rows are taken as a copy, so they stay fixed while the model shrinks.
    const auto selected = fileListBox.getSelectedRows();

    if (selected.isEmpty())
        return;

    fileListModel->removeRows (selected);
    refreshSourceList();
}

void MainComponent::refreshSourceList()
{
    // updateContent() takes up the new row count; the repaint is for rows whose index stays but
    // whose file changes, as when removing row 0 of 3 moves the second file up to row 0.
    fileListBox.updateContent();
    fileListBox.repaint();
}

//==============================================================================
void MainComponent::chooseSourceFiles()
{
    ChooserFiles::launch ("Open .wav files",
                          ChooserFiles::wavPattern(),
                          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::canSelectMultipleItems,
                          sourceFolder,
                          *this,
                          [this] (const juce::Array<juce::File>& results) { sourceFilesChosen (results); });
}

void MainComponent::chooseImpulseResponseFile()
{
    ChooserFiles::launch ("Open .wav file",
                          ChooserFiles::wavPattern(),
                          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          impulseResponseFile.getParentDirectory(),
                          *this,
                          [this] (const juce::Array<juce::File>& results) { impulseResponseChosen (results); });
}

void MainComponent::chooseOutputDirectory()
{
    ChooserFiles::launch ("Select output path",
                          {},
                          juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          outputDirectory,
                          *this,
                          [this] (const juce::Array<juce::File>& results) { outputDirectoryChosen (results); });
}

//==============================================================================
void MainComponent::showHelpWindow()
{
    if (helpWindow == nullptr)
        helpWindow = std::make_unique<HelpWindow> (this);

    helpWindow->setMinimised (false);
    helpWindow->setVisible (true);
    helpWindow->toFront (true);
}

void MainComponent::sourceFilesChosen (const juce::Array<juce::File>& results)
{
    const auto picked = ChooserFiles::rejoinPicked (results);

    if (! picked.isEmpty())
    {
        sourceFolder = picked.getFirst().getParentDirectory();
        choicesChanged();
    }

    addSourceFiles (picked);
}

void MainComponent::impulseResponseChosen (const juce::Array<juce::File>& results)
{
    if (results.isEmpty())
        return;

    impulseResponseFile = results.getFirst();
    irFileLabel.setText (impulseResponseFile.getFileName(), juce::dontSendNotification);
    irFileLabel.setTooltip (impulseResponseFile.getFullPathName());
    choicesChanged();
}

MainComponent::Choices MainComponent::getChoices() const
{
    return { impulseResponseFile, outputDirectory, prefixEditor.getText(), relativeLevelToggle.getToggleState(), resampleToggle.getToggleState(), wetSlider.getValue(), sourceFolder };
}

void MainComponent::choicesChanged()
{
    if (onChoicesChanged)
        onChoicesChanged();
}

void MainComponent::restoreChoices (const Choices& choices)
{
    // What is only taken back has not changed.
    const auto listener = std::exchange (onChoicesChanged, nullptr);

    if (choices.impulseResponse.existsAsFile())
        impulseResponseChosen ({ choices.impulseResponse });

    if (choices.outputDirectory.isDirectory())
        outputDirectoryChosen ({ choices.outputDirectory });

    sourceFolder = choices.sourceFolder;

    // What was chosen last time and is gone now is said once, not left to be found out.
    juce::StringArray gone;
    if (choices.impulseResponse != juce::File() && ! choices.impulseResponse.existsAsFile())
        gone.add ("the impulse response " + choices.impulseResponse.getFullPathName());
    if (choices.outputDirectory != juce::File() && ! choices.outputDirectory.isDirectory())
        gone.add ("the output folder " + choices.outputDirectory.getFullPathName());
    if (! gone.isEmpty())
        showNote ("Gone since the last start: " + gone.joinIntoString (" and "));

    prefixEditor.setText (choices.prefix, false);
    relativeLevelToggle.setToggleState (choices.maintainRelativeLevel, juce::dontSendNotification);
    resampleToggle.setToggleState (choices.resampleImpulseResponse, juce::dontSendNotification);

    // A slider keeps a NaN it is given, which no bound holds.
    if (std::isfinite (choices.wetPercent))
        wetSlider.setValue (choices.wetPercent, juce::dontSendNotification);

    onChoicesChanged = listener;
}

namespace
{
/** What a stop would leave of the batch where it is now, and whether writing the sources
    convolved so far can be offered.
*/
std::pair<juce::String, bool> describeStop (const ConvolutionBatchRunner::Position& position)
{
    if (position.convolved >= position.numJobs)
        return { "The files written so far are kept; the others are left as they were.", false };

    if (! position.perFileGain)
        return { "No file is written before every source is convolved, as the batch takes one gain for all "
                 "(\"Maintain relative level between files.\"): a stop now writes nothing and leaves every output as it was.",
                 false };

    if (position.kept == 0)
        return { "Nothing is written yet: a stop now leaves every output as it was.", false };

    return { juce::String (position.kept) + " of " + juce::String (position.numJobs) + " sources are convolved. \"Write Finished\" writes their files and "
                 + "stops; \"Stop\" writes nothing and leaves every output as it was.",
             true };
}

enum StopAnswer
{
    keepRunning,
    stop,
    writeFinished
};
} // namespace

void MainComponent::askToStopBatch (std::function<void()> afterStop)
{
    if (! batchRunner->isRunning() || stopQuestion != nullptr)
        return;

    // S stops it; Escape keeps it running, and so does Return, pressed by habit: the focus
    // starts on Keep running, as a focused button takes Return for itself.
    const auto [text, offersWriting] = describeStop (batchRunner->getPosition());
    auto* question = new juce::AlertWindow ("Stop the batch?", text, juce::MessageBoxIconType::QuestionIcon, this);

    if (offersWriting)
        question->addButton ("Write Finished", StopAnswer::writeFinished, juce::KeyPress ('w'));

    question->addButton ("Stop", StopAnswer::stop, juce::KeyPress ('s'));
    question->addButton ("Keep running", StopAnswer::keepRunning, juce::KeyPress (juce::KeyPress::escapeKey), juce::KeyPress (juce::KeyPress::returnKey));

    for (int i = 0, last = question->getNumButtons() - 1; i <= last; ++i)
        question->getButton (i)->setExplicitFocusOrder (i == last ? 1 : i + 2);

    stopQuestion = question;
    question->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis = juce::Component::SafePointer<MainComponent> (this), afterStop = std::move (afterStop)] (int answer) {
                                   if (safeThis == nullptr)
                                       return;

                                   // A batch that ended meanwhile has nothing to stop.
                                   if (answer != StopAnswer::keepRunning && safeThis->batchRunner->isRunning())
                                   {
                                       if (answer == StopAnswer::writeFinished)
                                           safeThis->batchRunner->requestWriteFinished();
                                       else
                                           safeThis->batchRunner->requestStop();

                                       safeThis->afterStoppedBatch = afterStop;
                                   }

                                   // The keys go back to the window, where Escape asks again.
                                   if (auto* window = safeThis->getTopLevelComponent())
                                       window->toFront (true);
                               }),
                               true);
}

void MainComponent::showNote (const juce::String& text)
{
    noteLabel.setText (text, juce::dontSendNotification);
    noteLabel.setTooltip (text);
}

void MainComponent::outputDirectoryChosen (const juce::Array<juce::File>& results)
{
    if (results.isEmpty())
        return;

    outputDirectory = results.getFirst();
    outputDirectoryLabel.setText (outputDirectory.getFullPathName(), juce::dontSendNotification);
    outputDirectoryLabel.setTooltip (outputDirectory.getFullPathName());
    choicesChanged();
}

//==============================================================================
bool MainComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    // Which files are wanted depends on where they are dropped; the router decides. A running
    // batch takes none: the form is what it was started with until it ends.
    return ! batchRunner->isRunning();
}

void MainComponent::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    // x and y are relative to this component, the same space as the bounds of its child groups, so
    // they go on unconverted.
    fileDrops.dragMoved (files, { x, y });
}

void MainComponent::fileDragMove (const juce::StringArray& files, int x, int y)
{
    fileDrops.dragMoved (files, { x, y });
}

void MainComponent::fileDragExit (const juce::StringArray&)
{
    fileDrops.dragEnded();
}

void MainComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    fileDrops.dropped (files, { x, y });
}

//==============================================================================
void MainComponent::convolveClicked()
{
    if (batchRunner->isRunning())
    {
        askToStopBatch();
        return;
    }

    const auto& sourceFiles = fileListModel->getSourceFiles();

    // Every problem of the form at once, each with where and why, before anything is read.
    if (const auto problems = FormProblems::find (sourceFiles, impulseResponseFile, outputDirectory); ! problems.isEmpty())
    {
        showAlertBox (juce::MessageBoxIconType::WarningIcon, "Error", problems.joinIntoString ("\n\n"), *this);
        return;
    }

    showNote ({});

    batchOutputDirectory = outputDirectory;
    startConvolutionBatch (ConvolutionBatchRunner::makeRequest (sourceFiles, impulseResponseFile, outputDirectory, prefixEditor.getText(), relativeLevelToggle.getToggleState(), resampleToggle.getToggleState(), wetSlider.getValue()));
}

void MainComponent::startConvolutionBatch (tarvox::BatchRequest request)
{
    const auto started = batchRunner->start (
        std::move (request),
        [this] (float fraction) { showBatchProgress (fraction); },
        [this] (const ConvolutionBatchRunner::Ending& ending) { finishConvolutionBatch (ending); });

    if (started == ConvolutionBatchRunner::StartResult::alreadyRunning)
        return;

    if (started == ConvolutionBatchRunner::StartResult::noThread)
    {
        showAlertBox (juce::MessageBoxIconType::WarningIcon, "Error", "Could not start the convolution.", *this);
        return;
    }

    // Nothing of the batch reaches this thread before this function returns.
    batchStatus.emplace (batchRunner->getPosition().numJobs);
    ConvolveButtonProgress::showStarted (convolveButton);
    setBatchControlsEnabled (false);
}

void MainComponent::showBatchProgress (float fraction)
{
    const auto status = fraction > 0.0f && batchStatus.has_value() ? batchStatus->describe (fraction, batchRunner->getPosition().convolved, juce::Time::getMillisecondCounterHiRes() / 1000.0) : juce::String();
    ConvolveButtonProgress::showProgress (convolveButton, fraction, status);
}

void MainComponent::setBatchControlsEnabled (bool enabled)
{
    for (auto* control : std::initializer_list<juce::Component*> { &fileListBox, &addButton, &removeButton, &irFileLabel, &irSelectButton, &outputDirectoryLabel, &outputSelectButton, &prefixEditor, &relativeLevelToggle, &resampleToggle, &wetLabel, &wetSlider })
    {
        // Not every control repaints itself when it is enabled: the list's rows do not.
        control->setEnabled (enabled);
        control->repaint();
    }

    // A disabled editor draws its text as ever; dimmed whole, it reads as the others.
    prefixEditor.setAlpha (enabled ? 1.0f : 0.5f);
}

namespace
{
/** The title of a batch's report: how it ended. */
juce::String titleOf (const ConvolutionBatchRunner::Ending& ending)
{
    if (ending.stopped)
        return "Batch Stopped";

    if (const auto failed = static_cast<juce::int64> (ending.numJobs) - ending.written; failed > 0)
        return juce::String (failed) + (failed == 1 ? " File Could" : " Files Could") + " Not Be Written";

    return "Convolution Complete";
}

/** Opens the folder in the desktop's file manager. A "$" is escaped too: the framework hands
    the address to a shell in double quotes.
*/
void openInFileManager (const juce::File& folder)
{
    juce::URL (juce::URL (folder).toString (false).replace ("$", "%24")).launchInDefaultBrowser();
}
} // namespace

void MainComponent::finishConvolutionBatch (const ConvolutionBatchRunner::Ending& ending)
{
    ConvolveButtonProgress::showFinished (convolveButton);
    setBatchControlsEnabled (true);

    // A batch that ended while it asked leaves nothing to answer.
    if (stopQuestion != nullptr)
        stopQuestion->exitModalState (StopAnswer::keepRunning);

    // A stop asked for on the way out, by closing the window, ends in that way out.
    if (const auto afterStop = std::exchange (afterStoppedBatch, nullptr))
    {
        afterStop();
        return;
    }

    // The folder the batch wrote into, as it was chosen for it.
    std::optional<AlertAction> openFolder;

    if (ending.written > 0)
        openFolder = AlertAction { "Open Folder", juce::KeyPress ('o'), [folder = batchOutputDirectory] { openInFileManager (folder); } };

    showAlertBox (ending.icon, titleOf (ending), ending.report, *this, std::move (openFolder));
}
