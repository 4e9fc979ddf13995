#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <stop_token>
#include <thread>

//==============================================================================
/** Turns SIGINT, SIGTERM and SIGHUP into a stop request while it lives.

    The handler does nothing but write the signal's number into a pipe, which is safe in a
    handler; a thread of this object reads it and requests the stop, so that the batch can end
    at its next check and clean up after itself as it would after any other early end.
*/
class Interruption final
{
public:
    Interruption();
    ~Interruption();

    /** Stopped once one of the signals arrived. */
    std::stop_token getToken() const noexcept { return stopSource.get_token(); }

    /** Gives the signals back their default action and gives the first signal that arrived,
        0 if none did.
    */
    int finish();

    /** The line that tells the user the batch was interrupted, ending in a line feed. */
    static juce::String describe (int signal, int numWritten, size_t numPairs);

private:
    void watch();

    std::stop_source stopSource;
    std::atomic<int> received { 0 };
    int pipe[2] { -1, -1 };
    std::thread watcher;
    bool finished = false;

    JUCE_DECLARE_NON_COPYABLE (Interruption)
};
