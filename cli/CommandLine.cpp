/*
 * Turns the arguments of tarvox-cli into CommandLineOptions and writes its help and version texts.
 * One table holds each option's names, help text and action, and both the parser and the help read
 * it, so the two cannot drift apart. parseCommandLine goes through the arguments from left to
 * right, finds each option's entry and lets its action store the value or return a mistake text.
 * Options that depend on each other are judged by findConflict after the last argument, so their
 * order on the line does not matter. The first mistake found ends the parsing, and no options are
 * given back.
 */
#include "CommandLine.h"
#include "Version.h"
#include "tarvox/AudioReaders.h"
#include "tarvox/BatchRules.h"

#include <charconv>

#if JUCE_DSP_USE_STATIC_FFTW
    #include <fftw3.h>
#endif

namespace
{
/** A decimal number from lowest to highest, written as nothing but the number, or nothing. */
std::optional<double> parseNumber (const juce::String& value, double lowest, double highest)
{
    // A named copy, because first and last point into it and must stay valid until the number is
    // read. std::from_chars ignores the locale, so the decimal sign is a point everywhere.
    const std::string text = value.toStdString();
    // std::from_chars reads a minus sign but no plus, so a leading one is stepped over: "+3" reads
    // as 3.
    const auto* first = text.data() + (text.starts_with ("+") ? 1 : 0);
    const auto* last = text.data() + text.size();
    double number = 0.0;

    // The number must end where the text does: "5dB" stops at the "d" and is refused. The fixed
    // format knows no exponent, so "1e3" stops at the "e" and is refused likewise.
    if (const auto [end, error] = std::from_chars (first, last, number, std::chars_format::fixed); error != std::errc() || end != last || first == last)
        return std::nullopt;

    // Put as "not inside" rather than "below or above" because std::from_chars also reads "nan".
    // Every comparison with it is false, so it is refused here, where the other form would let it
    // through.
    if (! (number >= lowest && number <= highest))
        return std::nullopt;

    return number;
}

/** A whole number of at most maxDigits digits, or nothing. */
std::optional<juce::int64> parseWholeNumber (const juce::String& value, int maxDigits)
{
    // containsOnly is true for an empty text, hence the test before it. Signs, spaces and points
    // are refused, and leading zeros count as digits. maxDigits is what keeps the value in range:
    // the callers ask for at most 18 digits, and 999999999999999999 is below the 64-bit limit of
    // about 9.2e18.
    if (value.isEmpty() || ! value.containsOnly ("0123456789") || value.length() > maxDigits)
        return std::nullopt;

    return value.getLargeIntValue();
}

/** A level in dB at or below 0, for the options that take one. */
juce::String applyLevel (std::optional<double>& target, const juce::String& option, const juce::String& value)
{
    // A refused value leaves the target empty, which is also what the message below is chosen by.
    // Both ends of the range are accepted.
    target = parseNumber (value, -400.0, 0.0);
    return target.has_value() ? juce::String() : "option '" + option + "' needs a level in dB from -400 to 0, not '" + value + "'";
}

/** A path given on the command line, from workingDirectory; empty for an empty value. */
std::string pathFrom (const juce::String& value, const juce::File& workingDirectory)
{
    // Without the test an empty value would become the working folder itself, and findConflict,
    // which takes an empty pairsFile, sweepFile, irFolder or reportFile as not given, would see an
    // option in use. An absolute value stays as it is, since getChildFile does not join it to the
    // folder.
    return value.isEmpty() ? std::string() : workingDirectory.getChildFile (value).getFullPathName().toStdString();
}

/** Stores an option's value, or sets a flag; gives a mistake text, empty when the value is fine. */
using Apply = std::function<juce::String (CommandLineOptions&, const juce::String& option, const juce::String& value, const juce::File& workingDirectory)>;

/** Sets a flag, whatever the value (a flag has none). */
template <typename Set>
Apply flag (Set set)
{
    // The result is always empty, which lets parseCommandLine ignore it for flags. The setter is
    // captured by value because the entry outlives this call.
    return [set] (CommandLineOptions& options, const juce::String&, const juce::String&, const juce::File&) {
        set (options);
        return juce::String();
    };
}

/** One option: its names as the help lists them, the name of its value (none for a flag), its
    help text (lines after the first are indented under it), and what it does.
*/
struct OptionEntry
{
    // Separated by a comma and a space, as in "-q, --quiet"; findOption splits them at these
    // characters.
    const char* names;
    // Null marks a flag. parseCommandLine decides by this whether the next argument belongs to the
    // option, so an entry whose action reads its value must have a name here.
    const char* valueName;
    // Broken into lines by hand with \n; describeOptions indents the lines but does not wrap them.
    const char* help;
    // For an option with a value, a text that is not empty stops the parsing and is shown as the
    // mistake.
    Apply apply;
};

/** Every option, in the order the help lists them. */
const std::vector<OptionEntry>& optionTable()
{
    using Action = CommandLineOptions::Action;
    using Verbosity = CommandLineOptions::Verbosity;

    // Built once, at the first call, and kept until the program ends, so the pointers findOption
    // gives out stay valid. A new entry is parsed and listed in the help with no further change; a
    // rule about its use with other options belongs in findConflict.
    static const std::vector<OptionEntry> table {
        { "--ir", "FILE", "the impulse response; given again, every source is convolved with\neach of them", [] (auto& options, auto&, auto& value, auto& directory) {
             // Added to the list, where most options with a value overwrite, so that the last one
             // given wins. Whether the file exists is not looked at here.
             options.batch.irs.push_back (pathFrom (value, directory));
             return juce::String();
         } },
        { "--ir-dir", "DIR", "every audio file in DIR as an impulse response, in name order", [] (auto& options, auto&, auto& value, auto& directory) {
             options.batch.irFolder = pathFrom (value, directory);
             return juce::String();
         } },
        { "--pairs", "FILE", "the jobs of a CSV file with a header: source,ir[,output], one job\na line, paths relative to FILE's folder (FILE.jsonl: JSON Lines);\nno SOURCE then", [] (auto& options, auto&, auto& value, auto& directory) {
             options.batch.pairsFile = pathFrom (value, directory);
             return juce::String();
         } },
        { "--ir-choice", "HOW", "every (default): every source with every IR; random: each source\nwith one IR drawn for it by --seed and its name as given alone, so\nthat no shard, order or thread count changes the draw", [] (auto& options, auto&, auto& value, auto&) {
             // The match is exact, case included. With both words tested first, whatever is not
             // "random" below can only be "every".
             if (value != "every" && value != "random")
                 return "option '--ir-choice' needs every or random, not '" + value + "'";
             options.batch.irChoice = value == "random" ? tarvox::BatchRequest::IrChoice::random : tarvox::BatchRequest::IrChoice::every;
             return juce::String();
         } },
        { "--seed", "N", "the seed of --ir-choice random's draws (default 1)", [] (auto& options, auto&, auto& value, auto&) {
             // Eighteen digits at most, so the number is never negative and the cast to an
             // unsigned type below changes nothing.
             const auto seed = parseWholeNumber (value, 18);
             if (! seed.has_value())
                 return "option '--seed' needs a whole number, not '" + value + "'";
             options.batch.irChoiceSeed = static_cast<std::uint64_t> (*seed);
             // Noted apart from the value, so that a seed equal to the default still counts as
             // given and findConflict can refuse it without --ir-choice random.
             options.seedGiven = true;
             return juce::String();
         } },
        { "--probability", "P", "with --ir-choice random, the chance from 0 to 1 (default 1) that a\nsource is reverberated, drawn for it from --seed and its name as\nits IR is; the others are written as they are, dry in the report", [] (auto& options, auto&, auto& value, auto&) {
             const auto probability = parseNumber (value, 0.0, 1.0);
             if (! probability.has_value())
                 return "option '--probability' needs a probability from 0 to 1, not '" + value + "'";
             options.batch.probability = *probability;
             // As with the seed: "--probability 1" asks for the default, yet it is still refused
             // without --ir-choice random.
             options.probabilityGiven = true;
             return juce::String();
         } },
        { "--deconvolve", "SWEEP", "take each SOURCE as a recording of the sweep SWEEP made by\n'tarvox-cli sweep' and write the measured impulse response: the\nrecording convolved with the sweep's inverse filter, from the\nsystem's direct sound on", [] (auto& options, auto&, auto& value, auto& directory) {
             options.batch.sweepFile = pathFrom (value, directory);
             return juce::String();
         } },
        { "--ir-length", "SECONDS", "with --deconvolve, the length of each impulse response (default:\nthe recording's length less the sweep's)", [] (auto& options, auto&, auto& value, auto&) {
             options.batch.irLengthSeconds = parseNumber (value, 0.001, 3600.0);
             return options.batch.irLengthSeconds.has_value() ? juce::String() : "option '--ir-length' needs a length in seconds from 0.001 to 3600, not '" + value + "'";
         } },
        { "--name", "TEMPLATE", "name each output by TEMPLATE, from {prefix}, {source},\n{source_stem}, {ir_stem} and {ext} (default: PREFIX + the\nsource's name; with several IRs PREFIX + {ir_stem}_ + it)", [] (auto& options, auto&, auto& value, auto&) {
             options.batch.nameTemplate = value.toStdString();
             // The template's own check words the mistake. The template is stored already, but a
             // mistake discards all the options.
             return tarvox::BatchRules::checkNameTemplate (value);
         } },
        { "--output-dir", "DIR", "the folder to write into (it must exist unless --mkdir is given)", [] (auto& options, auto&, auto& value, auto& directory) {
             options.batch.outputDirectory = pathFrom (value, directory);
             return juce::String();
         } },
        { "--mkdir", nullptr, "create DIR and the folders above it when they do not exist, and\nthose a --pairs list's outputs need", flag ([] (auto& options) { options.batch.makeOutputDirectory = true; }) },
        { "--prefix", "TEXT", "put in front of every output name (default \"conv_\"; may be empty)", [] (auto& options, auto&, auto& value, auto&) {
             // Taken as it is, with no check: "--prefix=" stores an empty prefix.
             options.batch.prefix = value.toStdString();
             return juce::String();
         } },
        { "--in-place", nullptr, "let outputs replace the sources or the impulse response they are\nmade from (refused otherwise)", flag ([] (auto& options) { options.batch.inPlace = true; }) },
        { "--per-file-gain", nullptr, "normalise each file on its own instead of one gain for the batch", flag ([] (auto& options) { options.batch.perFileGain = true; }) },
        { "--memory-budget", "MIB", "hold at most MIB mebibytes of results in memory; the rest wait\nin temporary files in DIR (default: half the physical memory)", [] (auto& options, auto&, auto& value, auto&) {
             // Twelve digits at most keep the product below in range: 999999999999 MiB times
             // 1048576 is about 1.05e18 bytes, which a 64-bit number holds. More digits could
             // overflow it. Zero is accepted.
             const auto mebibytes = parseWholeNumber (value, 12);
             if (! mebibytes.has_value())
                 return "option '--memory-budget' needs a whole number of MiB, not '" + value + "'";
             options.batch.memoryBudgetBytes = *mebibytes * 1024 * 1024;
             return juce::String();
         } },
        { "--jobs", "N", "work on N threads (default: one per core); the outputs are the\nsame for every N", [] (auto& options, auto&, auto& value, auto&) {
             // Four digits at most, so 9999 threads is the most that can be asked for and the cast
             // to int cannot overflow. Zero passes parseWholeNumber and is refused by the second
             // test.
             const auto threads = parseWholeNumber (value, 4);
             if (! threads.has_value() || *threads < 1)
                 return "option '--jobs' needs a whole number of threads from 1, not '" + value + "'";
             options.batch.threads = static_cast<int> (*threads);
             return juce::String();
         } },
        { "--resample-ir", nullptr, "convert the impulse response to each source's sample rate\n(without it, a source at another rate gets a note on stderr)", flag ([] (auto& options) { options.batch.resampleIr = true; }) },
        { "--mix", "PERCENT", "the wet share from 0 to 100 (default 100); the rest is the source", [] (auto& options, auto&, auto& value, auto&) {
             const auto percent = parseNumber (value, 0.0, 100.0);
             if (! percent.has_value())
                 return "option '--mix' needs a percentage from 0 to 100, not '" + value + "'";
             options.batch.wetPercent = *percent;
             return juce::String();
         } },
        { "--peak", "DBFS", "the level normalisation brings the loudest sample to, at or\nbelow 0 (default -0.0873, the 0.99 of full scale)", [] (auto& options, auto& option, auto& value, auto&) { return applyLevel (options.batch.peakDb, option, value); } },
        { "--loudness", "LUFS", "normalise to an integrated loudness (ITU-R BS.1770, from -70 to 0)\ninstead of the peak; --peak is then a ceiling (default -0.0873)", [] (auto& options, auto&, auto& value, auto&) {
             options.batch.loudnessLufs = parseNumber (value, -70.0, 0.0);
             return options.batch.loudnessLufs.has_value() ? juce::String() : "option '--loudness' needs a loudness in LUFS from -70 to 0, not '" + value + "'";
         } },
        { "--match-energy", nullptr, "give each output its source's energy, a gain of sqrt(sum of x^2 /\nsum of y^2) for each file, instead of normalising to the peak;\n--peak is then a ceiling", flag ([] (auto& options) { options.batch.matchEnergy = true; }) },
        { "--no-normalise", nullptr, "write every result with a gain of 1 instead of normalising", flag ([] (auto& options) { options.batch.normalise = false; }) },
        { "--gain", "DB", "with --no-normalise, a fixed gain instead of 1", [] (auto& options, auto&, auto& value, auto&) {
             // Not applyLevel, whose range ends at 0: a fixed gain may also raise the level.
             const auto gain = parseNumber (value, -400.0, 400.0);
             if (! gain.has_value())
                 return "option '--gain' needs a gain in dB from -400 to 400, not '" + value + "'";
             options.batch.gainDb = gain;
             return juce::String();
         } },
        { "--bits", "DEPTH", "16, 24, 32f (floating point) or source (default): the output depth", [] (auto& options, auto&, auto& value, auto&) {
             const auto depth = tarvox::OutputFormat::parseDepth (value);
             if (! depth.has_value())
                 return "option '--bits' needs 16, 24, 32f or source, not '" + value + "'";
             // Only the depth is set here and only the container by --format, in whichever order
             // they come. Whether the two fit together is asked in findConflict, once both are
             // known.
             options.batch.outputFormat.depth = *depth;
             return juce::String();
         } },
        { "--format", "FORMAT", "wav (default), flac, w64 or caf; FLAC holds 16 or 24 bits (source\ndepth: 8 bits as 16, floating point as 24), so --bits 32f is\nrefused", [] (auto& options, auto&, auto& value, auto&) {
             const auto container = tarvox::OutputFormat::parseContainer (value);
             if (! container.has_value())
                 return "option '--format' needs wav, flac, w64 or caf, not '" + value + "'";
             options.batch.outputFormat.container = *container;
             return juce::String();
         } },
        { "--dither", nullptr, "add TPDF dither before rounding to an integer depth", flag ([] (auto& options) { options.batch.dither = true; }) },
        { "--dither-seed", "N", "the dither's seed (default 1); each file's dither follows from it\nand the file's place in the batch, so a run repeats exactly", [] (auto& options, auto&, auto& value, auto&) {
             const auto seed = parseWholeNumber (value, 18);
             if (! seed.has_value())
                 return "option '--dither-seed' needs a whole number, not '" + value + "'";
             // This seed's field is empty until it is given, so findConflict can tell without a
             // flag such as seedGiven.
             options.batch.ditherSeed = static_cast<std::uint64_t> (*seed);
             return juce::String();
         } },
        { "--ir-trim-start", "DB", "cut the impulse response's lead-in up to its first sample within\nDB (at or below 0) of its peak", [] (auto& options, auto& option, auto& value, auto&) { return applyLevel (options.batch.irTrimStartDb, option, value); } },
        { "--ir-trim-tail", "DB", "cut the impulse response after its last sample within DB of its\npeak, with a 10 ms fade", [] (auto& options, auto& option, auto& value, auto&) { return applyLevel (options.batch.irTrimTailDb, option, value); } },
        { "--keep-length", nullptr, "cut each result back to its source's length", flag ([] (auto& options) { options.batch.keepLength = true; }) },
        { "--true-stereo", nullptr, "take a four-channel impulse response as LL, LR, RL, RR on a\nstereo source: L = Ls*LL + Rs*RL, R = Ls*LR + Rs*RR", flag ([] (auto& options) { options.batch.trueStereo = true; }) },
        { "--align", "HOW", "start (default): each result starts with its convolution; peak:\nat the impulse response's peak, its direct sound, every tap kept,\nso that it lines up with its source (after --ir-trim-start's cut)", [] (auto& options, auto&, auto& value, auto&) {
             if (value != "start" && value != "peak")
                 return "option '--align' needs start or peak, not '" + value + "'";
             options.batch.align = value == "peak" ? tarvox::BatchRequest::Align::peak : tarvox::BatchRequest::Align::start;
             return juce::String();
         } },
        { "--early", "MS", "keep only the impulse response's direct sound and early\nreflections: cut it MS milliseconds (5 to 60000) after its peak,\nwith a 5 ms fade; with --target early, the target's part instead", [] (auto& options, auto&, auto& value, auto&) {
             // The field is empty both when the option is not given and when its value is refused;
             // only the second gives a mistake. --target early relies on it being set, as
             // findConflict checks.
             options.batch.early = parseNumber (value, 5.0, 60000.0);
             return options.batch.early.has_value() ? juce::String() : "option '--early' needs a time in milliseconds from 5 to 60000, not '" + value + "'";
         } },
        { "--target", "WHAT", "none (default) or early: beside each output its training target,\nnamed after it with _target before the extension: the source\nthrough the --early part alone, aligned and with its output's gain", [] (auto& options, auto&, auto& value, auto&) {
             if (value != "none" && value != "early")
                 return "option '--target' needs none or early, not '" + value + "'";
             options.batch.target = value == "early" ? tarvox::BatchRequest::Target::early : tarvox::BatchRequest::Target::none;
             return juce::String();
         } },
        { "--strip-metadata", nullptr, "write no metadata of the sources into the outputs: by default a\nWAV output carries its WAV source's bext, LIST/INFO, iXML, cue and\nsmpl chunks, and a FLAC output its FLAC source's Vorbis comments", flag ([] (auto& options) { options.batch.stripMetadata = true; }) },
        { "--report", "FILE", "write one CSV line per source to FILE (- for standard output),\nwith a header: source, output, status, frames, channels, rate,\npeak before gain, gain applied, clipped samples (and metadata, when\na file carries its source's); FILE.jsonl for JSON Lines", [] (auto& options, auto&, auto& value, auto& directory) {
             // Both fields are set each time, so a later --report replaces an earlier one whole,
             // whether that named a file or standard output. For "-" the path stays empty, as
             // otherwise it would name a file called "-" in the working folder; "./-" still does.
             options.reportToStandardOutput = value == "-";
             options.batch.reportFile = options.reportToStandardOutput ? std::string() : pathFrom (value, directory);
             return juce::String();
         } },
        { "--shard", "K/N", "do only the K-th of N shares of the jobs: jobs K, K+N, K+2N ... of\nthe job list, so that every host finds the same split; with one\ngain for the batch, with --measure-only or --gain-from", [] (auto& options, auto&, auto& value, auto&) {
             options.batch.shard = tarvox::Shard::parse (value);
             // The rest only chooses between two messages for a value that was refused.
             // "3/1234567890" has whole numbers on both sides but one of ten digits, so the
             // message names the limit. "5/4" or "a/4" gets the general one, which shows the form
             // and the range.
             const auto index = value.upToFirstOccurrenceOf ("/", false, false), count = value.fromFirstOccurrenceOf ("/", false, false);
             const auto isWholeNumber = [] (const juce::String& number) { return number.isNotEmpty() && number.containsOnly ("0123456789"); };
             if (! options.batch.shard.has_value() && value.containsChar ('/') && isWholeNumber (index) && isWholeNumber (count) && juce::jmax (index.length(), count.length()) > 9)
                 return "option '--shard' counts at most 999999999 shards, not '" + value + "'";
             return options.batch.shard.has_value() ? juce::String() : "option '--shard' needs K/N, whole numbers with 1 <= K <= N, not '" + value + "'";
         } },
        { "--measure-only", nullptr, "read, convolve and measure every job, and write no audio, only\nthe report of --report, which --gain-from reads", flag ([] (auto& options) { options.batch.measureOnly = true; }) },
        { "--gain-from", "FILE", "take the one gain of the batch from the reports --measure-only\nwrote for it (FILE again, or a folder of them: every shard's), so\nthat the shards write the bytes of the batch run at once", [] (auto& options, auto&, auto& value, auto& directory) {
             // Gathered like --ir, one entry for each time it is given. A folder is stored as a
             // folder here and not opened.
             options.gainFrom.push_back (directory.getChildFile (value));
             return juce::String();
         } },
        { "-q, --quiet", nullptr, "print nothing but errors", flag ([] (auto& options) { options.verbosity = Verbosity::quiet; }) },
        { "-v, --verbose", nullptr, "print one line per file written, with its peak and gain", flag ([] (auto& options) { options.verbosity = Verbosity::verbose; }) },
        { "-h, --help", nullptr, "show this text", flag ([] (auto& options) { options.action = Action::showHelp; }) },
        { "--version", nullptr, "show the version and the libraries in use", flag ([] (auto& options) { options.action = Action::showVersion; }) },
    };

    return table;
}

/** The option of that name, or nothing. */
const OptionEntry* findOption (const juce::String& name)
{
    // The whole name must match, case included: "--out" does not find --output-dir, and "-qv" is
    // not taken as -q and -v together.
    for (const auto& entry : optionTable())
        if (juce::StringArray::fromTokens (entry.names, ", ", {}).contains (name))
            return &entry;

    return nullptr;
}

/** The options' lines of the help: each option's names and value, then its help in a column of
    its own, on the next line where the names leave no room.
*/
juce::String describeOptions()
{
    // Counted from the start of the line, with the two spaces before the names.
    constexpr int helpColumn = 21;
    juce::String text;

    for (const auto& entry : optionTable())
    {
        const auto label = "  " + juce::String (entry.names) + (entry.valueName != nullptr ? " " + juce::String (entry.valueName) : juce::String());
        const auto lines = juce::StringArray::fromLines (entry.help);
        // At least two spaces stand between names and help. "  --ir FILE" has 11 characters and is
        // padded to 21. "  --memory-budget MIB" has 21 already, and 23 is over the column, so its
        // help starts on the next line after 21 spaces.
        text << (label.length() + 2 <= helpColumn ? label.paddedRight (' ', helpColumn) : label + "\n" + juce::String::repeatedString (" ", helpColumn));
        text << lines.joinIntoString ("\n" + juce::String::repeatedString (" ", helpColumn)) << "\n";
    }

    return text;
}

/** Options that cannot go together; empty when none are given together. */
juce::String findConflict (const CommandLineOptions& options)
{
    // The tests run in order and the first that holds is reported, so a line with several
    // conflicts shows them one at a time. Only the final values are seen: an option given with its
    // default word, such as "--align start" or "--target none", conflicts with nothing.
    const auto& batch = options.batch;

    if (batch.gainDb.has_value() && batch.normalise)
        return "option '--gain' needs --no-normalise";

    if (batch.peakDb.has_value() && ! batch.normalise)
        return "options '--peak' and '--no-normalise' exclude each other";

    if (options.batch.loudnessLufs.has_value() && ! batch.normalise)
        return "options '--loudness' and '--no-normalise' exclude each other";

    // Without --dither the seed would change nothing, so it is refused rather than ignored.
    if (batch.ditherSeed.has_value() && ! batch.dither)
        return "option '--dither-seed' needs --dither";

    if (options.seedGiven && batch.irChoice != tarvox::BatchRequest::IrChoice::random)
        return "option '--seed' needs --ir-choice random";

    // The draw needs a set of impulse responses to choose from, while a pairs list names one for
    // each job and a sweep brings its own.
    if (batch.irChoice == tarvox::BatchRequest::IrChoice::random && (! batch.pairsFile.empty() || ! batch.sweepFile.empty()))
        return "option '--ir-choice random' draws an IR of --ir and --ir-dir for each SOURCE: give no --pairs or --deconvolve with it";

    if (! batch.sweepFile.empty() && (! batch.irs.empty() || ! batch.irFolder.empty() || ! batch.pairsFile.empty()))
        return "option '--deconvolve' takes the sweep's inverse filter as the impulse response: give no --ir, --ir-dir or --pairs with it";

    if (options.batch.irLengthSeconds.has_value() && batch.sweepFile.empty())
        return "option '--ir-length' needs --deconvolve";

    if (options.probabilityGiven && batch.irChoice != tarvox::BatchRequest::IrChoice::random)
        return "option '--probability' needs --ir-choice random";

    // The reverse is allowed: --early without a target shortens the impulse response itself.
    if (batch.target == tarvox::BatchRequest::Target::early && ! batch.early.has_value())
        return "option '--target early' needs --early MS, the part of the impulse response the target goes through";

    if (! batch.sweepFile.empty() && (batch.align == tarvox::BatchRequest::Align::peak || batch.early.has_value()))
        return "option '--deconvolve' writes impulse responses from their direct sound on, whole: give no --align peak or --early with it";

    // Each of the two sets the gain by a rule of its own. --peak is not refused with either, since
    // it then serves as a ceiling.
    if (batch.matchEnergy && batch.loudnessLufs.has_value())
        return "options '--match-energy' and '--loudness' exclude each other";

    if (batch.matchEnergy && ! batch.normalise)
        return "options '--match-energy' and '--no-normalise' exclude each other";

    if (batch.matchEnergy && ! options.gainFrom.empty())
        return "option '--match-energy' gives each file a gain of its own, and --gain-from every file the batch's one: with --match-energy, run each shard with --shard alone";

    if (! batch.pairsFile.empty() && (! batch.irs.empty() || ! batch.irFolder.empty() || ! batch.sources.empty()))
        return "option '--pairs' names every source and impulse response: give no --ir, --ir-dir or SOURCE with it";

    if (batch.measureOnly && ! options.gainFrom.empty())
        return "options '--measure-only' and '--gain-from' exclude each other";

    // An empty reportFile may also mean standard output, so the flag has to be asked as well.
    if (batch.measureOnly && batch.reportFile.empty() && ! options.reportToStandardOutput)
        return "option '--measure-only' writes nothing but the report: give --report FILE";

    if (! options.gainFrom.empty() && ! batch.normalise)
        return "options '--gain-from' and '--no-normalise' exclude each other";

    if (! options.gainFrom.empty() && batch.perFileGain)
        return "option '--gain-from' gives every file the batch's one gain, and --per-file-gain each its own: with --per-file-gain, run each shard with --shard alone";

    // A shard hears only its own jobs. With peaks of 0.5 in one shard and 2.0 in another, each
    // would reach 0.99 by its own gain, 1.98 and 0.495, where the batch run at once gives both
    // 0.495. Gains that belong to a single file, or are fixed by --no-normalise, do not depend on
    // the other shards and pass, and so does "1/1", which is the whole batch.
    if (batch.shard.has_value() && batch.shard->count > 1 && batch.normalise && ! batch.perFileGain && ! batch.matchEnergy && ! batch.measureOnly && options.gainFrom.empty())
        return "option '--shard' with one gain for the batch needs the whole batch's level: run every shard with --measure-only --report FILE, then again with --gain-from and their reports (or use --per-file-gain)";

    // Empty when depth and container go together, which then makes the whole check empty.
    return batch.outputFormat.findProblem();
}
} // namespace

