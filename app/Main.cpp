/*
 * Starts the application; outside Windows, an argument list that opens no window is answered
 * before the framework starts.
 */
#include "ProgramArguments.h"
#include "TarvoxApplication.h"

#if JUCE_WINDOWS
START_JUCE_APPLICATION (TarvoxApplication)
#else
JUCE_CREATE_APPLICATION_DEFINE (TarvoxApplication)

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (const auto exitStatus = answerWithoutWindow (arguments))
        return *exitStatus;

    // JUCE's main makes the application object through this pointer, so it is set first.
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, const_cast<const char**> (argv));
}
#endif
