#include "WindowManagerTest.h"

#include "Eventually.h"

#include <csignal>
#include <thread>

using namespace std::chrono_literals;

HelperProcess::HelperProcess (const std::vector<std::string>& arguments)
    : pid (startProgram (arguments))
{
}

HelperProcess::~HelperProcess()
{
    if (pid > 0)
    {
        kill (pid, SIGTERM);
        waitForExit (pid, 5s);
    }
}

void WindowManagerTest::SetUp()
{
    TemporaryFolderTest::SetUp();
    ASSERT_TRUE (x11.isOpen()) << "no X display";

    if (scale() != 1)
    {
        // The framework takes the desktop's scale from the X settings that GTK desktops publish.
        const auto settings = folder.getChildFile ("xsettingsd.conf");
        ASSERT_TRUE (settings.replaceWithText ("Gdk/WindowScalingFactor " + juce::String (scale()) + "\n"));
        xsettings = std::make_unique<HelperProcess> (std::vector<std::string> { "xsettingsd", "-c", settings.getFullPathName().toStdString() });
        // The owner publishes its settings a moment after it takes the selection; a program
        // started in between reads no scale.
        ASSERT_TRUE (eventually ([this] { return x11.hasProperty (x11.getSelectionOwner ("_XSETTINGS_S0"), "_XSETTINGS_SETTINGS"); }, 10s)) << describe();
    }

    windowManager = std::make_unique<HelperProcess> (std::vector<std::string> { "openbox" });
    // A session starts its programs once the manager is up, which includes the work area it
    // publishes a moment after its check window: the framework reads the displays, and their
    // scale, only with a work area on the root window, and never again.
    ASSERT_TRUE (eventually ([this] { return x11.hasWindowManager() && x11.hasProperty (x11.getRootWindow(), "_NET_WORKAREA"); }, 10s)) << describe();

    const auto arguments = programArguments();
    ASSERT_FALSE (HasFatalFailure());
    program = std::make_unique<ProgramDriver> (x11, folder.getChildFile ("home"), arguments, programEnvironment());
    ASSERT_TRUE (program->isShowing()) << describe();
}

void WindowManagerTest::TearDown()
{
    if (program != nullptr && program->isShowing() && ! closedByTest)
    {
        EXPECT_EQ (program->close(), 0) << describe();
    }
    program = nullptr;
    windowManager = nullptr;
    xsettings = nullptr;
    TemporaryFolderTest::TearDown();
}

std::string WindowManagerTest::describe()
{
    std::string text = "openbox is " + (windowManager != nullptr ? describeProcess (windowManager->pid) : "not started");
    if (xsettings != nullptr)
        text += ", xsettingsd is " + describeProcess (xsettings->pid);
    return text + ".\n" + (program != nullptr ? program->describe() : x11.describe());
}

std::pair<int, int> WindowManagerTest::resizeTo (X11Session::Window window, int width, int height, std::pair<int, int> expected)
{
    // On a busy machine the window manager can take a while, and a request that comes
    // before it has taken on a new window is lost: ask again until the size settles.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        runCommand ({ "xdotool", "windowsize", std::to_string (window), std::to_string (width), std::to_string (height) });
        std::this_thread::sleep_for (500ms);

        if (eventually ([&] { const auto g = x11.getGeometry (window); return std::make_pair (g.width, g.height) == expected; }, 10s))
            break;
    }
    const auto geometry = x11.getGeometry (window);
    return { geometry.width, geometry.height };
}

void WindowManagerTest::printHints (X11Session::Window window)
{
    runCommand ({ "xprop", "-id", std::to_string (window), "WM_NORMAL_HINTS" });
}

juce::String WindowManagerTest::copyTextOf (X11Session::Window alert)
{
    const auto area = x11.waitForSettledGeometry (alert);
    runCommand ({ "xdotool", "mousemove", std::to_string (area.x + area.width / 2), std::to_string (area.y + area.height / 2), "click", "1" });
    program->keys ({ "ctrl+a", "ctrl+c" }, alert);
    const auto copied = folder.getChildFile ("copied.txt");
    runCommand ({ "sh", "-c", "xclip -o -selection clipboard > '" + copied.getFullPathName().toStdString() + "'" });
    return copied.loadFileAsString();
}

bool WindowManagerTest::dismiss (X11Session::Window alert)
{
    runCommand ({ "xdotool", "windowfocus", "--sync", std::to_string (alert), "key", "Return" });
    // A user looks back at the window before using it again: a click that comes before the
    // window manager has handed the focus back to it can go unseen.
    return eventually ([&] { return ! x11.isViewable (alert); }, 10s)
           && eventually ([&] { return x11.getInputFocus() == program->getWindow(); }, 10s);
}
