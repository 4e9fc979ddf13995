#include "CommandLine.h"
#include "Interruption.h"
#include "Version.h"
#include "engine/BatchRules.h"

#include <cstdio>
#include <unistd.h>

namespace
{
constexpr int exitAllWritten = 0;
constexpr int exitSomeFailed = 1;
constexpr int exitCannotStart = 2;

void print (std::FILE* stream, const juce::String& text)
{
    std::fputs (text.toRawUTF8(), stream);
    std::fflush (stream);
}

/** The sources to convolve; names that do not end in .wav are skipped as the window skips them. */
std::vector<juce::File> collectSources (const CommandLineOptions& options, const juce::File& workingDirectory)
{
    std::vector<juce::File> sources;

    for (const auto& name : options.sources)
    {
        const auto file = workingDirectory.getChildFile (name);

        if (BatchRules::isWavFile (file))
            sources.push_back (file);
        else
            print (stderr, "Skipped (not a .wav file): " + file.getFullPathName() + "\n");
    }

    return sources;
}

/** A percentage rewritten in place while stderr is a terminal; nothing otherwise. */
std::function<void (double)> makeProgressReporter()
{
    if (isatty (fileno (stderr)) == 0)
        return {};

    return [lastPercent = -1] (double fraction) mutable {
        const auto percent = juce::roundToInt (fraction * 100.0);

        if (percent != lastPercent)
            print (stderr, "\rConvolving: " + juce::String (percent) + "%" + (percent == 100 ? "\n" : ""));

        lastPercent = percent;
    };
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

    if (const auto problem = findProblemBeforeStart (sources, options); problem.isNotEmpty())
    {
        print (stderr, "Error: " + problem + "\n");
        return exitCannotStart;
    }

    const auto pairs = BatchRules::makeFilePairs (sources, options.outputDirectory, options.prefix);
    juce::StringArray errors;
    auto limits = ConvolutionEngine::MemoryLimits::ofThisMachine();
    limits.budgetBytes = options.memoryBudgetBytes.value_or (limits.budgetBytes);
    Interruption interruption;
    const auto written = ConvolutionEngine::processBatch (pairs, options.impulseResponse, ! options.perFileGain, errors, makeProgressReporter(), limits, interruption.getToken());

    // The batch cleaned up after itself; what is left to say is one line, and the status a
    // shell expects of a program ended by the signal.
    if (const auto signal = interruption.finish(); signal != 0)
    {
        print (stderr, (isatty (fileno (stderr)) != 0 ? "\n" : "") + Interruption::describe (signal, written, pairs.size()));
        return 128 + signal;
    }

    print (stdout, BatchRules::describeResult (written, pairs.size(), errors) + "\n");
    return errors.isEmpty() ? exitAllWritten : exitSomeFailed;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    const auto options = parseCommandLine (arguments, juce::File::getCurrentWorkingDirectory());

    if (! options.has_value() || arguments.isEmpty())
    {
        print (stderr, getUsageText());
        return exitCannotStart;
    }

    switch (options->action)
    {
        case CommandLineOptions::Action::showHelp:
            print (stdout, getUsageText());
            return exitAllWritten;
        case CommandLineOptions::Action::showVersion:
            print (stdout, juce::String (versionString) + "\n");
            return exitAllWritten;
        case CommandLineOptions::Action::convolve:
            break;
    }

    return convolve (*options);
}
