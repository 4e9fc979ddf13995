#include "CommandLine.h"

std::optional<CommandLineOptions> parseCommandLine (const juce::StringArray& arguments, const juce::File& workingDirectory)
{
    CommandLineOptions options;
    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];
        const auto takeValue = [&]() -> std::optional<juce::String> {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };

        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            options.sources.add (argument);
            continue;
        }

        if (argument == "--")
            optionsEnded = true;
        else if (argument == "--help" || argument == "-h")
            options.action = CommandLineOptions::Action::showHelp;
        else if (argument == "--version")
            options.action = CommandLineOptions::Action::showVersion;
        else if (argument == "--per-file-gain")
            options.perFileGain = true;
        else if (argument == "--memory-budget")
        {
            const auto value = takeValue();

            if (! value.has_value() || ! value->containsOnly ("0123456789") || value->isEmpty() || value->length() > 12)
                return std::nullopt;

            options.memoryBudgetBytes = value->getLargeIntValue() * 1024 * 1024;
        }
        else if (argument == "--ir" || argument == "--output-dir" || argument == "--prefix")
        {
            const auto value = takeValue();

            if (! value.has_value())
                return std::nullopt;

            if (argument == "--ir")
                options.impulseResponse = value->isEmpty() ? juce::File() : workingDirectory.getChildFile (*value);
            else if (argument == "--output-dir")
                options.outputDirectory = value->isEmpty() ? juce::File() : workingDirectory.getChildFile (*value);
            else
                options.prefix = *value;
        }
        else
            return std::nullopt;
    }

    return options;
}

juce::String getUsageText()
{
    return "Usage: tarvox-cli --ir FILE --output-dir DIR [--prefix TEXT] [--per-file-gain]\n"
           "                  [--memory-budget MIB] SOURCE...\n"
           "\n"
           "Convolves every SOURCE .wav file with the impulse response FILE and writes each result\n"
           "to DIR as PREFIX + the source's file name, peak-normalised to 0.99.\n"
           "\n"
           "  --ir FILE          the impulse response\n"
           "  --output-dir DIR   the folder to write into (it must exist)\n"
           "  --prefix TEXT      put in front of every output name (default \"conv_\"; may be empty)\n"
           "  --per-file-gain    normalise each file on its own instead of one gain for the batch\n"
           "  --memory-budget MIB\n"
           "                     hold at most MIB mebibytes of results in memory; the rest wait\n"
           "                     in temporary files in DIR (default: half the physical memory)\n"
           "  --help             show this text\n"
           "  --version          show the version\n"
           "\n"
           "Exit status: 0 when every file was written, 1 when some failed, 2 for a usage mistake\n"
           "or a batch that cannot start.\n";
}
