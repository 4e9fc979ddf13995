#pragma once

#include <gtest/gtest.h>

#include <string>
#include <sys/types.h>

/** An X server (Xvfb) of one test process's own, so that nothing a test leaves on a display
    (a window, a selection owner, a property on the root window, a client that outlives its
    parent) can reach another test. The server picks a free display number itself, so any
    number of test processes can start one at once; once it is ready, DISPLAY names it for this
    process and every program it starts. Its clients lose their connection when it ends.
*/
class PrivateXServer
{
public:
    /** Starts the server and waits until it takes connections; see getError() if it did not. */
    PrivateXServer();

    /** Ends the server and waits for it. */
    ~PrivateXServer();

    bool isRunning() const { return pid > 0 && error.empty(); }

    /** Why the server is not running: what failed and the last lines it printed. */
    const std::string& getError() const { return error; }

    /** The display's name, ":N". */
    const std::string& getDisplayName() const { return displayName; }

private:
    pid_t pid = -1;
    std::string displayName, error, logPath;
};

/** Gives the test process its own X server for the whole run: set up only when tests run, so
    that listing them needs no display. A server that cannot start fails every test, saying why.
*/
class PrivateXServerEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override;
    void TearDown() override;

private:
    std::unique_ptr<PrivateXServer> server;
};
