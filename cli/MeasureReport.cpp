/*
 * Boils a batch down to three texts (its job list, the state of its input files, its options),
 * gives them out as fields beside each job's level, and later accepts a report only if its rows
 * carry the same three. The reading collects the files first and then passes them one by one to a
 * single ReportReader, whose tally of jobs and shards spans all of them. Only after the last file
 * can the search for a missing job be made. Problems travel as one-line texts, an empty one
 * meaning success, and the first ends the reading.
 */
#include "MeasureReport.h"

#include "CommandLine.h"
#include "CsvRecords.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <sys/stat.h>

namespace
{
/** FNV-1a over text: the same on every host for the same jobs. A fingerprint tells batches
    apart by accident, not against anyone forging one.
*/
class Fingerprint
{
public:
    /** Adds text and a separator, so that no two lists of texts run together. */
    void add (const juce::String& text)
    {
        for (const auto* byte = text.toRawUTF8(); *byte != 0; ++byte)
            mix (static_cast<unsigned char> (*byte));

        // "ab" then "c" mixes a b 0 c 0, while "a" then "bc" mixes a 0 b c 0. The loop above stops
        // at a zero, so none comes from the text itself, and an empty text still counts.
        mix (0);
    }

    juce::String hex() const { return juce::String::toHexString (static_cast<juce::int64> (hash)).paddedLeft ('0', 16); }

private:
    void mix (unsigned char byte)
    {
        // The product wraps modulo 2^64, which unsigned arithmetic defines. Another order or
        // constant would make every report already written look like one of another batch.
        hash = (hash ^ byte) * 1099511628211ull;
    }

    juce::uint64 hash = 14695981039346656037ull;
};

/** A file's size and modification time to the nanosecond, which a change to it moves. */
juce::String identityOf (const juce::File& file)
{
    struct stat status
    {};

    // stat follows symbolic links, so a link changes with its target. A file that cannot be
    // examined still gives a text, and identify() has no failure to report.
    if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
        return "missing";

    // 1024 bytes modified at 12 s and 5 ns gives "1024 12.000000005".
    return juce::String (static_cast<juce::int64> (status.st_size)) + " " + juce::String (static_cast<juce::int64> (status.st_mtim.tv_sec)) + "."
           + juce::String (static_cast<juce::int64> (status.st_mtim.tv_nsec)).paddedLeft ('0', 9);
}

/** Decimals that read back to the same float or double. */
juce::String exactly (float value)
{
    char text[32];
    // Nine significant digits tell any two floats apart: 0.1f becomes 0.100000001.
    std::snprintf (text, sizeof (text), "%.9g", static_cast<double> (value));
    return text;
}

juce::String exactly (double value)
{
    char text[40];
    // A double needs 17 digits for the same: 0.1 becomes 0.10000000000000001.
    std::snprintf (text, sizeof (text), "%.17g", value);
    return text;
}

/** A number written as nothing else, or nothing. */
template <typename Number>
std::optional<Number> parseExactly (const juce::String& text)
{
    const auto characters = text.toStdString();
    Number number {};
    const auto [end, error] = std::from_chars (characters.data(), characters.data() + characters.size(), number);

    // from_chars stops at the first character it cannot use, so "12x" yields 12 with end short of
    // the x and is refused here. A level of "-inf" does read back.
    if (error != std::errc() || end != characters.data() + characters.size() || characters.empty())
        return std::nullopt;

    return number;
}

/** The options the figures depend on, as the engine is given them. */
juce::String describeMeasuring (const tarvox::BatchOptions& options)
{
    // Relies on the layout of getVersionText(): the program on the first line, the FFT after "FFT:
    // " on the second. Without that mark the FFT would drop out of the text, and reports of
    // different FFTs would compare equal.
    const auto version = juce::StringArray::fromLines (getVersionText());
    juce::StringArray measuring { version[0] + " on " + version[1].fromFirstOccurrenceOf ("FFT: ", false, false) };
    // The target's value is left out, so a report also serves a run with another target loudness.
    measuring.add (options.normalise && options.targetLoudness.has_value() ? "loudness" : "peak");

    if (options.resampleIr)
        measuring.add ("resample-ir");
    // Either value off its default writes both: "mix 0.5 wet 0.5 dry".
    if (! juce::exactlyEqual (options.wet, 1.0f) || ! juce::exactlyEqual (options.dry, 0.0f))
        measuring.add ("mix " + exactly (options.wet) + " wet " + exactly (options.dry) + " dry");
    if (options.irTrimStartDb.has_value())
        measuring.add ("ir-trim-start " + exactly (*options.irTrimStartDb));
    if (options.irTrimTailDb.has_value())
        measuring.add ("ir-trim-tail " + exactly (*options.irTrimTailDb));
    if (options.keepLength)
        measuring.add ("keep-length");
    if (options.trueStereo)
        measuring.add ("true-stereo");
    if (options.deconvolution.has_value())
        measuring.add ("deconvolve " + juce::String (options.deconvolution->sweepLength)
                       + (options.deconvolution->irSeconds.has_value() ? " ir-length " + exactly (*options.deconvolution->irSeconds) : juce::String()));

    // Reports are compared with this text as a whole, so the wording and the order of the parts
    // belong to the report's format.
    return measuring.joinIntoString ("; ");
}

// fieldsFor() must give its fields in this order; ReportReader finds them by name.
const juce::StringArray measureColumns { "job", "shard", "job list", "inputs", "measured with", "held peak", "held exponent", "exact loudness" };

/** One report's rows, checked against the batch and the reports read before it. */
class ReportReader
{
public:
    // Keeps references, so all three arguments must outlive the reader. The levels and failures of
    // measuresToFill must already hold one entry per name, since takeJob() indexes them unchecked.
    ReportReader (const MeasureReport::Identity& identityToMatch, const juce::StringArray& names, MeasureReport::Measures& measuresToFill)
        : identity (identityToMatch), jobNames (names), measures (measuresToFill), seen (static_cast<size_t> (names.size()), false)
    {
    }

