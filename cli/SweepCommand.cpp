/*
 * Runs the sweep command: reads the options and the one output name, checks the settings and then
 * the output paths, and only then writes the sweep. Each step prints its own error and ends the
 * command, with status 2 while nothing has been written and 1 when the writing itself fails.
 */
#include "SweepCommand.h"

#include "tarvox/SineSweep.h"

#include <charconv>
#include <cstdio>
#include <sys/stat.h>

namespace
{
void printError (const juce::String& text)
{
    std::fputs (text.toRawUTF8(), stderr);
}

// The whole text must be a number in fixed notation: "48000" and "0.5" pass, while "1e3" and "48k"
// stop early and are refused. The sign is not checked here.
std::optional<double> parsePositive (const juce::String& text)
{
    const auto value = text.toStdString();
    double number = 0.0;
    if (const auto [end, error] = std::from_chars (value.data(), value.data() + value.size(), number, std::chars_format::fixed); error != std::errc() || end != value.data() + value.size() || value.empty())
        return std::nullopt;
    return number;
}
/** Why the sweep and its inverse filter cannot be written where asked: a name for another format
    than WAV, which both are written as, or a path that names something other than a regular file,
    which writing would replace.
*/
juce::String findOutputProblem (const juce::File& sweep)
{
    if (! sweep.hasFileExtension (".wav"))
        return "The sweep is written as WAV; its name must end in .wav: " + sweep.getFullPathName();

    for (const auto& file : { sweep, tarvox::SineSweep::inverseFileFor (sweep) })
    {
        struct stat status
        {};

        // A path that does not exist fails stat and is free to use; an existing regular file
        // passes too and may be replaced.
        if (::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && ! S_ISREG (status.st_mode))
            return "Output is not a regular file: " + file.getFullPathName();
    }

    return {};
}
} // namespace

int runSweepCommand (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    tarvox::SineSweep::Settings settings;
    juce::File output;
    // The pointers lead into settings, so a matched option is stored directly and one not given
    // keeps its default.
    const std::pair<const char*, double*> numbers[] { { "--rate", &settings.sampleRate }, { "--seconds", &settings.seconds }, { "--from", &settings.startHz }, { "--to", &settings.endHz } };

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        // Without a "=" this is the whole argument, so "--rate=48000" and "--rate 48000" both give
        // the name "--rate".
        const auto name = argument.upToFirstOccurrenceOf ("=", false, false);
        const auto* match = std::find_if (std::begin (numbers), std::end (numbers), [&name] (const auto& n) { return name == n.first; });

        if (match == std::end (numbers))
        {
            // A default File stands for no name given yet, so a second name ends up here.
            if (argument.startsWith ("-") || output != juce::File())
            {
                printError ("tarvox-cli sweep: " + (argument.startsWith ("-") ? "unknown option '" + argument + "'" : "one OUT.wav only, not '" + argument + "'") + "\nTry 'tarvox-cli --help'.\n");
                return 2;
            }
            output = workingDirectory.getChildFile (argument);
            continue;
        }

        // The form without "=" also consumes the next argument. When there is none the value is
        // empty, which parsePositive refuses.
        const auto value = argument.containsChar ('=') ? argument.fromFirstOccurrenceOf ("=", false, false) : (i + 1 < arguments.size() ? arguments[++i] : juce::String());
        const auto number = parsePositive (value);

        if (! number.has_value())
        {
            printError ("tarvox-cli sweep: option '" + name + "' needs a number, not '" + value + "'\nTry 'tarvox-cli --help'.\n");
            return 2;
        }
        *match->second = *number;
    }

    if (output == juce::File())
    {
        printError ("tarvox-cli sweep: no OUT.wav to write\nTry 'tarvox-cli --help'.\n");
        return 2;
    }

    if (const auto problem = tarvox::SineSweep::findProblem (settings); problem.isNotEmpty())
    {
        printError ("tarvox-cli sweep: " + problem + ".\n");
        return 2;
    }

    if (const auto problem = findOutputProblem (output); problem.isNotEmpty())
    {
        printError ("Error: " + problem + "\n");
        return 2;
    }

    if (const auto reason = tarvox::SineSweep::write (settings, output); reason.isNotEmpty())
    {
        printError ("Error: " + reason + "\n");
        return 1;
    }

    return 0;
}
