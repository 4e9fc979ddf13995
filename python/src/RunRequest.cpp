/*
 * Builds the BatchRequest for a call from Python and refuses arguments that cannot be used.
 * requestOf passes one request through four readers, which take their keywords from the options
 * dict by way of small typed helpers, and then through checkTogether, which judges the
 * combination. A keyword that is absent or None counts as not given and gets a default or stays
 * empty. A wrong type generally throws WrongType and a value out of range InvalidValue, which
 * Python sees as TypeError and ValueError.
 */
#include "RunRequest.h"

#include "Arguments.h"
#include "Errors.h"
#include "tarvox/BatchRules.h"

#include <cmath>
#include <functional>

namespace py = pybind11;

namespace tarvox::python
{
namespace
{
    // The bare class name for messages: 'int' for 3, 'NoneType' for None.
    std::string typeNameOf (py::handle argument)
    {
        return py::str (py::type::handle_of (argument).attr ("__name__"));
    }

    /** The keyword's value, None when it is not given. */
    py::object valueOf (const py::dict& options, const char* name)
    {
        return options.contains (name) ? py::reinterpret_borrow<py::object> (options[name]) : py::none();
    }

    bool flagOf (const py::dict& options, const char* name)
    {
        const auto value = valueOf (options, name);

        if (value.is_none())
            return false;

        // Takes nothing but a real bool: 1, 0 or a text such as 'no' is refused rather than judged
        // by its truth value.
        if (! PyBool_Check (value.ptr()))
            throw WrongType (std::string (name) + " must be True or False, not " + typeNameOf (value));

        return value.cast<bool>();
    }

    /** A number from lowest to highest, or nothing for None. */
    std::optional<double> numberOf (const py::dict& options, const char* name, double lowest, double highest)
    {
        const auto number = Arguments::optionalNumber (valueOf (options, name), name);

        // Both bounds are allowed values. The condition is written as a negated range because NaN
        // fails both comparisons and so is refused; testing for below or above would let it
        // through.
        if (number.has_value() && ! (*number >= lowest && *number <= highest))
            throw InvalidValue (std::string (name) + " must be from " + py::str (py::float_ (lowest)).cast<std::string>() + " to " + py::str (py::float_ (highest)).cast<std::string>()
                                + ", not " + py::str (py::float_ (*number)).cast<std::string>());

        return number;
    }

    /** A whole number of at least lowest, or nothing for None. */
    std::optional<std::int64_t> wholeNumberOf (const py::dict& options, const char* name, std::int64_t lowest)
    {
        const auto value = valueOf (options, name);

        if (value.is_none())
            return std::nullopt;

        // Python's bool is a kind of int and would pass the index test, so it is turned away
        // first. The index test lets in integer types of other libraries but not floats, not even
        // 3.0.
        if (PyBool_Check (value.ptr()) || ! PyIndex_Check (value.ptr()))
            throw WrongType (std::string (name) + " must be an int, not " + typeNameOf (value));

        const auto number = value.cast<py::int_>();

        // Compared as Python ints, which do not overflow, so a huge number is refused before the
        // cast. The upper limit is 2^43 - 1, chosen by the division so that readRun can turn
        // mebibytes into bytes within 64 bits; it holds for the seeds too.
        if (number < py::int_ (lowest) || number > py::int_ (std::numeric_limits<std::int64_t>::max() / (1 << 20)))
            throw InvalidValue (std::string (name) + " must be a whole number from " + std::to_string (lowest) + ", not " + std::string (py::repr (number)));

        return number.cast<std::int64_t>();
    }

    /** A choice among words, as its index. */
    std::optional<size_t> choiceOf (const py::dict& options, const char* name, const std::vector<std::string>& words)
    {
        const auto value = valueOf (options, name);

        if (value.is_none())
            return std::nullopt;

        // Compared as text so that a number can match a word: bits=24 becomes '24', which is index
        // 1 of the words in readResult.
        const auto text = py::str (value).cast<std::string>();

        // The type test keeps out other objects whose text happens to match, such as a path object
        // that reads 'wav'. The comparison is exact, case included.
        for (size_t i = 0; i < words.size(); ++i)
            if (text == words[i] && (py::isinstance<py::str> (value) || py::isinstance<py::int_> (value)))
                return i;

        std::string allowed;
        for (const auto& word : words)
            allowed += (allowed.empty() ? "" : ", ") + ("'" + word + "'");

        throw InvalidValue (std::string (name) + " must be one of " + allowed + ", not " + std::string (py::repr (value)));
    }

