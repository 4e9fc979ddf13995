/*
 * Produces the extra columns of a measuring report and reads such reports back into a
 * tarvox::Measurements. The given paths are resolved to a list of distinct files, which then pass
 * one after another through a single ReportReader; its record of jobs, shard count and shard files
 * carries over between them, so that clashes show across reports. Within a row the shard must be
 * taken before the job, which is checked against it. The first problem ends the reading with a
 * one-line reason, and an empty string means that every job was found.
 */
#include "MeasureReport.h"

#include "CommandLine.h"
#include "tarvox/CsvRecords.h"

#include <charconv>
#include <cstdio>
#include <map>

namespace
{
/** Decimals that read back to the same float or double. */
juce::String exactly (float value)
{
    // Nine significant digits tell any two floats apart: 0.1f is written as 0.100000001.
    char text[32];
    std::snprintf (text, sizeof (text), "%.9g", static_cast<double> (value));
    return text;
}

juce::String exactly (double value)
{
    // A double needs seventeen digits for the same: 0.1 is written as 0.10000000000000001.
    char text[40];
    std::snprintf (text, sizeof (text), "%.17g", value);
    return text;
}

/** Whether the file's last byte is a line break. */
bool endsInLineBreak (const juce::File& file)
{
    // The length check keeps an empty file from being positioned at -1; a file that cannot be
    // opened gives false as well.
    juce::FileInputStream stream (file);
    return stream.openedOk() && stream.getTotalLength() > 0 && stream.setPosition (stream.getTotalLength() - 1) && stream.readByte() == '\n';
}

/** A number written as nothing else, or nothing. */
template <typename Number>
std::optional<Number> parseExactly (const juce::String& text)
{
    const auto characters = text.toStdString();
    Number number {};
    // from_chars skips no leading space and takes no plus sign, so " 12" fails at once. "12x"
    // gives 12 but stops at the x, which only the comparison of end below catches.
    const auto [end, error] = std::from_chars (characters.data(), characters.data() + characters.size(), number);

    if (error != std::errc() || end != characters.data() + characters.size() || characters.empty())
        return std::nullopt;

    return number;
}

// fieldsFor gives its values in this order and must change along with it; the reader looks the
// columns up by name.
const juce::StringArray measureColumns { "job", "shard", "job list", "inputs", "measured with", "held peak", "held exponent", "exact loudness" };

/** One report's rows, checked against the batch and the reports read before it. */
class ReportReader
{
public:
    ReportReader (const MeasureReport::Identity& identityToMatch, const juce::StringArray& names, tarvox::Measurements& measuresToFill)
        : identity (identityToMatch), jobNames (names), measures (measuresToFill), seen (static_cast<size_t> (names.size()), false)
    {
    }

