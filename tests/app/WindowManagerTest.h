#pragma once

#include "ProgramDriver.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <memory>

/** A process of the test's own, ended with the test. */
struct HelperProcess
{
    explicit HelperProcess (const std::vector<std::string>& arguments);
    ~HelperProcess();

    pid_t pid;
};

/** The real program under a real window manager (openbox), at a scale of 1 or 2. */
class WindowManagerTest : public TemporaryFolderTest
    , public ::testing::WithParamInterface<int>
{
protected:
    void SetUp() override;
    void TearDown() override;

    virtual int scale() const { return 1; }

    /** The arguments the program starts with after its name, once the test's folder exists. */
    virtual std::vector<std::string> programArguments() { return {}; }

    /** NAME=value entries the program starts with besides the test's own environment. */
    virtual std::vector<std::string> programEnvironment() { return {}; }

    /** What there is, for a failure message: the helpers, the program and the display. */
    std::string describe();

    std::string path (const char* name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

    /** Resizes the window through the window manager and gives the size it then has. */
    std::pair<int, int> resizeTo (X11Session::Window window, int width, int height, std::pair<int, int> expected);

    /** Prints the window's size hints as xprop shows them, for the record. */
    void printHints (X11Session::Window window);

    /** The whole text of an alert that shows its text in an editor, as a user copies it: a
        click into it, Ctrl+A and Ctrl+C.
    */
    juce::String copyTextOf (X11Session::Window alert);

    /** Presses Return in the alert and gives whether it has gone and the main window has the
        focus again.
    */
    bool dismiss (X11Session::Window alert);

    X11Session x11;
    std::unique_ptr<HelperProcess> xsettings, windowManager;
    std::unique_ptr<ProgramDriver> program;
    bool closedByTest = false;
};

inline juce::Point<int> centreOf (const X11Session::Geometry& g)
{
    return { g.x + g.width / 2, g.y + g.height / 2 };
}
