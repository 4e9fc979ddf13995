#include "TarvoxApplication.h"

#include "MainComponent.h"
#include "ProgramArguments.h"
#include "QueuedEventDispatcher.h"
#include "QuitSignals.h"
#include "RememberedChoices.h"
#include "RuntimeLog.h"
#include "TopLevelWindow.h"
#include "Version.h"
#include "tarvox/BatchRules.h"

#include <cstdio>

TarvoxApplication::TarvoxApplication()
{
    logger = openRuntimeLogOfThisProgram();
    juce::Logger::setCurrentLogger (logger.get());
}

TarvoxApplication::~TarvoxApplication() = default;

const juce::String TarvoxApplication::getApplicationName() { return "Tarvox"; }
const juce::String TarvoxApplication::getApplicationVersion() { return versionString; }
bool TarvoxApplication::moreThanOneInstanceAllowed() { return true; }

void TarvoxApplication::initialise (const juce::String&)
{
    queuedEventDispatcher = std::make_unique<QueuedEventDispatcher>();
    quitSignals = std::make_unique<QuitSignals> ([] { quit(); });
    mainWindow = std::make_unique<MainWindow> (getApplicationName());

    // Files from the command line, or from a file manager's "Open with", join the list as added
    // ones do; the IR and the output folder may be given as tarvox-cli takes them.
    if (auto* content = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
    {
        const auto arguments = parseProgramArguments (getCommandLineParameterArray(), juce::File::getCurrentWorkingDirectory());

        if (arguments.forgetChoices && ! RememberedChoices::forget())
            std::fputs (("Tarvox: could not forget the remembered choices in " + RememberedChoices::getFile().getFullPathName() + "\n").toRawUTF8(), stderr);

        content->restoreChoices (RememberedChoices::load (content->getChoices()));

        for (const auto& file : arguments.files)
            if (! tarvox::BatchRules::isWavFile (file))
                std::fputs (("Tarvox: not a WAV file, left out: " + file.getFullPathName() + "\n").toRawUTF8(), stderr);

        content->addSourceFiles (arguments.files);

        if (arguments.impulseResponse != juce::File())
            content->impulseResponseChosen ({ arguments.impulseResponse });

        if (arguments.outputDirectory != juce::File())
            content->outputDirectoryChosen ({ arguments.outputDirectory });

        // Kept as they change, so that a session that ends without a word loses none of them.
        content->onChoicesChanged = [content] { RememberedChoices::save (content->getChoices()); };
    }
}

void TarvoxApplication::shutdown()
{
    quitSignals = nullptr;

    if (mainWindow != nullptr)
        if (const auto* content = dynamic_cast<MainComponent*> (mainWindow->getContentComponent()))
            RememberedChoices::save (content->getChoices());

    // The window goes first: its content waits for a running batch, whose thread may still
    // write framework assertions to the log.
    mainWindow = nullptr;
    queuedEventDispatcher = nullptr;
    juce::Logger::setCurrentLogger (nullptr);
    logger = nullptr;
}

void TarvoxApplication::anotherInstanceStarted (const juce::String&) {}

void TarvoxApplication::systemRequestedQuit()
{
    // A running batch keeps the process until its files are written (the main window's content
    // waits for it); the windows go at once, so none stands on screen unpainted meanwhile.
    hideAllTopLevelWindows();
    quit();
}

//==============================================================================
TarvoxApplication::MainWindow::MainWindow (const juce::String& name)
    : DocumentWindow (name,
                      juce::Desktop::getInstance().getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                      DocumentWindow::allButtons,
                      true)
{
    auto* content = new MainComponent();
    setUsingNativeTitleBar (true);
    setContentOwned (content, true);

    const auto w = content->getWidth();
    const auto h = content->getHeight();
    constexpr int maximumSize = 10000;

    setResizable (true, false);
    setResizeLimits (w, h, maximumSize, maximumSize);
    centreWithSize (w, h);
    showTopLevelWindow (*this, DarkTitleBarMoment::beforeShowing);

    // Again now that the window is on screen, so the native peer carries the limits too.
    setResizeLimits (w, h, maximumSize, maximumSize);
}

TarvoxApplication::MainWindow::~MainWindow() = default;

int TarvoxApplication::MainWindow::getDesktopWindowStyleFlags() const
{
    return withNativeResizing (*this, DocumentWindow::getDesktopWindowStyleFlags());
}

void TarvoxApplication::MainWindow::activeWindowStatusChanged()
{
    if (isActiveWindow())
        focusContent();
}

void TarvoxApplication::MainWindow::focusGained (FocusChangeType)
{
    // When the window system's focus arrives after the window was made active, the framework
    // gives it to the window itself; it belongs to the controls.
    focusContent();
}

void TarvoxApplication::MainWindow::focusContent()
{
    // The focus can only be given once the window system has focused the window; with nothing
    // inside focused it goes to the first control in the order, the source list.
    if (auto* content = getContentComponent(); content != nullptr && ! content->hasKeyboardFocus (true))
        content->grabKeyboardFocus();
}

bool TarvoxApplication::MainWindow::keyPressed (const juce::KeyPress& key)
{
    // The desktop's Close and Quit close the one window, as its close button does.
    if (key == juce::KeyPress ('w', juce::ModifierKeys::commandModifier, 0) || key == juce::KeyPress ('q', juce::ModifierKeys::commandModifier, 0))
    {
        closeButtonPressed();
        return true;
    }

    // The content answers keys while it or a control has the focus; this, when nothing does.
    if (auto* content = dynamic_cast<MainComponent*> (getContentComponent()); content != nullptr && key.isKeyCode (juce::KeyPress::escapeKey) && content->isBatchRunning())
    {
        content->askToStopBatch();
        return true;
    }

    return DocumentWindow::keyPressed (key);
}

void TarvoxApplication::MainWindow::closeButtonPressed()
{
    // Closed during a batch, the window asks what to do with it, and closes once a batch it
    // stopped has ended; the system's own quit (a session ending) lets it finish writing unseen.
    if (auto* content = dynamic_cast<MainComponent*> (getContentComponent()); content != nullptr && content->isBatchRunning())
    {
        content->askToStopBatch ([] { juce::JUCEApplication::getInstance()->systemRequestedQuit(); });
        return;
    }

    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}