// Gives the options with an empty mistake, or nothing with the mistake's text. An option's action
// may have changed the options before a mistake is found, but that copy is dropped. A line without
// any source or impulse response is no mistake here; whoever uses the options has to deal with it.
std::optional<CommandLineOptions> parseCommandLine (const juce::StringArray& arguments,
                                                    const juce::File& workingDirectory,
                                                    juce::String& mistake)
{
    CommandLineOptions options;
    bool optionsEnded = false;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // A lone "-" is a source too, not an option. Sources are kept as written, whereas the
        // paths given to options are resolved against workingDirectory.
        if (optionsEnded || ! argument.startsWith ("-") || argument == "-")
        {
            options.batch.sources.push_back (argument.toStdString());
            continue;
        }

        if (argument == "--")
        {
            // From here on a name such as "-take1.wav" is taken as a source.
            optionsEnded = true;
            continue;
        }

        // Only long options are split, so "-q=1" is looked up whole and is unknown. The split is
        // at the first "=": "--prefix=a=b" gives the value "a=b".
        const auto joined = argument.startsWith ("--") && argument.containsChar ('=');
        const auto option = joined ? argument.upToFirstOccurrenceOf ("=", false, false) : argument;

        const auto* entry = findOption (option);

        if (entry == nullptr)
        {
            mistake = "unknown option '" + option + "'";
            return std::nullopt;
        }

        if (entry->valueName != nullptr)
        {
            // A joined value may be empty, but it is there; only the separate form can run out of
            // arguments.
            if (! joined && i + 1 >= arguments.size())
            {
                mistake = "option '" + option + "' needs a value";
                return std::nullopt;
            }

            // The next argument is taken whatever it looks like, which is what lets "--peak -3"
            // and "--report -" work; "--prefix --quiet" likewise sets the prefix to "--quiet". The
            // step of i keeps the loop from reading the value again as an argument, and the test
            // above keeps it within the list.
            mistake = entry->apply (options, option, joined ? argument.fromFirstOccurrenceOf ("=", false, false) : arguments[++i], workingDirectory);

            if (mistake.isNotEmpty())
                return std::nullopt;
        }
        else if (joined)
        {
            mistake = "option '" + option + "' takes no value";
            return std::nullopt;
        }
        else
        {
            // --help and --version only set the action; the parsing goes on, so a mistake later on
            // the line is still reported instead.
            entry->apply (options, option, {}, workingDirectory);
        }
    }

    // Also clears whatever text the caller's string held before, so after a success it is empty.
    mistake = findConflict (options);
    return mistake.isEmpty() ? std::optional (options) : std::nullopt;
}

