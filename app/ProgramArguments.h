#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What the program's command line asks for. A desktop entry passes the files chosen in a file
    manager ("Open with"); they join the source list as added files do.
*/
struct ProgramArguments
{
    enum class Action
    {
        openWindow,
        showHelp,
        showVersion,
        usageMistake
    };

    Action action = Action::openWindow;
    juce::Array<juce::File> files; ///< as given, in order; relative ones taken from the working folder
    juce::File impulseResponse; ///< --ir, as tarvox-cli names it; none when not given
    juce::File outputDirectory; ///< --output-dir; none when not given
    bool forgetChoices = false; ///< --reset-settings: start as on a first start
    juce::String mistake; ///< one line naming a usage mistake
};

/** Parses the arguments after the program name. "--" ends the options; --ir and --output-dir
    take their value as the next argument or after "=".
*/
ProgramArguments parseProgramArguments (const juce::StringArray& arguments, const juce::File& workingDirectory);

/** The usage text, ending in a line feed. */
juce::String getProgramUsageText();

/** Answers --help, --version and usage mistakes on the standard streams, before anything of the
    window exists (so without a display and without a log). Gives the exit status, or nothing
    when the window is to open.
*/
std::optional<int> answerWithoutWindow (const juce::StringArray& arguments);
