#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class QueuedEventDispatcher;
class QuitSignals;

//==============================================================================
/** The application object: opens the runtime log, shows the main window and tears both
    down in order. Everything here runs on the message thread.
*/
class TarvoxApplication final : public juce::JUCEApplication
{
public:
    TarvoxApplication();
    ~TarvoxApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    //==============================================================================
    /** The main window; it owns one MainComponent and quits the application when closed. */
    class MainWindow final : public juce::DocumentWindow
    {
    public:
        explicit MainWindow (const juce::String& name);
        ~MainWindow() override;

        void closeButtonPressed() override;
        int getDesktopWindowStyleFlags() const override;
        void activeWindowStatusChanged() override;
        void focusGained (FocusChangeType cause) override;

        /** Escape during a batch asks whether to stop it, wherever the focus is; Ctrl+W and
            Ctrl+Q close the window as its close button does.
        */
        bool keyPressed (const juce::KeyPress& key) override;

    private:
        void focusContent();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainWindow)
    };

private:
    std::unique_ptr<juce::FileLogger> logger;
    std::unique_ptr<QueuedEventDispatcher> queuedEventDispatcher;
    std::unique_ptr<QuitSignals> quitSignals;
    std::unique_ptr<MainWindow> mainWindow;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TarvoxApplication)
};