    // Gives the first problem, or an empty text. Rows taken before a problem stay in measures,
    // which is then only partly filled.
    juce::String read (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        int openQuote = 0;
        const auto records = parseCsv (file.loadFileAsString(), openQuote);

        if (openQuote > 0)
            return path + " line " + juce::String (openQuote) + ": a quoted field is never closed";

        if (records.empty())
            return "Not a report of --measure-only: " + path;

        // Looking columns up by name leaves a report free to hold others, in any order.
        std::map<juce::String, int> columnOf;
        for (int i = 0; i < records.front().fields.size(); ++i)
            columnOf[records.front().fields[i]] = i;

        auto needed = measureColumns;
        needed.insert (0, "status");

        // Must come before any row is read: operator[] in field() would enter an absent name with
        // index 0 and read the first column in its place.
        for (const auto& name : needed)
            if (columnOf.count (name) == 0)
                return "Not a report of --measure-only (no '" + name + "' column): " + path;

        // Record 0 is the header. A report with no other rows passes here, and its jobs come up in
        // findMissingJob().
        for (size_t r = 1; r < records.size(); ++r)
        {
            const auto& record = records[r];
            const auto where = path + " line " + juce::String (record.line) + ": ";

            // Equal lengths keep every index in columnOf valid for this row.
            if (record.fields.size() != records.front().fields.size())
                return where + juce::String (record.fields.size()) + " fields where the header names " + juce::String (records.front().fields.size());

            const auto field = [&] (const char* name) { return record.fields[columnOf[name]]; };

            // Every row is compared, so one copied in from a report with other options is caught.
            if (field ("measured with") != identity.measuredWith)
                return path + " was measured with '" + field ("measured with") + "'; this run measures with '" + identity.measuredWith + "'";

            // Tested before the inputs because one more source changes both fingerprints, and the
            // job list is then the reason to tell.
            if (field ("job list") != identity.jobList)
                return path + " was measured from another job list than this run's: other sources or impulse responses, or another order";

            if (field ("inputs") != identity.inputs)
                return path + " was measured from other files: a source or an impulse response has changed since";

            // Sets current, which takeJob() checks the job against, so it must come first.
            if (const auto problem = takeShard (file, field ("shard"), where); problem.isNotEmpty())
                return problem;

            if (const auto problem = takeJob (field, where); problem.isNotEmpty())
                return problem;
        }

        return {};
    }

