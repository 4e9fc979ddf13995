#include "CommandLine.h"
#include "Version.h"

#include <charconv>

#include <juce_audio_formats/juce_audio_formats.h>

#if JUCE_DSP_USE_STATIC_FFTW
    #include <fftw3.h>
#endif

namespace
{
bool takesValue (const juce::String& option)
{
    return option == "--ir" || option == "--output-dir" || option == "--prefix" || option == "--memory-budget" || option == "--jobs"
           || option == "--mix" || option == "--peak" || option == "--gain" || option == "--bits" || option == "--format"
           || option == "--dither-seed" || option == "--ir-trim-start" || option == "--ir-trim-tail" || option == "--report";
}

/** A decimal number from lowest to highest, written as nothing but the number, or nothing. */
std::optional<double> parseNumber (const juce::String& value, double lowest, double highest)
{
    const std::string text = value.toStdString();
    const auto* first = text.data() + (text.starts_with ("+") ? 1 : 0);
    const auto* last = text.data() + text.size();
    double number = 0.0;

    if (const auto [end, error] = std::from_chars (first, last, number, std::chars_format::fixed); error != std::errc() || end != last || first == last)
        return std::nullopt;

    if (! (number >= lowest && number <= highest))
        return std::nullopt;

    return number;
}

/** A level in dB at or below 0, for the options that take one. */
juce::String applyLevel (std::optional<double>& target, const juce::String& option, const juce::String& value)
{
    target = parseNumber (value, -400.0, 0.0);
    return target.has_value() ? juce::String() : "option '" + option + "' needs a level in dB from -400 to 0, not '" + value + "'";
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
    else if (option == "--mix")
    {
        const auto percent = parseNumber (value, 0.0, 100.0);

        if (! percent.has_value())
            return "option '--mix' needs a percentage from 0 to 100, not '" + value + "'";

        options.wetPercent = *percent;
    }
    else if (option == "--peak")
        return applyLevel (options.peakDb, option, value);
    else if (option == "--gain")
    {
        const auto gain = parseNumber (value, -400.0, 400.0);

        if (! gain.has_value())
            return "option '--gain' needs a gain in dB from -400 to 400, not '" + value + "'";

        options.gainDb = gain;
    }
    else if (option == "--bits")
    {
        const auto depth = tarvox::OutputFormat::parseDepth (value);

        if (! depth.has_value())
            return "option '--bits' needs 16, 24, 32f or source, not '" + value + "'";

        options.outputFormat.depth = *depth;
    }
    else if (option == "--format")
    {
        const auto container = tarvox::OutputFormat::parseContainer (value);

        if (! container.has_value())
            return "option '--format' needs wav or flac, not '" + value + "'";

        options.outputFormat.container = *container;
    }
    else if (option == "--dither-seed")
    {
        if (value.isEmpty() || ! value.containsOnly ("0123456789") || value.length() > 18)
            return "option '--dither-seed' needs a whole number, not '" + value + "'";

        options.ditherSeed = static_cast<juce::uint64> (value.getLargeIntValue());
    }
    else if (option == "--ir-trim-start")
        return applyLevel (options.irTrimStartDb, option, value);
    else if (option == "--ir-trim-tail")
        return applyLevel (options.irTrimTailDb, option, value);
    else if (option == "--report")
        options.reportFile = value.isEmpty() ? juce::File() : workingDirectory.getChildFile (value);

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
    else if (option == "--resample-ir")
        options.resampleIr = true;
    else if (option == "--no-normalise")
        options.normalise = false;
    else if (option == "--dither")
        options.dither = true;
    else if (option == "--keep-length")
        options.keepLength = true;
    else if (option == "--true-stereo")
        options.trueStereo = true;
    else
        return false;

    return true;
}
/** Options that cannot go together; empty when none are given together. */
juce::String findConflict (const CommandLineOptions& options)
{
    if (options.gainDb.has_value() && options.normalise)
        return "option '--gain' needs --no-normalise";

    if (options.peakDb.has_value() && ! options.normalise)
        return "options '--peak' and '--no-normalise' exclude each other";

    if (options.ditherSeed.has_value() && ! options.dither)
        return "option '--dither-seed' needs --dither";

    return options.outputFormat.findProblem();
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

    mistake = findConflict (options);
    return mistake.isEmpty() ? std::optional (options) : std::nullopt;
}

juce::String getUsageText()
{
    return "Usage: tarvox-cli --ir FILE --output-dir DIR [OPTION]... SOURCE...\n"
           "\n"
           "Convolves every SOURCE (WAV, AIFF, FLAC or Ogg Vorbis) with the impulse response FILE\n"
           "and writes each result to DIR as PREFIX + the source's file name, peak-normalised to\n"
           "0.99; a source whose extension is not the output format's gets that format's instead.\n"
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
           "  --resample-ir      convert the impulse response to each source's sample rate\n"
           "                     (without it, a source at another rate gets a note on stderr)\n"
           "  --mix PERCENT      the wet share from 0 to 100 (default 100); the rest is the source\n"
           "  --peak DBFS        the level normalisation brings the loudest sample to, at or\n"
           "                     below 0 (default -0.0873, the 0.99 of full scale)\n"
           "  --no-normalise     write every result with a gain of 1 instead of normalising\n"
           "  --gain DB          with --no-normalise, a fixed gain instead of 1\n"
           "  --bits DEPTH       16, 24, 32f (floating point) or source (default): the output depth\n"
           "  --format FORMAT    wav (default) or flac; FLAC holds 16 or 24 bits (source depth:\n"
           "                     8 bits as 16, floating point as 24), so --bits 32f is refused\n"
           "  --dither           add TPDF dither before rounding to an integer depth\n"
           "  --dither-seed N    the dither's seed (default 1); each file's dither follows from it\n"
           "                     and the file's place in the batch, so a run repeats exactly\n"
           "  --ir-trim-start DB\n"
           "                     cut the impulse response's lead-in up to its first sample within\n"
           "                     DB (at or below 0) of its peak\n"
           "  --ir-trim-tail DB  cut the impulse response after its last sample within DB of its\n"
           "                     peak, with a 10 ms fade\n"
           "  --keep-length      cut each result back to its source's length\n"
           "  --true-stereo      take a four-channel impulse response as LL, LR, RL, RR on a\n"
           "                     stereo source: L = Ls*LL + Rs*RL, R = Ls*LR + Rs*RR\n"
           "  --report FILE      write one CSV line per source to FILE, with a header: source,\n"
           "                     output, status, frames, channels, rate, peak before gain, gain\n"
           "                     applied, clipped samples\n"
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
