#include "Interruption.h"

#include <system_error>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int signals[] { SIGINT, SIGTERM, SIGHUP };

// Written once before the handler is installed and only read in it.
int signalPipe = -1;

extern "C" void forwardSignal (int signal)
{
    // write() may change errno, which the code this handler broke into may be about to read.
    const auto savedError = errno;
    const auto byte = static_cast<unsigned char> (signal);
    [[maybe_unused]] const auto written = ::write (signalPipe, &byte, 1);
    errno = savedError;
}

void setAction (void (*action) (int))
{
    struct sigaction settings = {};
    settings.sa_handler = action;
    sigemptyset (&settings.sa_mask);
    settings.sa_flags = SA_RESTART;

    for (const auto signal : signals)
        sigaction (signal, &settings, nullptr);
}

const char* nameOf (int signal)
{
    switch (signal)
    {
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
        default:
            return "a signal";
    }
}
} // namespace

Interruption::Interruption()
{
    if (::pipe2 (pipe, O_CLOEXEC) != 0)
        return;

    // Without a thread to watch the pipe the signals keep their default action, as before a batch.
    try
    {
        watcher = std::thread ([this] { watch(); });
    }
    catch (const std::system_error&)
    {
        return;
    }

    signalPipe = pipe[1];
    setAction (forwardSignal);
}

Interruption::~Interruption()
{
    finish();
}

void Interruption::watch()
{
    for (;;)
    {
        unsigned char byte = 0;
        const auto count = ::read (pipe[0], &byte, 1);

        if (count < 0 && errno == EINTR)
            continue;

        // A zero byte is the owner's own, telling that the watch is over.
        if (count != 1 || byte == 0)
            return;

        auto none = 0;
        // Succeeds only while received is still 0: a SIGTERM after a SIGINT leaves SIGINT
        // recorded.
        received.compare_exchange_strong (none, byte);
        stopSource.request_stop();
    }
}

int Interruption::finish()
{
    if (! finished && watcher.joinable())
    {
        setAction (SIG_DFL);
        const unsigned char end = 0;
        [[maybe_unused]] const auto written = ::write (pipe[1], &end, 1);
        // Signal bytes written before the zero one are read first, so those signals still count.
        watcher.join();
        // The pipe stays open: a handler already running on another thread may still write.
    }

    finished = true;
    return received.load();
}

juce::String Interruption::describe (int signal, int numWritten, size_t numPairs)
{
    return juce::String ("Interrupted by ") + nameOf (signal) + ": " + juce::String (numWritten) + " of "
           + juce::String (static_cast<juce::int64> (numPairs)) + " files written, the others left as they were.\n";
}
