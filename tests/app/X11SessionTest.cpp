/*
 * Runs real programs on an X11 display and compares what the helpers report with what those
 * programs did: whether a window manager is running, which windows are shown, and how a process
 * stands. Programs started by a test are held in a scoped object whose destructor kills the whole
 * process group, so that an assertion that leaves a test early still ends them. States that take
 * time to arrive are polled up to a limit before they are checked.
 */
#include "X11Session.h"
#include "Eventually.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <thread>

using namespace std::chrono_literals;

namespace
{
/** A process started as a group leader, ended with its group when the test ends. */
struct Started
{
    explicit Started (const std::vector<std::string>& arguments)
        : pid (startProgram (arguments, {}, {}, true)) {}

    ~Started()
    {
        // A start that failed must not reach the kill: negating 0 would signal the test's own
        // group, and negating -1 would name process 1.
        if (pid > 0)
        {
            kill (-pid, SIGKILL);
            waitForExit (pid, 5s);
        }
    }

    pid_t pid;
};
} // namespace

TEST (X11SessionTest, AWindowManagerCountsOnlyWhileItRunsThoughItLeavesItsEntryOnTheRootWindow)
{
    X11Session x11;
    ASSERT_TRUE (x11.isOpen());
    EXPECT_FALSE (x11.hasWindowManager()) << x11.describe();

    {
        const Started openbox ({ "openbox" });
        EXPECT_TRUE (eventually ([&] { return x11.hasWindowManager(); }, 10s)) << x11.describe();
        kill (openbox.pid, SIGTERM);
        EXPECT_EQ (waitForExit (openbox.pid, 10s), 0);
    }

    EXPECT_TRUE (x11.hasProperty (x11.getRootWindow(), "_NET_SUPPORTING_WM_CHECK")) << "what an earlier wait took for a running manager";
    EXPECT_FALSE (x11.hasWindowManager()) << x11.describe();
}

TEST (X11SessionTest, AWaitThatRunsOutCanSayWhatShowedInstead)
{
    X11Session x11;
    ASSERT_TRUE (x11.isOpen());
    const Started other ({ "zenity", "--info", "--title=Not Tarvox", "--text=hello" });
    ASSERT_TRUE (x11.waitForWindow (other.pid, "Not Tarvox", 30s).has_value()) << x11.describe();

    // "Tarvox" is also the end of the title on show, so a search for part of a title would wrongly
    // find that window.
    EXPECT_FALSE (x11.waitForWindow (other.pid, "Tarvox", 500ms).has_value());
    const auto text = x11.describe();
    EXPECT_NE (text.find ("\"Not Tarvox\" pid " + std::to_string (other.pid) + " viewable"), std::string::npos) << text;
}

TEST (X11SessionTest, SaysWhetherAProcessRunsOrHowItEnded)
{
    // In the last script `$$` is the shell's own id, so the shell kills itself.
    const std::pair<const char*, const char*> cases[] {
        { "sleep 30", "running" },
        { "exit 3", "ended with status 3" },
        { "kill -9 $$", "killed by signal 9" },
    };

    for (const auto& [script, expected] : cases)
    {
        const Started process ({ "sh", "-c", script });
        ASSERT_GT (process.pid, 0);
        if (std::string (expected) != "running")
            eventually ([&] { return describeProcess (process.pid) != "running"; }, 10s);
        EXPECT_EQ (describeProcess (process.pid), expected) << script;
        EXPECT_EQ (describeProcess (process.pid), expected) << "asking leaves the process to whoever waits for it: " << script;
    }
}
