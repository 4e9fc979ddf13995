/*
 * Starts an Xvfb process, learns its display number through a pipe and points DISPLAY at it; the
 * destructor stops the process again. A failure does not throw but leaves a text in error, which
 * SetUp turns into a failed assertion. The environment variables change for the whole process, so
 * the server has to be up before anything opens a display.
 */
#include "PrivateXServer.h"

#include "LastLines.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int displayFd = 3;
constexpr auto startTimeout = std::chrono::seconds (60);
} // namespace

PrivateXServer::PrivateXServer()
{
    char logTemplate[] = "/tmp/tarvox-xvfb-XXXXXX";
    const auto logFd = mkstemp (logTemplate);
    logPath = logFd >= 0 ? logTemplate : "/dev/null";

    int pipeFds[2] = { -1, -1 };
    // Close-on-exec keeps both ends out of other programs; the child lifts it for the one
    // descriptor the server needs.
    if (pipe2 (pipeFds, O_CLOEXEC) != 0)
    {
        error = "no pipe for the X server's display number";
        return;
    }

    std::vector<std::string> arguments { "Xvfb", "-displayfd", std::to_string (displayFd), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", "-noreset" };
    std::vector<char*> argv;
    // argv points into these strings, so arguments must stay unchanged until the exec.
    for (auto& a : arguments)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    pid = fork();
    if (pid == 0)
    {
        // The server ends with the test process, however that ends: one left behind would hold
        // its display number and answer the next test that takes it.
        prctl (PR_SET_PDEATHSIG, SIGKILL);
        const auto nothing = open ("/dev/null", O_RDONLY);
        dup2 (nothing, STDIN_FILENO);
        if (logFd >= 0)
        {
            dup2 (logFd, STDOUT_FILENO);
            dup2 (logFd, STDERR_FILENO);
        }
        // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
        // cleared by hand; a real copy comes without it.
        if (pipeFds[1] == displayFd)
            fcntl (displayFd, F_SETFD, 0);
        else
            dup2 (pipeFds[1], displayFd);
        execvp (argv[0], argv.data());
        _exit (127);
    }

    // With this end still open here, the read below would not see the end of file when the server
    // dies and would wait out the timeout.
    close (pipeFds[1]);
    if (logFd >= 0)
        close (logFd);

    if (pid <= 0)
    {
        error = "Xvfb could not be started";
        close (pipeFds[0]);
        return;
    }

    std::string number;
    const auto deadline = std::chrono::steady_clock::now() + startTimeout;
    for (char c = 0; c != '\n';)
    {
        // Recomputed for each byte, so the limit covers the whole number.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        pollfd wanted { pipeFds[0], POLLIN, 0 };
        if (left <= 0 || poll (&wanted, 1, static_cast<int> (left)) <= 0 || read (pipeFds[0], &c, 1) != 1)
            break;
        if (c != '\n')
            number += c;
    }
    close (pipeFds[0]);

    if (number.empty())
    {
        int status = 0;
        const auto ended = waitpid (pid, &status, WNOHANG) == pid;
        error = std::string ("Xvfb gave no display number ") + (ended ? "and ended (is it installed?)" : "within 60 s") + "; it printed:" + lastLinesOf (logPath, 20);
        // waitpid has already collected the process, so the destructor must not signal a number
        // that may be reused. A server that is merely slow keeps its pid and is ended there.
        if (ended)
            pid = -1;
        return;
    }

    displayName = ":" + number;
    setenv ("DISPLAY", displayName.c_str(), 1);
    // Nothing of the display the tests were started on may reach this one.
    unsetenv ("XAUTHORITY");
}

PrivateXServer::~PrivateXServer()
{
    if (pid > 0)
    {
        // Asks first and kills after 10 s; either way waitpid collects the process, so no zombie
        // stays.
        kill (pid, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        int status = 0;
        while (waitpid (pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                kill (pid, SIGKILL);
                waitpid (pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        }
    }

    // /dev/null stands in when no log file could be made and must not be unlinked.
    if (logPath != "/dev/null")
        unlink (logPath.c_str());
}

void PrivateXServerEnvironment::SetUp()
{
    server = std::make_unique<PrivateXServer>();
    ASSERT_TRUE (server->isRunning()) << server->getError();
}

void PrivateXServerEnvironment::TearDown()
{
    server = nullptr;
}
