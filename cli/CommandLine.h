#pragma once

#include "tarvox/BatchRequest.h"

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

    /** How much the tool prints besides its errors. */
    enum class Verbosity
    {
        quiet, ///< errors only
        normal, ///< the skipped names, the progress on a terminal and the result
        verbose ///< also one line per file written
    };

    Action action = Action::convolve;
    Verbosity verbosity = Verbosity::normal;
    tarvox::BatchRequest batch; ///< the jobs, the outputs and the result
    bool reportToStandardOutput = false; ///< --report -
    std::vector<juce::File> gainFrom; ///< --gain-from, reports or folders of them, in order
    bool seedGiven = false; ///< --seed, which only --ir-choice random takes
    bool probabilityGiven = false; ///< --probability, which only --ir-choice random takes
};

/** Parses the arguments after the program name; relative paths are taken from workingDirectory.
    An option with a value takes it as the next argument or after "=" ("--ir=hall.wav").
    Gives nothing for a usage mistake and sets mistake to one line naming it.
*/
std::optional<CommandLineOptions> parseCommandLine (const juce::StringArray& arguments,
                                                    const juce::File& workingDirectory,
                                                    juce::String& mistake);

/** The usage text, ending in a line feed. */
juce::String getUsageText();

/** The version and the libraries doing the work, ending in a line feed. */
juce::String getVersionText();
