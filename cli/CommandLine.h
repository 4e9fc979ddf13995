#pragma once

#include "engine/BatchRules.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** What the command line asked for. */
struct CommandLineOptions
{
    enum class Action
    {
        convolve,
        showHelp,
        showVersion
    };

    Action action = Action::convolve;
    juce::File impulseResponse;
    juce::File outputDirectory;
    juce::String prefix { BatchRules::defaultPrefix };
    bool perFileGain = false;
    std::optional<juce::int64> memoryBudgetBytes; ///< none: the engine's default
    juce::StringArray sources; ///< as given, in order
};

/** Parses the arguments after the program name; relative paths are taken from workingDirectory.
    Gives nothing for a usage mistake (an unknown option, or an option without its value).
*/
std::optional<CommandLineOptions> parseCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory);

/** The usage text, ending in a line feed. */
juce::String getUsageText();