    Shard shardOf (py::handle value)
    {
        // A text that does not parse falls through to the error at the end, since it is no tuple
        // either.
        if (py::isinstance<py::str> (value))
            if (const auto shard = Shard::parse (juce::String::fromUTF8 (value.cast<std::string>().c_str())))
                return *shard;

        if (py::isinstance<py::tuple> (value) && py::len (value) == 2)
        {
            const auto index = value[py::int_ (0)], count = value[py::int_ (1)];

            // The range is checked on Python ints before the cast, and 999999999 still fits a
            // 32-bit int. (2, 4) gives shard 2 of 4; (0, 4) and (5, 4) are refused, and so are
            // bools.
            if (PyIndex_Check (index.ptr()) && PyIndex_Check (count.ptr()) && ! PyBool_Check (index.ptr()) && ! PyBool_Check (count.ptr()))
                if (const auto k = index.cast<py::int_>(), n = count.cast<py::int_>(); k >= py::int_ (1) && k <= n && n <= py::int_ (999999999))
                    return { k.cast<int>(), n.cast<int>() };
        }

        throw InvalidValue ("shard must be 'K/N' or (K, N), whole numbers with 1 <= K <= N, not " + std::string (py::repr (value)));
    }

    void readJobs (BatchRequest& request, py::handle sources, py::handle irs, const py::dict& options)
    {
        // None leaves the list empty, which is what checkTogether later reads as no sources or no
        // irs.
        if (! sources.is_none())
            request.sources = pathsOf (sources, "sources");
        if (! irs.is_none())
            request.irs = pathsOf (irs, "irs");

        // A text or path object is the path of one list file; anything else but None is walked as
        // a list of pairs. The text must be tested first, or it would be walked letter by letter.
        if (const auto pairs = valueOf (options, "pairs"); py::isinstance<py::str> (pairs) || py::hasattr (pairs, "__fspath__"))
            request.pairsFile = pathOf (pairs, "pairs");
        else if (! pairs.is_none())
            for (const auto& pair : pairs)
            {
                // The type is tested before the length, so an item without a length gets this
                // message instead of Python's own, and a two-letter text is not taken for a pair.
                if (! (py::isinstance<py::tuple> (pair) || py::isinstance<py::list> (pair)) || py::len (pair) < 2 || py::len (pair) > 3)
                    throw WrongType ("pairs must be a list file's path or a list of (source, ir[, output]), not one holding " + std::string (py::repr (pair)));

                // A pair without a third item gets an empty output.
                request.pairs.push_back ({ pathOf (pair[py::int_ (0)], "a pair's source"), pathOf (pair[py::int_ (1)], "a pair's ir"), py::len (pair) == 3 ? pathOf (pair[py::int_ (2)], "a pair's output") : std::string() });
            }

        // Ties each keyword to the field it fills. A keyword not given leaves its field as it is,
        // and checkTogether tells by an empty sweepFile or irFolder that deconvolve or ir_dir is
        // not in use.
        const std::pair<const char*, std::string*> paths[] { { "ir_dir", &request.irFolder }, { "deconvolve", &request.sweepFile }, { "output_dir", &request.outputDirectory }, { "report", &request.reportFile } };

        for (const auto& [name, path] : paths)
            if (const auto value = valueOf (options, name); ! value.is_none())
                *path = pathOf (value, name);
    }

    void readNaming (BatchRequest& request, const py::dict& options)
    {
        if (const auto prefix = valueOf (options, "prefix"); ! prefix.is_none())
        {
            if (! py::isinstance<py::str> (prefix))
                throw WrongType ("prefix must be a str, not " + typeNameOf (prefix));
            request.prefix = prefix.cast<std::string>();
        }

        if (const auto name = valueOf (options, "name"); ! name.is_none())
        {
            if (! py::isinstance<py::str> (name))
                throw WrongType ("name must be a str, not " + typeNameOf (name));
            request.nameTemplate = name.cast<std::string>();

            // A text that is not empty is the mistake. It speaks of the command line's option, so
            // the replacement makes it name the Python keyword.
            if (const auto mistake = BatchRules::checkNameTemplate (juce::String::fromUTF8 (request.nameTemplate.c_str())); mistake.isNotEmpty())
                throw InvalidValue (mistake.replace ("option '--name'", "name").toStdString());
        }

        request.makeOutputDirectory = flagOf (options, "mkdir");
        request.inPlace = flagOf (options, "in_place");
        // The index follows the order of the words: 1 is 'random'; 0, also the default, is
        // 'every'.
        request.irChoice = choiceOf (options, "ir_choice", { "every", "random" }).value_or (0) == 1 ? BatchRequest::IrChoice::random : BatchRequest::IrChoice::every;
        // The lowest value is 0, so the cast to unsigned cannot change the number. The default of
        // 1 hides whether a seed was given, which is why checkTogether asks the options instead.
        request.irChoiceSeed = static_cast<std::uint64_t> (wholeNumberOf (options, "seed", 0).value_or (1));
        request.probability = numberOf (options, "probability", 0.0, 1.0).value_or (1.0);
    }

