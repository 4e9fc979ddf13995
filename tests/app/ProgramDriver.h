#pragma once

#include "X11Session.h"

#include <juce_graphics/juce_graphics.h>

/** The real program, started with a home folder of its own and driven with xdotool as a user
    would: clicks at places of its window, keys, and its real file dialogs.
*/
class ProgramDriver
{
public:
    /** Starts the program with the arguments after its name, and the NAME=value entries of
        environment besides the test's own; the home folder gets a dialog profile that keeps no
        recent files (their suggestion pop-up would otherwise take the Return that accepts a
        typed location).
    */
    ProgramDriver (X11Session& session, const juce::File& home, const std::vector<std::string>& arguments = {}, const std::vector<std::string>& environment = {});

    /** Ends the program and every process it started (its file dialogs among them) if they
        still run, so that no test leaves one behind.
    */
    ~ProgramDriver();

    /** Whether the main window showed; the other operations need it. */
    bool isShowing() const { return window != 0; }

    /** What there is instead, for a failure message: what last went wrong in the driver,
        whether the program runs, the last lines it printed and what the display holds.
    */
    std::string describe();

    pid_t getPid() const { return pid; }
    X11Session::Window getWindow() const { return window; }
    X11Session::Geometry getOrigin() const { return origin; }

    void click (juce::Point<int> inWindow);

    /** What the screen shows over the area of the main window, as a user sees it. */
    juce::Image capture (juce::Rectangle<int> inWindow);

    /** Presses the keys (xdotool names) one after the other in the given window, the main
        window if none is given.
    */
    void keys (const std::vector<std::string>& names, X11Session::Window target = 0);

    /** Clicks a button of the window until the dialog titled title shows, and gives the dialog.
        A click that comes while the window is still settling, or just after one of its file
        dialogs has closed, can go unseen, as a user who clicks again knows.
    */
    std::optional<X11Session::Window> openDialog (juce::Point<int> button, const std::string& title);

    /** Opens the dialog, types the location into it and accepts it. */
    bool chooseInDialog (juce::Point<int> button, const std::string& title, const std::string& location);

    /** Opens the dialog, goes to the folder and accepts every file it lists there. */
    bool chooseAllInDialog (juce::Point<int> button, const std::string& title, const juce::File& folder);

    /** Closes the window as a window manager does and gives the program's exit status. */
    std::optional<int> close();

private:
    void typeLocation (X11Session::Window dialog, const std::string& location);
    bool waitForDialogToClose (const std::string& title);

    X11Session& x11;
    std::string outputPath, lastProblem;
    pid_t pid = -1;
    X11Session::Window window = 0;
    X11Session::Geometry origin {};
};

/** What the screen shows in the area, as an image of its size; a null image when the area is
    not wholly on the screen.
*/
juce::Image captureScreen (X11Session& x11, X11Session::Geometry area);
