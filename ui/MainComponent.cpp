#include "MainComponent.h"

#include "AlertBox.h"
#include "ChooserFiles.h"
#include "ConvolveButtonProperties.h"
#include "KeyboardFocusRing.h"
#include "tarvox/BatchRules.h"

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
constexpr int optionGap = 8;
constexpr int wetLabelWidth = 48;
constexpr int wetTextBoxWidth = 64;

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
    convolveButton.setLookAndFeel (nullptr);

    fileListBox.setModel (nullptr);
    fileListModel = nullptr;

    setLookAndFeel (nullptr);
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    darkLookAndFeel = nullptr;
    convolveButtonLookAndFeel = nullptr;
}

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
    fileListBox.setModel (fileListModel.get());
    fileListBox.setMultipleSelectionEnabled (true);
    fileListBox.setRowHeight (24);
    pinColour (fileListBox, juce::ListBox::backgroundColourId, juce::ListBox::backgroundColourId);

    sourceFilesGroup.setText ("Convolve these files: ");
    pinGroupColours (sourceFilesGroup);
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
    pinGroupColours (group);
    addAndMakeVisible (group);

    label.setText (initialText, juce::dontSendNotification);
    pinColour (label, juce::Label::textColourId, juce::Label::textColourId);
    label.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (label);
    group.toFront (false);

    selectButton.onClick = std::move (choose);
    addAndMakeVisible (selectButton);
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
    prefixEditor.setText (tarvox::BatchRules::defaultPrefix, false);
    // The editor keeps the keys it answers, Escape among them; during a batch it asks here too.
    prefixEditor.onEscapeKey = [this] { askToStopBatch(); };
    addAndMakeVisible (prefixEditor);
    prefixGroup.toFront (false);
}

void MainComponent::buildOptionsAndActions()
{
    relativeLevelToggle.setToggleState (true, juce::dontSendNotification);
    pinColour (relativeLevelToggle, juce::ToggleButton::textColourId, juce::Label::textColourId);
    pinColour (relativeLevelToggle, juce::ToggleButton::tickColourId, juce::Label::textColourId);
    addAndMakeVisible (relativeLevelToggle);

    resampleToggle.setToggleState (false, juce::dontSendNotification);
    pinColour (resampleToggle, juce::ToggleButton::textColourId, juce::Label::textColourId);
    pinColour (resampleToggle, juce::ToggleButton::tickColourId, juce::Label::textColourId);
    addAndMakeVisible (resampleToggle);

    wetLabel.setText ("Wet", juce::dontSendNotification);
    pinColour (wetLabel, juce::Label::textColourId, juce::Label::textColourId);
    addAndMakeVisible (wetLabel);

    wetSlider.setSliderStyle (juce::Slider::LinearHorizontal);
    // The value shows beside the slider; the keyboard moves it with the arrow keys.
    wetSlider.setTextBoxStyle (juce::Slider::TextBoxRight, true, wetTextBoxWidth, toggleHeight);
    wetSlider.setWantsKeyboardFocus (true);
    wetSlider.setRange (0.0, 100.0, 1.0);
    wetSlider.setTextValueSuffix (" %");
    wetSlider.setValue (100.0, juce::dontSendNotification);
    pinColour (wetSlider, juce::Slider::backgroundColourId, juce::GroupComponent::outlineColourId);
    pinColour (wetSlider, juce::Slider::trackColourId, juce::Label::textColourId);
    pinColour (wetSlider, juce::Slider::thumbColourId, juce::Label::textColourId);
    pinColour (wetSlider, juce::Slider::textBoxTextColourId, juce::Label::textColourId);
    pinColour (wetSlider, juce::Slider::textBoxBackgroundColourId, juce::ListBox::backgroundColourId);
    pinColour (wetSlider, juce::Slider::textBoxOutlineColourId, juce::GroupComponent::outlineColourId);
    addAndMakeVisible (wetSlider);

    helpButton.onClick = [this] { showHelpWindow(); };
    convolveButton.onClick = [this] { convolveClicked(); };
    addAndMakeVisible (helpButton);
    addAndMakeVisible (convolveButton);
    convolveButton.setLookAndFeel (convolveButtonLookAndFeel.get());

    auto& buttonProperties = convolveButton.getProperties();
    buttonProperties.set (ConvolveButtonProperties::processing, false);
    buttonProperties.set (ConvolveButtonProperties::progress, 0.0);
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

    fileListBox.repaint();
}

void MainComponent::SourceListBox::paintOverChildren (juce::Graphics& g)
{
    juce::ListBox::paintOverChildren (g);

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
    const auto selected = fileListBox.getSelectedRows();

    if (selected.isEmpty())
        return;

    fileListModel->removeRows (selected);
    refreshSourceList();
}

void MainComponent::refreshSourceList()
{
    fileListBox.updateContent();
    fileListBox.repaint();
}

//==============================================================================
void MainComponent::chooseSourceFiles()
{
    launchChooser ("Open .wav files",
                   ChooserFiles::wavPattern(),
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                       | juce::FileBrowserComponent::canSelectMultipleItems,
                   &MainComponent::sourceFilesChosen);
}

void MainComponent::chooseImpulseResponseFile()
{
    launchChooser ("Open .wav file",
                   ChooserFiles::wavPattern(),
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                   &MainComponent::impulseResponseChosen);
}

void MainComponent::chooseOutputDirectory()
{
    launchChooser ("Select output path",
                   {},
                   juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                   &MainComponent::outputDirectoryChosen);
}