    /** The first job no report held, if any. */
    juce::String findMissingJob() const
    {
        // seen counts from 0 and the reports from 1: a gap at seen[4] is told as job 5.
        for (size_t job = 0; job < seen.size(); ++job)
        {
            if (seen[job])
                continue;

            const auto name = "job " + juce::String (static_cast<juce::int64> (job + 1)) + " (" + jobNames[static_cast<int> (job)] + ")";

            // No row was read at all, so the number of shards is unknown and none can be named.
            if (! count.has_value())
                return "No report of --gain-from holds " + name + ": give the reports of every shard";

            return "No report of --gain-from holds " + name + ", which shard " + Shard { 1, *count }.ofJob (job).describe() + " measures: its report is missing";
        }

        return {};
    }

private:
    juce::String takeShard (const juce::File& file, const juce::String& text, const juce::String& where)
    {
        const auto shard = Shard::parse (text);

        if (! shard.has_value())
            return where + "shard '" + text + "' is not K/N";

        // The first row read settles the count: after "1/3", a row of "2/4" is refused.
        if (count.has_value() && *count != shard->count)
            return file.getFullPathName() + " is a report of " + juce::String (shard->count) + " shards, and " + countFile.getFullPathName() + " of " + juce::String (*count);

        if (! count.has_value())
        {
            count = shard->count;
            countFile = file;
        }

        // emplace leaves an existing entry alone. The first row of shard 2 enters its file,
        // further rows from that file match it, and a row of shard 2 in another file is refused.
        // One file may hold several shards.
        if (const auto [earlier, isNew] = fileOfShard.emplace (shard->index, file); ! isNew && earlier->second != file)
            return "Shard " + shard->describe() + " is in two reports: " + earlier->second.getFullPathName() + " and " + file.getFullPathName();

        current = *shard;
        return {};
    }

    // Files a row under its job, as a level or as a reason of failure. Field is the lookup by
    // column name from read().
    template <typename Field>
    juce::String takeJob (const Field& field, const juce::String& where)
    {
        const auto text = field ("job");
        // Digits alone rule out a sign, and 18 of them always fit in 64 bits. An empty text passes
        // containsOnly but not parseExactly.
        const auto number = text.containsOnly ("0123456789") && text.length() <= 18 ? parseExactly<juce::int64> (text) : std::nullopt;

        // The range is checked before the number becomes an index into seen, levels and failures.
        if (! number.has_value() || *number < 1 || *number > static_cast<juce::int64> (seen.size()))
            return where + "job '" + text + "' is not one of the " + juce::String (static_cast<juce::int64> (seen.size())) + " jobs";

        const auto job = static_cast<size_t> (*number - 1);

        if (! current.holds (job))
            return where + "job " + text + " is not one of shard " + current.describe() + "'s";

        if (seen[job])
            return where + "job " + text + " is given twice";

        // Set before the status is looked at, so a failed job counts as held and is not reported
        // missing.
        seen[job] = true;
        const auto status = field ("status");

        // "failed: no data" stores "no data" and leaves the job's level empty.
        if (status.startsWith ("failed: "))
        {
            measures.failures[job] = status.fromFirstOccurrenceOf ("failed: ", false, false);
            return {};
        }

        const auto peak = parseExactly<float> (field ("held peak"));
        const auto exponent = parseExactly<int> (field ("held exponent"));
        const auto loudness = parseExactly<double> (field ("exact loudness"));

        // All three figures must parse, so the empty fields of a job without a level cannot pass
        // as measured.
        if (status != "measured" || ! peak.has_value() || ! exponent.has_value() || ! loudness.has_value())
            return where + "job " + text + " is neither measured with its level nor failed";

        measures.levels[job] = tarvox::LevelMeasure { *peak, *exponent, *loudness };
        return {};
    }