// The options' part comes from the table through describeOptions. The text around it, with its
// defaults and exit statuses, is written by hand and has to be changed along with the behaviour it
// describes.
juce::String getUsageText()
{
    return "Usage: tarvox-cli --ir FILE --output-dir DIR [OPTION]... SOURCE...\n"
           "   or: tarvox-cli sweep [--rate HZ] [--seconds S] [--from HZ] [--to HZ] OUT.wav\n"
           "\n"
           "Convolves every SOURCE (WAV, AIFF, W64, CAF, FLAC or Ogg Vorbis) with the impulse\n"
           "response FILE and writes each result to DIR as PREFIX + the source's file name,\n"
           "peak-normalised to 0.99; a source whose extension is not the output format's gets that\n"
           "format's instead.\n"
           "\n"
           + describeOptions()
           + "\n"
             "'tarvox-cli sweep' writes an exponential sine sweep for measuring a room, a speaker or a\n"
             "cabinet (default 48000 Hz, 10 s, 20 Hz to 20000 Hz), and beside it OUT-inverse.wav, its\n"
             "inverse filter; play the sweep through the system, record it, and --deconvolve OUT.wav\n"
             "turns each recording into the system's impulse response.\n"
             "\n"
             "An option's value may also follow it after \"=\", as in --prefix=wet_.\n"
             "Each error line goes to stderr as it happens; the result, with the error lines again,\n"
             "goes to stdout at the end.\n"
             "\n"
             "Exit status: 0 when every file was written, 1 when some failed, 2 for a usage mistake\n"
             "or a batch that cannot start.\n";
}

// Names the FFT in use by the same build switch that includes the FFTW header above, as
// fftwf_version exists only with it.
juce::String getVersionText()
{
#if JUCE_DSP_USE_STATIC_FFTW
    // The library's own string starts with "fftw-", which is cut off so that the name does not
    // appear twice. What follows the version number in it is kept.
    const auto fft = "FFTW " + juce::String (fftwf_version).fromFirstOccurrenceOf ("fftw-", false, false);
#else
    // getJUCEVersion names the framework as well as its version, so no name is added here.
    const juce::String fft = "the FFT of " + juce::SystemStats::getJUCEVersion();
#endif

    return "tarvox-cli " + juce::String (versionString) + "\n"
           + "FFT: " + fft + "\n"
           + "Audio readers: " + tarvox::describeAudioReaders() + "\n";
}