void MainComponent::launchChooser (const juce::String& title,
                                   const juce::String& patterns,
                                   int chooserFlags,
                                   void (MainComponent::*completion) (const juce::Array<juce::File>&))
{
    auto chooser = std::make_shared<juce::FileChooser> (title, juce::File(), patterns, true, false, nullptr);

    // The callback keeps the chooser alive until it has run; a result that arrives after this
    // component has gone does nothing.
    chooser->launchAsync (chooserFlags,
                          [safeThis = SafePointer<MainComponent> (this), chooser, completion] (const juce::FileChooser& finished) {
                              if (auto* self = safeThis.getComponent())
                                  (self->*completion) (finished.getResults());
                          });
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
    addSourceFiles (ChooserFiles::rejoinPicked (results));
}

void MainComponent::impulseResponseChosen (const juce::Array<juce::File>& results)
{
    if (results.isEmpty())
        return;

    impulseResponseFile = results.getFirst();
    irFileLabel.setText (impulseResponseFile.getFileName(), juce::dontSendNotification);
    irFileLabel.setTooltip (impulseResponseFile.getFullPathName());
}

MainComponent::Choices MainComponent::getChoices() const
{
    return { impulseResponseFile, outputDirectory, prefixEditor.getText(), relativeLevelToggle.getToggleState(), resampleToggle.getToggleState(), wetSlider.getValue() };
}

void MainComponent::restoreChoices (const Choices& choices)
{
    if (choices.impulseResponse.existsAsFile())
        impulseResponseChosen ({ choices.impulseResponse });

    if (choices.outputDirectory.isDirectory())
        outputDirectoryChosen ({ choices.outputDirectory });

    prefixEditor.setText (choices.prefix, false);
    relativeLevelToggle.setToggleState (choices.maintainRelativeLevel, juce::dontSendNotification);
    resampleToggle.setToggleState (choices.resampleImpulseResponse, juce::dontSendNotification);
    wetSlider.setValue (choices.wetPercent, juce::dontSendNotification);
}

void MainComponent::askToStopBatch()
{
    if (! batchRunner->isRunning() || stopQuestion != nullptr)
        return;

    // Escape keeps it running and S stops it; Return, pressed by habit, does neither.
    auto* question = new juce::AlertWindow ("Stop the batch?", "The files written so far are kept; the others are left as they were.", juce::MessageBoxIconType::QuestionIcon, this);
    question->addButton ("Stop", 1, juce::KeyPress ('s'));
    question->addButton ("Keep running", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    stopQuestion = question;
    question->enterModalState (true, juce::ModalCallbackFunction::create ([safeThis = juce::Component::SafePointer<MainComponent> (this)] (int button) {
                                   if (safeThis == nullptr)
                                       return;

                                   // A batch that ended meanwhile has nothing to stop.
                                   if (button == 1 && safeThis->batchRunner->isRunning())
                                       safeThis->batchRunner->requestStop();

                                   // The keys go back to the window, where Escape asks again.
                                   if (auto* window = safeThis->getTopLevelComponent())
                                       window->toFront (true);
                               }),
                               true);
}

void MainComponent::outputDirectoryChosen (const juce::Array<juce::File>& results)
{
    if (results.isEmpty())
        return;

    outputDirectory = results.getFirst();
    outputDirectoryLabel.setText (outputDirectory.getFullPathName(), juce::dontSendNotification);
    outputDirectoryLabel.setTooltip (outputDirectory.getFullPathName());
}

//==============================================================================
bool MainComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    // Which files are wanted depends on where they are dropped; the router decides.
    return true;
}

void MainComponent::fileDragEnter (const juce::StringArray& files, int x, int y)
{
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
    const auto& sourceFiles = fileListModel->getSourceFiles();

    if (const auto problem = tarvox::BatchRules::findProblem (sourceFiles, impulseResponseFile, outputDirectory); problem.isNotEmpty())
    {
        showAlertBox (juce::MessageBoxIconType::WarningIcon, "Error", problem, *this);
        return;
    }

    startConvolutionBatch (tarvox::BatchRules::makeFilePairs (sourceFiles, outputDirectory, prefixEditor.getText()));
}

void MainComponent::startConvolutionBatch (std::vector<tarvox::FilePair> pairs)
{
    const auto started = batchRunner->start (
        { std::move (pairs), impulseResponseFile, relativeLevelToggle.getToggleState(), resampleToggle.getToggleState(), wetSlider.getValue() },
        [this] (float fraction) { setConvolveProgress (fraction); },
        [this] (const juce::String& report, juce::MessageBoxIconType icon) { finishConvolutionBatch (report, icon); });

    if (started == ConvolutionBatchRunner::StartResult::alreadyRunning)
        return;

    if (started == ConvolutionBatchRunner::StartResult::noThread)
    {
        showAlertBox (juce::MessageBoxIconType::WarningIcon, "Error", "Could not start the convolution.", *this);
        return;
    }

    // Nothing of the batch reaches this thread before this function returns.
    convolveButton.setEnabled (false);
    convolveButton.getProperties().set (ConvolveButtonProperties::processing, true);
    convolveButton.getProperties().set (ConvolveButtonProperties::progress, 0.0);
    convolveButton.repaint();
}

void MainComponent::setConvolveProgress (float progress)
{
    const auto clamped = progress < 0.0f ? 0.0f : juce::jmin (1.0f, progress);
    convolveButton.getProperties().set (ConvolveButtonProperties::progress, static_cast<double> (clamped));
    convolveButton.repaint();
}

void MainComponent::finishConvolutionBatch (const juce::String& text, juce::MessageBoxIconType icon)
{
    convolveButton.getProperties().set (ConvolveButtonProperties::processing, false);
    setConvolveProgress (0.0f);
    convolveButton.setEnabled (true);

    // A batch that ended while it asked leaves nothing to answer.
    if (stopQuestion != nullptr)
        stopQuestion->exitModalState (0);

    showAlertBox (icon, "Convolution Complete", text, *this);
}
