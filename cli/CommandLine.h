#pragma once

#include "Shard.h"
#include "tarvox/BatchRules.h"
#include "tarvox/OutputFormat.h"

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
    std::vector<juce::File> impulseResponses; ///< --ir, in order
    juce::File irFolder; ///< --ir-dir
    juce::String nameTemplate; ///< --name; empty for the default names
    juce::File pairsFile; ///< --pairs
    juce::File sweepFile; ///< --deconvolve
    std::optional<double> irLengthSeconds; ///< --ir-length
    juce::File outputDirectory;
    bool makeOutputDirectory = false;
    bool inPlace = false; ///< outputs may replace their inputs
    juce::String prefix { tarvox::BatchRules::defaultPrefix };
    bool perFileGain = false;
    std::optional<juce::int64> memoryBudgetBytes; ///< none: the engine's default
    int jobs = 0; ///< the batch's threads; 0 for one per core
    bool resampleIr = false;
    double wetPercent = 100.0;
    std::optional<double> peakDb; ///< none: the engine's 0.99
    std::optional<double> loudnessLufs; ///< --loudness; none for the peak
    bool normalise = true;
    std::optional<double> gainDb; ///< only without normalise
    tarvox::OutputFormat outputFormat;
    bool dither = false;
    std::optional<juce::uint64> ditherSeed; ///< none: the engine's default
    std::optional<double> irTrimStartDb, irTrimTailDb;
    bool keepLength = false;
    bool trueStereo = false;
    juce::File reportFile; ///< none when empty
    bool reportToStandardOutput = false; ///< --report -
    std::optional<Shard> shard; ///< --shard; none for every job
    bool measureOnly = false; ///< --measure-only
    std::vector<juce::File> gainFrom; ///< --gain-from, reports or folders of them, in order
    juce::StringArray sources; ///< as given, in order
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