    const MeasureReport::Identity& identity;
    const juce::StringArray& jobNames;
    MeasureReport::Measures& measures;
    // By job from 0, over all the reports, which is how a job repeated in a second file is found.
    std::vector<bool> seen;
    // Empty until the first row is read; countFile is the report it came from, kept for the
    // message.
    std::optional<int> count;
    juce::File countFile;
    std::map<int, juce::File> fileOfShard;
    Shard current;
};
} // namespace

namespace MeasureReport
{
Identity identify (const JobList& jobs, const std::vector<juce::File>& refused, const tarvox::BatchOptions& options)
{
    Fingerprint jobList, inputs;
    // The order below, pairs and then refused sources, is also that of the job numbers.
    jobList.add (juce::String (static_cast<juce::int64> (jobs.pairs.size() + refused.size())));

    // Pairs share impulse responses by index, so each is examined once here: 2 of them and 3 pairs
    // give 5 texts.
    for (const auto& ir : jobs.irs)
        inputs.add (identityOf (ir));

    for (const auto& pair : jobs.pairs)
    {
        jobList.add (pair.sourceFile.getFullPathName());
        jobList.add (jobs.irs[pair.irIndex].getFullPathName());
        inputs.add (identityOf (pair.sourceFile));
    }

    for (const auto& source : refused)
    {
        jobList.add (source.getFullPathName());
        // The empty text stands where a pair has its impulse response, keeping two texts per job.
        jobList.add ({});
    }

    return { jobList.hex(), inputs.hex(), describeMeasuring (options) };
}

juce::StringArray columns()
{
    return measureColumns;
}

juce::StringArray fieldsFor (size_t job, const Shard& shard, const Identity& identity, const std::optional<tarvox::LevelMeasure>& level)
{
    juce::StringArray fields { juce::String (static_cast<juce::int64> (job + 1)), shard.describe(), identity.jobList, identity.inputs, identity.measuredWith };

    // A job without a level still gets three fields, because read() refuses a row shorter than its
    // header.
    if (level.has_value())
        fields.addArray (juce::StringArray { exactly (level->heldPeak), juce::String (level->exponent), exactly (level->loudness) });
    else
        fields.addArray (juce::StringArray { "", "", "" });

    return fields;
}

juce::String read (const std::vector<juce::File>& given, const Identity& identity, const juce::StringArray& jobNames, Measures& measures)
{
    // Drops what an earlier call left and gives both lists the size ReportReader needs.
    measures = {};
    measures.levels.resize (static_cast<size_t> (jobNames.size()));
    measures.failures.resize (static_cast<size_t> (jobNames.size()));

    // A report named twice, or in its folder and by itself, is read once.
    const auto add = [&measures] (const juce::File& file) {
        if (std::find (measures.files.begin(), measures.files.end(), file) == measures.files.end())
            measures.files.push_back (file);
    };

    for (const auto& path : given)
    {
        if (path.isDirectory())
        {
            auto found = path.findChildFiles (juce::File::findFiles, false, "*.csv", juce::File::FollowSymlinks::no);
            // The order in which a folder is listed is not fixed; sorting makes the same reports
            // give the same first problem.
            std::sort (found.begin(), found.end(), [] (const auto& a, const auto& b) { return a.getFileName() < b.getFileName(); });

            if (found.isEmpty())
                return "No report (.csv file) in the folder of --gain-from: " + path.getFullPathName();

            for (const auto& file : found)
                add (file);
        }
        else if (path.existsAsFile())
            add (path);
        else
            return "Report of --gain-from not found: " + path.getFullPathName();
    }

    // One reader for all the files, since repeated shards and jobs show only across them.
    ReportReader reader (identity, jobNames, measures);

    for (const auto& file : measures.files)
        if (const auto problem = reader.read (file); problem.isNotEmpty())
            return problem;

    return reader.findMissingJob();
}
} // namespace MeasureReport