    void readResult (BatchRequest& request, const py::dict& options)
    {
        request.perFileGain = flagOf (options, "per_file_gain");
        request.resampleIr = flagOf (options, "resample_ir");
        // Python gives the mix as a share and the request takes per cent: 0.25 becomes 25, and no
        // mix at all becomes 100.
        request.wetPercent = numberOf (options, "mix", 0.0, 1.0).value_or (1.0) * 100.0;
        // Stays an optional: checkTogether must tell a peak of 0 dB from no peak.
        request.peakDb = numberOf (options, "peak", -400.0, 0.0);
        request.loudnessLufs = numberOf (options, "loudness", -70.0, 0.0);
        // The keyword is the negative of the field, so a call that does not mention it normalises.
        request.normalise = ! flagOf (options, "no_normalise");
        request.gainDb = numberOf (options, "gain", -400.0, 400.0);
        request.irLengthSeconds = numberOf (options, "ir_length", 0.001, 3600.0);
        request.irTrimStartDb = numberOf (options, "ir_trim_start", -400.0, 0.0);
        request.irTrimTailDb = numberOf (options, "ir_trim_tail", -400.0, 0.0);
        request.keepLength = flagOf (options, "keep_length");
        request.trueStereo = flagOf (options, "true_stereo");
        request.align = choiceOf (options, "align", { "start", "peak" }).value_or (0) == 1 ? BatchRequest::Align::peak : BatchRequest::Align::start;
        request.matchEnergy = flagOf (options, "match_energy");
        request.early = numberOf (options, "early", 5.0, 60000.0);
        request.target = choiceOf (options, "target", { "none", "early" }).value_or (0) == 1 ? BatchRequest::Target::early : BatchRequest::Target::none;
        request.dither = flagOf (options, "dither");

        // Set only when given, so that checkTogether can refuse a seed without dither.
        if (const auto seed = wholeNumberOf (options, "dither_seed", 0))
            request.ditherSeed = static_cast<std::uint64_t> (*seed);

        // Must keep the order of the words in the next line, as the index goes straight into the
        // table: '24' is 1 and gives int24. With no bits given, index 3 picks the source's own
        // depth.
        static const OutputFormat::Depth depths[] { OutputFormat::Depth::int16, OutputFormat::Depth::int24, OutputFormat::Depth::float32, OutputFormat::Depth::source };
        request.outputFormat.depth = depths[choiceOf (options, "bits", { "16", "24", "32f", "source" }).value_or (3)];
        // Paired with its words in the same way; index 0, wav, is the default.
        static const OutputFormat::Container containers[] { OutputFormat::Container::wav, OutputFormat::Container::flac, OutputFormat::Container::w64, OutputFormat::Container::caf };
        request.outputFormat.container = containers[choiceOf (options, "format", { "wav", "flac", "w64", "caf" }).value_or (0)];
        request.stripMetadata = flagOf (options, "strip_metadata");

        // Asked after both depth and container are set, since it looks at the finished format.
        if (const auto problem = request.outputFormat.findProblem(); problem.isNotEmpty())
            throw InvalidValue (problem.toStdString());
    }

    void readRun (BatchRequest& request, const py::dict& options)
    {
        // Mebibytes become bytes: 512 gives 536870912. The upper limit in wholeNumberOf keeps the
        // product from overflowing. When the keyword is absent, the request's own default stands.
        if (const auto mebibytes = wholeNumberOf (options, "memory_budget", 0))
            request.memoryBudgetBytes = *mebibytes * 1024 * 1024;

        request.threads = Arguments::threads (valueOf (options, "jobs"));
        request.measureOnly = flagOf (options, "measure_only");

        if (const auto shard = valueOf (options, "shard"); ! shard.is_none())
            request.shard = shardOf (shard);
    }

