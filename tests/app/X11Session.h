#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

/** A connection of the test's own to the X server, to look at and talk to the program's
    windows as a window manager would.
*/
class X11Session
{
public:
    using Window = unsigned long;

    struct Geometry
    {
        int x, y, width, height;
    };

    X11Session();
    ~X11Session();

    bool isOpen() const { return display != nullptr; }

    /** Creates the atoms a window manager creates; a program started on a bare X server only
        takes part in the window-manager protocols when they exist.
    */
    void createWindowManagerAtoms();

    /** Moves the window as a window manager does when it places it (a ConfigureNotify follows). */
    void place (Window window, int x, int y);

    /** The mapped top-level window titled title of process pid (of any process for 0), once it appears. */
    std::optional<Window> waitForWindow (pid_t pid, const std::string& title, std::chrono::milliseconds timeout);

    Window getRootWindow();

    /** The window that has the keyboard focus, or 0. */
    Window getInputFocus();
    Geometry getGeometry (Window window);

    /** The window's geometry once it has stopped changing: a new window may first show at the
        origin and be moved into place a moment later (longer on a server that has just started).
    */
    Geometry waitForSettledGeometry (Window window);
    /** The size limits the window gives its window manager (WM_NORMAL_HINTS). */
    struct SizeLimits
    {
        std::optional<std::pair<int, int>> minimum, maximum;
    };

    SizeLimits getSizeLimits (Window window);
    std::optional<std::string> getStringProperty (Window window, const char* name);
    bool hasProperty (Window window, const char* name);
    std::vector<std::string> getAtomListProperty (Window window, const char* name);
    bool isViewable (Window window);
    /** The window that owns the selection, or 0. */
    Window getSelectionOwner (const char* selection);

    /** Whether a window manager runs: its check window, named on the root window, exists and
        names itself (a manager that has ended leaves the root window's entry behind).
    */
    bool hasWindowManager();

    /** What the screen shows in the area, as a user sees it (windows above others included):
        0xRRGGBB pixels row by row, or nothing when the area is not wholly on the screen.
    */
    std::vector<std::uint32_t> readScreen (Geometry area);

    /** Asks the window to close as a window manager does: a WM_DELETE_WINDOW client message. */
    void sendDeleteWindow (Window window);

    /** Drags the files from a window of this session's own onto the window at a point of the
        screen and drops them there, as a file manager does (XDND, version 3, the files as a
        text/uri-list); gives what came of it: "dropped" once the window has taken them, or
        what went wrong.
    */
    std::string dropFiles (Window target, int screenX, int screenY, const std::vector<std::string>& paths);

    /** What the display holds, for a failure message: the window that has the focus, what the
        window manager has published on the root window, the owners of the selections the
        desktop uses, and the window tree with each window's name, process and map state.
    */
    std::string describe();

private:
    bool staysViewable (Window window);
    /** A property of one 32-bit item: a number or a window. */
    std::optional<unsigned long> getCardinalProperty (Window window, const char* name);
    std::vector<Window> getWindowListProperty (Window window, const char* name);
    /** Up to maximumItems 32-bit items of a property of the given type (AnyPropertyType for any). */
    std::vector<unsigned long> get32BitProperty (Window window, const char* name, unsigned long type, long maximumItems);
    std::string describeWindow (Window window);
    void describeTree (Window window, int depth, std::string& text, int& lines);

    void* display = nullptr;
};

/** Starts a program with the test's environment plus the given NAME=value entries; gives its
    process id, or -1. With an output path, what the program prints goes to that file; as a
    group leader, the program leads a new process group, which its own children join.
*/
pid_t startProgram (const std::vector<std::string>& arguments,
                    const std::vector<std::string>& extraEnvironment = {},
                    const std::string& outputPath = {},
                    bool asGroupLeader = false);

/** Whether the process runs, or how it ended, without reaping it ("running", "ended with
    status 1", "killed by signal 9", "gone").
*/
std::string describeProcess (pid_t pid);

/** Runs a command to its end and gives its exit status, or -1. */
int runCommand (const std::vector<std::string>& arguments);

/** The exit status of the process once it ends, or nothing if it runs past the timeout or ends
    by a signal. A process still running at the timeout is killed when killAtTimeout is set.
*/
std::optional<int> waitForExit (pid_t pid, std::chrono::milliseconds timeout, bool killAtTimeout = true);

/** Closes the program's window as a window manager does and gives the program's exit status.
    The request is made again after a while, as a user clicks close a second time when nothing
    happens: on a loaded machine the first has been seen to go unanswered.
*/
std::optional<int> closeProgram (X11Session& x11, X11Session::Window window, pid_t pid);
