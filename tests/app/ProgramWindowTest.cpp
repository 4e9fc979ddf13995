/*
 * Runs the real program on an X display and checks it from outside, by reading its window's
 * geometry and properties. The steps share one window and build on each other: the settled
 * geometry serves both the centring checks and the later moves, and closing comes last because it
 * ends the process.
 */
#include "Eventually.h"
#include "X11Session.h"
#include "ui/MainComponentLayout.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>

using namespace std::chrono_literals;

using MainComponentLayout::initialHeight;
using MainComponentLayout::initialWidth;

TEST (ProgramWindowTest, OpensCentredDarkAndFixedInSizeAndQuitsWhenClosed)
{
    X11Session x11;
    ASSERT_TRUE (x11.isOpen()) << "no X display";
    // Has to come before startProgram, so that the atoms exist when the program looks for them.
    x11.createWindowManagerAtoms();

    const auto pid = startProgram ({ TARVOX_PROGRAM_PATH });
    ASSERT_GT (pid, 0);
    const auto window = x11.waitForWindow (pid, "Tarvox", 20s);
    ASSERT_TRUE (window.has_value()) << "no window titled Tarvox within 20 s; the program is " << describeProcess (pid) << "\n"
                                     << x11.describe();

    const auto geometry = x11.waitForSettledGeometry (*window);
    const auto screen = x11.getGeometry (x11.getRootWindow());
    EXPECT_EQ (geometry.width, initialWidth);
    EXPECT_EQ (geometry.height, initialHeight);
    // The tolerance of 1 absorbs rounding: a spare width of 881 halves to 440 here, while rounding
    // up gives 441.
    EXPECT_NEAR (geometry.x, (screen.width - initialWidth) / 2, 1) << "centred";
    EXPECT_NEAR (geometry.y, (screen.height - initialHeight) / 2, 1) << "centred";
    EXPECT_EQ (x11.getStringProperty (*window, "_GTK_THEME_VARIANT"), "dark");
    EXPECT_TRUE (eventually ([&] { return x11.hasProperty (*window, "_NET_WM_ICON"); }, 5s))
        << "the icon is set once the window shows\n"
        << x11.describe();

    // The framework hands its size limits to the window manager whenever that configures the
    // window, and withdraws them when it places the window itself (as on its first paint).
    int nudge = 0;
    // The offset alternates between 1 and 0, so each request changes the position. If no limits
    // arrive within 5 s, both optionals stay empty and the comparisons below fail.
    X11Session::SizeLimits limits;
    eventually ([&] {
                    x11.place (*window, geometry.x + (++nudge % 2), geometry.y);
                    std::this_thread::sleep_for (100ms);
                    limits = x11.getSizeLimits (*window);
                    return limits.minimum.has_value(); }, 5s);
    EXPECT_EQ (limits.minimum, std::make_pair (initialWidth, initialHeight)) << "a window manager keeps it at least this large";
    EXPECT_EQ (limits.maximum, std::make_pair (10000, 10000));

    // An empty result, from a signal or a kill at the timeout, also fails the comparison with 0.
    const auto exitStatus = closeProgram (x11, *window, pid);
    EXPECT_EQ (exitStatus, 0) << "the program is " << describeProcess (pid) << "\n"
                              << x11.describe();
}