    /** The keywords that cannot go together, as tarvox-cli refuses the options. */
    void checkTogether (const BatchRequest& request, const py::dict& options)
    {
        // Asks the options, not the request, because defaults have already been filled in there.
        // Even pairs=[] counts as given, whereas irs=[] leaves an empty list and does not.
        const auto given = [&options] (const char* name) { return ! valueOf (options, name).is_none(); };
        // The first rule that is broken throws, so the order below decides which message a call
        // with several clashes gets.
        const auto refuse = [] (bool wrong, const char* text) {
            if (wrong)
                throw InvalidValue (text);
        };

        // Normalising is the default, so gain=-3 on its own is refused until no_normalise=True
        // comes with it.
        refuse (request.gainDb.has_value() && request.normalise, "gain needs no_normalise=True");
        refuse ((request.peakDb.has_value() || request.loudnessLufs.has_value()) && ! request.normalise, "peak and loudness normalise: they cannot go with no_normalise=True");
        refuse (request.ditherSeed.has_value() && ! request.dither, "dither_seed needs dither=True");
        refuse (given ("seed") && request.irChoice != BatchRequest::IrChoice::random, "seed needs ir_choice='random'");
        // Sources are not in this rule: they are what deconvolve works on.
        refuse (! request.sweepFile.empty() && (! request.irs.empty() || ! request.irFolder.empty() || given ("pairs")), "deconvolve takes the sweep's inverse filter as the impulse response: give no irs, ir_dir or pairs with it");
        refuse (request.irLengthSeconds.has_value() && request.sweepFile.empty(), "ir_length needs deconvolve");
        refuse (given ("pairs") && (! request.irs.empty() || ! request.irFolder.empty() || ! request.sources.empty()), "pairs names every source and impulse response: give no sources, irs or ir_dir with it");
        refuse (request.irChoice == BatchRequest::IrChoice::random && (given ("pairs") || ! request.sweepFile.empty()), "ir_choice='random' draws an IR of irs and ir_dir for each source: give no pairs or deconvolve with it");
        refuse (given ("probability") && request.irChoice != BatchRequest::IrChoice::random, "probability needs ir_choice='random'");
        refuse (request.target == BatchRequest::Target::early && ! request.early.has_value(), "target='early' needs early, the milliseconds of the impulse response the target goes through");
        refuse (! request.sweepFile.empty() && (request.align == BatchRequest::Align::peak || request.early.has_value()), "deconvolve writes impulse responses from their direct sound on, whole: give no align='peak' or early with it");
        refuse (request.matchEnergy && (request.loudnessLufs.has_value() || ! request.normalise || given ("gain_from")), "match_energy gives each file a gain of its own: it cannot go with loudness, no_normalise or gain_from");
        refuse (request.measureOnly && given ("gain_from"), "measure_only and gain_from exclude each other");
        refuse (given ("gain_from") && (! request.normalise || request.perFileGain), "gain_from gives every file the batch's one gain: it cannot go with no_normalise or per_file_gain");
        // A shard sees just its own jobs and cannot know the level of the whole batch. Shard 2 of
        // 4 with default settings is refused; per_file_gain, no_normalise, measure_only or
        // gain_from each lift the rule, and 1 of 1 passes because it is the whole batch.
        refuse (request.shard.has_value() && request.shard->count > 1 && request.normalise && ! request.perFileGain && ! request.measureOnly && ! given ("gain_from"),
                "shard with one gain for the batch needs the whole batch's level: run every shard with measure_only=True, then again with gain_from= all their results (or use per_file_gain=True)");
    }
} // namespace

std::string pathOf (py::handle argument, const char* name)
{
    if (py::isinstance<py::str> (argument) || py::hasattr (argument, "__fspath__"))
    {
        // os.fspath returns a text unchanged and asks a path object for its path.
        const auto path = py::module_::import ("os").attr ("fspath") (argument);

        // A path object may also answer with bytes; that falls through to the error.
        if (py::isinstance<py::str> (path))
            return path.cast<std::string>();
    }

    throw WrongType (std::string (name) + " must be a path (str or os.PathLike), not " + typeNameOf (argument));
}

std::vector<std::string> pathsOf (py::handle argument, const char* name)
{
    // One path is taken as a list of one.
    if (py::isinstance<py::str> (argument) || py::hasattr (argument, "__fspath__"))
        return { pathOf (argument, name) };

    // Sets, generators and other iterables are refused; just lists and tuples are walked.
    if (! py::isinstance<py::list> (argument) && ! py::isinstance<py::tuple> (argument))
        throw WrongType (std::string (name) + " must be a path or a list of paths, not " + typeNameOf (argument));

    std::vector<std::string> paths;

    for (const auto& path : argument)
        paths.push_back (pathOf (path, name));

    return paths;
}

BatchRequest requestOf (py::handle sources, py::handle irs, const py::dict& options)
{
    // The readers fill different fields, so their order merely decides which mistake is reported
    // first. checkTogether must come last, since it compares fields that all four have filled.
    BatchRequest request;
    readJobs (request, sources, irs, options);
    readNaming (request, options);
    readResult (request, options);
    readRun (request, options);
    checkTogether (request, options);
    return request;
}
} // namespace tarvox::python