    juce::String read (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        int openQuote = 0;
        const auto records = tarvox::parseCsvFile (file, openQuote);

        if (openQuote > 0)
            return path + " line " + juce::String (openQuote) + ": a quoted field is never closed";

        if (records.empty())
            return "Not a report of --measure-only: " + path;

        // Every line of a report ends in a line break: one that does not was cut short.
        if (! endsInLineBreak (file))
            return path + " line " + juce::String (records.back().line) + ": the report ends inside its last line: it was cut short";

        // Columns are found by name, so a report may hold them in any order and may hold others
        // too. Of two columns with one name, the last counts.
        std::map<juce::String, int> columnOf;
        for (int i = 0; i < records.front().fields.size(); ++i)
            columnOf[records.front().fields[i]] = i;

        // "status" belongs to the usual columns and so is not in measureColumns, but takeJob
        // cannot do without it.
        auto needed = measureColumns;
        needed.insert (0, "status");

        for (const auto& name : needed)
            if (columnOf.count (name) == 0)
                return "Not a report of --measure-only (no '" + name + "' column): " + path;

        for (size_t r = 1; r < records.size(); ++r)
        {
            const auto& record = records[r];
            const auto where = path + " line " + juce::String (record.line) + ": ";

            // field() below indexes each row by the header's positions, which holds only if the
            // row is as wide as the header.
            if (record.fields.size() != records.front().fields.size())
                return where + juce::String (record.fields.size()) + " fields where the header names " + juce::String (records.front().fields.size());

            // operator[] would add an unknown name as column 0, so ask only for names that the
            // check of needed has covered.
            const auto field = [&] (const char* name) { return record.fields[columnOf[name]]; };

            // The identity is compared on each row, not just the first, so rows of another run
            // pasted into a report are refused too.
            if (field ("measured with") != identity.measuredWith)
                return path + " was measured with '" + field ("measured with") + "'; this run measures with '" + identity.measuredWith + "'";

            if (field ("job list") != identity.jobList)
                return path + " was measured from another job list than this run's: other sources or impulse responses, or another order";

            if (field ("inputs") != identity.inputs)
                return path + " was measured from other files: a source or an impulse response has changed since";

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
        for (size_t job = 0; job < seen.size(); ++job)
        {
            if (seen[job])
                continue;

            const auto name = "job " + juce::String (static_cast<juce::int64> (job + 1)) + " (" + jobNames[static_cast<int> (job)] + ")";

            // No count means that no report had a row after its header, so the shard that should
            // hold the job cannot be told.
            if (! count.has_value())
                return "No report of --gain-from holds " + name + ": give the reports of every shard";

            return "No report of --gain-from holds " + name + ", which shard " + tarvox::Shard { 1, *count }.ofJob (job).describe() + " measures: its report is missing";
        }

        return {};
    }

private:
    juce::String takeShard (const juce::File& file, const juce::String& text, const juce::String& where)
    {
        const auto shard = tarvox::Shard::parse (text);

        if (! shard.has_value())
            return where + "shard '" + text + "' is not K/N";

        // The first row read sets the count for all reports, and countFile remembers where it came
        // from for this message.
        if (count.has_value() && *count != shard->count)
            return file.getFullPathName() + " is a report of " + juce::String (shard->count) + " shards, and " + countFile.getFullPathName() + " of " + juce::String (*count);

        if (! count.has_value())
        {
            count = shard->count;
            countFile = file;
        }

        // emplace leaves an earlier entry alone. Further rows of the same file find their own file
        // there and pass; the same index from a second file is refused. One file may hold rows of
        // several shards.
        if (const auto [earlier, isNew] = fileOfShard.emplace (shard->index, file); ! isNew && earlier->second != file)
            return "Shard " + shard->describe() + " is in two reports: " + earlier->second.getFullPathName() + " and " + file.getFullPathName();

        // takeJob checks the row's job against this, so it is set before each call.
        current = *shard;
        return {};
    }

    template <typename Field>
    juce::String takeJob (const Field& field, const juce::String& where)
    {
        const auto text = field ("job");
        // Allowing digits only rules out a sign, and 18 of them always fit an int64, whose largest
        // value has 19. An empty text passes both tests but is refused by parseExactly.
        const auto number = text.containsOnly ("0123456789") && text.length() <= 18 ? parseExactly<juce::int64> (text) : std::nullopt;

        if (! number.has_value() || *number < 1 || *number > static_cast<juce::int64> (seen.size()))
            return where + "job '" + text + "' is not one of the " + juce::String (static_cast<juce::int64> (seen.size())) + " jobs";

        // Reports count jobs from 1 and the vectors from 0: job "1" is index 0.
        const auto job = static_cast<size_t> (*number - 1);

        if (! current.holds (job))
            return where + "job " + text + " is not one of shard " + current.describe() + "'s";

        // The flags outlast a single file, so this also finds a job repeated in another report.
        if (seen[job])
            return where + "job " + text + " is given twice";

        seen[job] = true;
        const auto status = field ("status");

        // A failed job counts as seen, so findMissingJob does not ask for it. Its reason is kept
        // without the prefix, and its level columns are not looked at.
        if (status.startsWith ("failed: "))
        {
            measures.failures[job] = status.fromFirstOccurrenceOf ("failed: ", false, false).toStdString();
            return {};
        }

        const auto peak = parseExactly<float> (field ("held peak"));
        const auto exponent = parseExactly<int> (field ("held exponent"));
        const auto loudness = parseExactly<double> (field ("exact loudness"));

        if (status != "measured" || ! peak.has_value() || ! exponent.has_value() || ! loudness.has_value())
            return where + "job " + text + " is neither measured with its level nor failed";

        const tarvox::LevelMeasure level { *peak, *exponent, *loudness };

        // Text that parses as numbers can still be no real level, so the three values are judged
        // together before they are stored.
        if (! level.isPossible())
            return where + "job " + text + " holds a level no measurement gives: held peak '" + field ("held peak") + "', held exponent '" + field ("held exponent") + "', exact loudness '"
                   + field ("exact loudness") + "'";

        measures.levels[job] = level;
        return {};
    }

    // These three are references: what the constructor was given must outlive the reader, and the
    // vectors in measures must already have one element per job.
    const MeasureReport::Identity& identity;
    const juce::StringArray& jobNames;
    tarvox::Measurements& measures;
    std::vector<bool> seen;
    std::optional<int> count;
    juce::File countFile;
    std::map<int, juce::File> fileOfShard;
    tarvox::Shard current;
};
} // namespace

namespace MeasureReport
{
// The first two lines of the version text become part of the identity, so a change to either makes
// earlier reports fail the "measured with" check.
Identity identify (const tarvox::BatchPlan& plan)
{
    const auto version = juce::StringArray::fromLines (getVersionText());
    const auto identity = plan.identify();
    return { identity.jobList, identity.inputs, version[0] + " on " + version[1].fromFirstOccurrenceOf ("FFT: ", false, false) + "; " + juce::String (identity.measuring) };
}

juce::StringArray columns()
{
    return measureColumns;
}

juce::StringArray fieldsFor (size_t job, const tarvox::Shard& shard, const Identity& identity, const std::optional<tarvox::LevelMeasure>& level)
{
    juce::StringArray fields { juce::String (static_cast<juce::int64> (job + 1)), shard.describe(), identity.jobList, identity.inputs, identity.measuredWith };

    // A job without a level still gets three empty fields, since a row narrower than the header
    // would be refused on reading.
    if (level.has_value())
        fields.addArray (juce::StringArray { exactly (level->heldPeak), juce::String (level->exponent), exactly (level->loudness) });
    else
        fields.addArray (juce::StringArray { "", "", "" });

    return fields;
}

juce::String read (const std::vector<juce::File>& given, const Identity& identity, const juce::StringArray& jobNames, tarvox::Measurements& measures)
{
    // Whatever measures held is dropped, and both vectors get their full size here because the
    // reader assigns by job index and never grows them.
    measures = {};
    measures.levels.resize (static_cast<size_t> (jobNames.size()));
    measures.failures.resize (static_cast<size_t> (jobNames.size()));

    // A report named twice, or in its folder and by itself, is read once.
    std::vector<juce::File> files;
    const auto add = [&files] (const juce::File& file) {
        if (std::find (files.begin(), files.end(), file) == files.end())
            files.push_back (file);
    };

    for (const auto& path : given)
    {
        if (path.isDirectory())
        {
            // Only the folder itself is searched, not its subfolders. Dot files are dropped before
            // the check for an empty result, so a folder with nothing else is refused. Sorting by
            // name makes the order of reading, and so the problem reported first, independent of
            // the file system.
            auto found = path.findChildFiles (juce::File::findFiles, false, "*.csv", juce::File::FollowSymlinks::no);
            found.removeIf ([] (const juce::File& file) { return file.getFileName().startsWithChar ('.'); });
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

    for (const auto& file : files)
        measures.files.push_back (file.getFullPathName().toStdString());

    ReportReader reader (identity, jobNames, measures);

    for (const auto& file : files)
        if (const auto problem = reader.read (file); problem.isNotEmpty())
            return problem;

    // Jobs can be called missing only after the last file, since each report may hold just one
    // shard of them.
    return reader.findMissingJob();
}
} // namespace MeasureReport
