#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** SIGTERM and SIGHUP (a session logging out, a terminal closing) end the program through its
    message loop, as the framework has SIGINT do: the quit runs on the message thread, where
    the choices are kept and a running batch finishes writing. Only on Linux; elsewhere it does
    nothing. One at a time, created and destroyed on the message thread.
*/
class QuitSignals final
{
public:
    /** From now on, the signals call quit on the message thread. */
    explicit QuitSignals (std::function<void()> quit);

    /** The signals end the program at once again, as by default. */
    ~QuitSignals();

private:
    std::function<void()> quitProgram;

    JUCE_DECLARE_NON_COPYABLE (QuitSignals)
};
