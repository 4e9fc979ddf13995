#include "CommandLine.h"
#include "Version.h"

#include <juce_audio_formats/juce_audio_formats.h>

#if JUCE_DSP_USE_STATIC_FFTW
    #include <fftw3.h>
#endif

namespace
{
bool takesValue (const juce::String& option)
{
    return option == "--ir" || option == "--output-dir" || option == "--prefix" || option == "--memory-budget" || option == "--jobs";
}

/** Stores one option's value; gives a mistake text, empty when the value is fine. */
juce::String applyValue (CommandLineOptions& options, const juce::String& option, const juce::String& value, const juce::File& workingDirectory)
{
    if (option == "--ir")
        options.impulseResponse = value.isEmpty() ? juce::File() : workingDirectory.getChildFile (value);
    else if (option == "--output-dir")
        options.outputDirectory = value.isEmpty() ? juce::File() : workingDirectory.getChildFile (value);
    else if (option == "--prefix")
        options.prefix = value;
    else if (option == "--memory-budget")
    {
        if (value.isEmpty() || ! value.containsOnly ("0123456789") || value.length() > 12)
            return "option '--memory-budget' needs a whole number of MiB, not '" + value + "'";

        options.memoryBudgetBytes = value.getLargeIntValue() * 1024 * 1024;
    }
    else if (option == "--jobs")
    {
        if (value.isEmpty() || ! value.containsOnly ("0123456789") || value.length() > 4 || value.getIntValue() < 1)
            return "option '--jobs' needs a whole number of threads from 1, not '" + value + "'";

        options.jobs = value.getIntValue();
    }

    return {};
}

/** Sets a flag; false when option is not one. */
bool applyFlag (CommandLineOptions& options, const juce::String& option)
{
    if (option == "--help" || option == "-h")
        options.action = CommandLineOptions::Action::showHelp;
    else if (option == "--version")
        options.action = CommandLineOptions::Action::showVersion;
    else if (option == "--per-file-gain")
        options.perFileGain = true;
    else if (option == "--mkdir")
        options.makeOutputDirectory = true;
    else if (option == "--quiet" || option == "-q")
        options.verbosity = CommandLineOptions::Verbosity::quiet;
    else if (option == "--verbose" || option == "-v")
        options.verbosity = CommandLineOptions::Verbosity::verbose;
    else
        return false;

    return true;
}
} // namespace

std::optional<CommandLineOptions> parseCommandLine (const juce::StringArray& arguments,
                                                    const juce::File& workingDirectory,
                                                    juce::String& mistake)
{
    CommandLineOptions options;
    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            options.sources.add (argument);
            continue;
        }

        if (argument == "--")
        {
            optionsEnded = true;
            continue;
        }

        const auto joined = argument.startsWith ("--") && argument.containsChar ('=');
        const auto option = joined ? argument.upToFirstOccurrenceOf ("=", false, false) : argument;

        if (takesValue (option))
        {
            if (! joined && i + 1 >= arguments.size())
            {
                mistake = "option '" + option + "' needs a value";
                return std::nullopt;
            }

            mistake = applyValue (options, option, joined ? argument.fromFirstOccurrenceOf ("=", false, false) : arguments[++i], workingDirectory);

            if (mistake.isNotEmpty())
                return std::nullopt;
        }
        else if (! applyFlag (options, option))
        {
            mistake = "unknown option '" + option + "'";
            return std::nullopt;
        }
        else if (joined)
        {
            mistake = "option '" + option + "' takes no value";
            return std::nullopt;
        }
    }

    return options;
}

juce::String getUsageText()
{
    return "Usage: tarvox-cli --ir FILE --output-dir DIR [OPTION]... SOURCE...\n"
           "\n"
           "Convolves every SOURCE .wav file with the impulse response FILE and writes each result\n"
           "to DIR as PREFIX + the source's file name, peak-normalised to 0.99.\n"
           "\n"
           "  --ir FILE          the impulse response\n"
           "  --output-dir DIR   the folder to write into (it must exist unless --mkdir is given)\n"
           "  --mkdir            create DIR and the folders above it when they do not exist\n"
           "  --prefix TEXT      put in front of every output name (default \"conv_\"; may be empty)\n"
           "  --per-file-gain    normalise each file on its own instead of one gain for the batch\n"
           "  --memory-budget MIB\n"
           "                     hold at most MIB mebibytes of results in memory; the rest wait\n"
           "                     in temporary files in DIR (default: half the physical memory)\n"
           "  --jobs N           work on N threads (default: one per core); the outputs are the\n"
           "                     same for every N\n"
           "  -q, --quiet        print nothing but errors\n"
           "  -v, --verbose      print one line per file written, with its peak and gain\n"
           "  -h, --help         show this text\n"
           "  --version          show the version and the libraries in use\n"
           "\n"
           "An option's value may also follow it after \"=\", as in --prefix=wet_.\n"
           "Each error line goes to stderr as it happens; the result, with the error lines again,\n"
           "goes to stdout at the end.\n"
           "\n"
           "Exit status: 0 when every file was written, 1 when some failed, 2 for a usage mistake\n"
           "or a batch that cannot start.\n";
}

juce::String getVersionText()
{
#if JUCE_DSP_USE_STATIC_FFTW
    const auto fft = "FFTW " + juce::String (fftwf_version).fromFirstOccurrenceOf ("fftw-", false, false);
#else
    const juce::String fft = "the FFT of " + juce::SystemStats::getJUCEVersion();
#endif

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::StringArray names;

    for (auto* format : formats)
        names.add (format->getFormatName().upToLastOccurrenceOf (" file", false, false));

    return "tarvox-cli " + juce::String (versionString) + "\n"
           + "FFT: " + fft + "\n"
           + "Audio readers: " + juce::SystemStats::getJUCEVersion() + " (" + names.joinIntoString (", ") + ")\n";
}
