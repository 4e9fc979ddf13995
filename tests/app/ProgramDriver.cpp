#include "ProgramDriver.h"

#include "LastLines.h"

#include <csignal>
#include <sys/wait.h>
#include <thread>

using namespace std::chrono_literals;

ProgramDriver::ProgramDriver (X11Session& session, const juce::File& home, const std::vector<std::string>& arguments, const std::vector<std::string>& environment)
    : x11 (session)
{
    const auto settings = home.getChildFile (".config/gtk-3.0/settings.ini");
    settings.create();
    settings.replaceWithText ("[Settings]\ngtk-recent-files-enabled=false\n");

    std::vector<std::string> command { TARVOX_PROGRAM_PATH };
    command.insert (command.end(), arguments.begin(), arguments.end());
    outputPath = home.getChildFile ("program-output.txt").getFullPathName().toStdString();
    // The remembered choices live in the home folder too, whatever the tests run under.
    std::vector<std::string> entries { "HOME=" + home.getFullPathName().toStdString(), "XDG_CONFIG_HOME=" + home.getChildFile (".config").getFullPathName().toStdString() };
    entries.insert (entries.end(), environment.begin(), environment.end());
    pid = startProgram (command, entries, outputPath, true);

    if (pid <= 0)
    {
        lastProblem = "the program could not be started";
        return;
    }

    if (const auto found = x11.waitForWindow (pid, "Tarvox", 40s))
    {
        window = *found;
        origin = x11.waitForSettledGeometry (window);
    }
    else
    {
        lastProblem = "no window titled Tarvox of the program showed within 40 s";
    }
}

ProgramDriver::~ProgramDriver()
{
    if (pid <= 0)
        return;

    // The program leads a process group of its own; what it started goes with it.
    kill (-pid, SIGKILL);

    // Only a child that still runs is reaped here; one already waited for is gone.
    int status = 0;
    if (waitpid (pid, &status, WNOHANG) == 0)
        waitForExit (pid, 0ms);
}

std::string ProgramDriver::describe()
{
    return (lastProblem.empty() ? std::string() : lastProblem + ".\n") + "The program (pid " + std::to_string (pid) + ") is "
           + describeProcess (pid) + "; its last output:" + lastLinesOf (outputPath, 15) + "\n" + x11.describe();
}

void ProgramDriver::click (juce::Point<int> inWindow)
{
    runCommand ({ "xdotool", "mousemove", std::to_string (origin.x + inWindow.x), std::to_string (origin.y + inWindow.y), "click", "1" });
}

juce::Image ProgramDriver::capture (juce::Rectangle<int> inWindow)
{
    return captureScreen (x11, { origin.x + inWindow.getX(), origin.y + inWindow.getY(), inWindow.getWidth(), inWindow.getHeight() });
}

void ProgramDriver::keys (const std::vector<std::string>& names, X11Session::Window target)
{
    // Keys go to the focused window; a window manager may not have focused it yet, and the
    // program takes a moment to pass the focus on to its first control once it has.
    const auto into = target != 0 ? target : window;
    for (int attempt = 0; attempt < 50 && x11.getInputFocus() != into; ++attempt)
    {
        runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (into) });
        std::this_thread::sleep_for (100ms);
    }
    std::this_thread::sleep_for (500ms);

    for (const auto& name : names)
    {
        runCommand ({ "xdotool", "key", name });
        std::this_thread::sleep_for (200ms);
    }
}

std::optional<X11Session::Window> ProgramDriver::openDialog (juce::Point<int> button, const std::string& title)
{
    std::optional<X11Session::Window> dialog;

    for (int attempt = 0; attempt < 3 && ! dialog.has_value(); ++attempt)
    {
        click (button);
        dialog = x11.waitForWindow (0, title, 10s);
    }

    if (! dialog.has_value())
        lastProblem = "the dialog \"" + title + "\" did not show after three clicks, 10 s each";
    return dialog;
}

void ProgramDriver::typeLocation (X11Session::Window dialog, const std::string& location)
{
    // Without a window manager the focus falls back to the root window when a dialog closes,
    // and a dialog that has just shown may not take it at the first request: keys typed
    // meanwhile go nowhere.
    for (int attempt = 0; attempt < 50 && x11.getInputFocus() != dialog; ++attempt)
    {
        runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (dialog) });
        std::this_thread::sleep_for (100ms);
    }
    std::this_thread::sleep_for (300ms);
    runCommand ({ "xdotool", "key", "ctrl+l" });
    std::this_thread::sleep_for (300ms);
    runCommand ({ "xdotool", "key", "ctrl+a", "type", "--delay", "10", location });
    std::this_thread::sleep_for (500ms);
    // The dialog completes what was typed with the common start of the names there, selected;
    // Delete takes that off again.
    runCommand ({ "xdotool", "key", "Delete", "Return" });
}

bool ProgramDriver::waitForDialogToClose (const std::string& title)
{
    for (int i = 0; i < 50 && x11.waitForWindow (0, title, 50ms).has_value(); ++i)
        std::this_thread::sleep_for (100ms);

    return ! x11.waitForWindow (0, title, 50ms).has_value();
}

bool ProgramDriver::chooseInDialog (juce::Point<int> button, const std::string& title, const std::string& location)
{
    const auto dialog = openDialog (button, title);

    // Keys that come while the dialog is still settling can go unseen as well.
    for (int attempt = 0; dialog.has_value() && attempt < 3 && x11.waitForWindow (0, title, 50ms).has_value(); ++attempt)
    {
        typeLocation (*dialog, location);
        waitForDialogToClose (title);
    }

    if (dialog.has_value() && ! waitForDialogToClose (title))
    {
        lastProblem = "the dialog \"" + title + "\" stayed open after " + location + " was typed into it";
        return false;
    }
    return dialog.has_value();
}

bool ProgramDriver::chooseAllInDialog (juce::Point<int> button, const std::string& title, const juce::File& folder)
{
    const auto dialog = openDialog (button, title);

    if (! dialog.has_value())
        return false;

    // The typed folder opens in the dialog; a click on its first row and Ctrl+A take every
    // file it shows, and Return accepts them.
    typeLocation (*dialog, folder.getFullPathName().toStdString() + "/");
    std::this_thread::sleep_for (1s);
    const auto area = x11.getGeometry (*dialog);
    constexpr int firstRowBelowTop = 88;
    runCommand ({ "xdotool", "mousemove", std::to_string (area.x + area.width * 2 / 5), std::to_string (area.y + firstRowBelowTop), "click", "1" });
    std::this_thread::sleep_for (300ms);
    runCommand ({ "xdotool", "key", "ctrl+a" });
    std::this_thread::sleep_for (300ms);
    runCommand ({ "xdotool", "key", "Return" });
    if (! waitForDialogToClose (title))
    {
        lastProblem = "the dialog \"" + title + "\" stayed open after every file in " + folder.getFullPathName().toStdString() + " was picked";
        return false;
    }
    return true;
}

std::optional<int> ProgramDriver::close()
{
    const auto status = closeProgram (x11, window, pid);
    if (! status.has_value())
        lastProblem = "the program did not end within 21 s of being asked three times to close";
    return status;
}

juce::Image captureScreen (X11Session& x11, X11Session::Geometry area)
{
    const auto pixels = x11.readScreen (area);

    if (pixels.empty())
        return {};

    juce::Image image (juce::Image::RGB, area.width, area.height, false);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x)
            image.setPixelAt (x, y, juce::Colour (0xFF000000u | pixels[static_cast<size_t> (y * area.width + x)]));
    return image;
}
