#include "QuitSignals.h"

#if JUCE_LINUX
    #include <juce_events/juce_events.h>

    #include <csignal>
    #include <fcntl.h>
    #include <unistd.h>

namespace
{
// A handler may only write to a pipe; the message loop reads its other end.
int pipeEnds[2] { -1, -1 };

void handleQuitSignal (int)
{
    const char byte = 'q';
    [[maybe_unused]] const auto written = ::write (pipeEnds[1], &byte, 1);
}

void handleSignals (void (*handler) (int))
{
    struct sigaction action
    {};
    action.sa_handler = handler;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (const auto signal : { SIGTERM, SIGHUP })
        ::sigaction (signal, &action, nullptr);
}
} // namespace

QuitSignals::QuitSignals (std::function<void()> quit)
    : quitProgram (std::move (quit))
{
    if (::pipe2 (pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (pipeEnds[0], [this] (int fd) {
        // A byte a signal; any left over call again, and quitting twice is quitting.
        char byte = 0;
        if (::read (fd, &byte, 1) == 1)
            quitProgram();
    });
    handleSignals (handleQuitSignal);
}

QuitSignals::~QuitSignals()
{
    if (pipeEnds[0] < 0)
        return;

    handleSignals (SIG_DFL);
    juce::LinuxEventLoop::unregisterFdCallback (pipeEnds[0]);
    ::close (pipeEnds[0]);
    ::close (pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}
#else
QuitSignals::QuitSignals (std::function<void()> quit)
    : quitProgram (std::move (quit))
{
}

QuitSignals::~QuitSignals() = default;
#endif
