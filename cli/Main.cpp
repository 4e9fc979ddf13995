#include "CommandLine.h"
#include "ConsoleReport.h"
#include "Interruption.h"
#include "engine/BatchRules.h"

#include <unistd.h>

namespace
{
constexpr int exitAllWritten = 0;
constexpr int exitSomeFailed = 1;
constexpr int exitCannotStart = 2;

/** The sources to convolve; names that do not end in .wav are skipped as the window skips them. */
std::vector<juce::File> collectSources (const CommandLineOptions& options, const juce::File& workingDirectory)
{
    std::vector<juce::File> sources;

    for (const auto& name : options.sources)
    {
        const auto file = workingDirectory.getChildFile (name);

        if (BatchRules::isWavFile (file))
            sources.push_back (file);
        else if (options.verbosity != CommandLineOptions::Verbosity::quiet)
            print (stderr, "Skipped (not a .wav file): " + file.getFullPathName() + "\n");
    }

    return sources;
}

/** Creates the output folder for --mkdir; gives the reason when it cannot. */
juce::String makeOutputDirectory (const juce::File& folder)
{
    if (folder == juce::File() || folder.isDirectory())
        return {};

    if (const auto result = folder.createDirectory(); result.failed())
        return "Could not create the output folder: " + folder.getFullPathName() + " (" + result.getErrorMessage() + ")";

    return {};
}

/** The window's checks, then what would otherwise fail only after the whole reading phase. */
juce::String findProblemBeforeStart (const std::vector<juce::File>& sources, const CommandLineOptions& options)
{
    if (auto problem = BatchRules::findProblem (sources, options.impulseResponse, options.outputDirectory); problem.isNotEmpty())
        return problem;

    return BatchRules::findOutputProblem (sources, options.outputDirectory, options.prefix);
}

int convolve (const CommandLineOptions& options)
{
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();
    const auto sources = collectSources (options, workingDirectory);
    auto problem = options.makeOutputDirectory ? makeOutputDirectory (options.outputDirectory) : juce::String();

    if (problem.isEmpty())
        problem = findProblemBeforeStart (sources, options);

    if (problem.isNotEmpty())
    {
        print (stderr, "Error: " + problem + "\n");
        return exitCannotStart;
    }

    const auto pairs = BatchRules::makeFilePairs (sources, options.outputDirectory, options.prefix);
    juce::StringArray errors;
    ConsoleReport report (errors, options.verbosity, isatty (fileno (stderr)) != 0);
    auto limits = ConvolutionEngine::MemoryLimits::ofThisMachine();
    limits.budgetBytes = options.memoryBudgetBytes.value_or (limits.budgetBytes);
    Interruption interruption;
    ConvolutionEngine::BatchOptions batchOptions;
    batchOptions.limits = limits;
    batchOptions.stop = interruption.getToken();
    batchOptions.fileWrittenCallback = report.makeFileWrittenCallback();
    batchOptions.measureFftPlans = true;
    const auto written = ConvolutionEngine::processBatch (pairs, options.impulseResponse, ! options.perFileGain, errors, report.makeProgressCallback(), batchOptions);

    // The batch cleaned up after itself; what is left to say is one line, and the status a
    // shell expects of a program ended by the signal.
    if (const auto signal = interruption.finish(); signal != 0)
    {
        print (stderr, (isatty (fileno (stderr)) != 0 ? "\n" : "") + Interruption::describe (signal, written, pairs.size()));
        return 128 + signal;
    }

    report.finish (written, pairs.size());
    return errors.isEmpty() ? exitAllWritten : exitSomeFailed;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    if (arguments.isEmpty())
    {
        print (stderr, getUsageText());
        return exitCannotStart;
    }

    juce::String mistake;
    const auto options = parseCommandLine (arguments, juce::File::getCurrentWorkingDirectory(), mistake);

    if (! options.has_value())
    {
        print (stderr, "tarvox-cli: " + mistake + "\nTry 'tarvox-cli --help'.\n");
        return exitCannotStart;
    }

    switch (options->action)
    {
        case CommandLineOptions::Action::showHelp:
            print (stdout, getUsageText());
            return exitAllWritten;
        case CommandLineOptions::Action::showVersion:
            print (stdout, getVersionText());
            return exitAllWritten;
        case CommandLineOptions::Action::convolve:
            break;
    }

    return convolve (*options);
}
