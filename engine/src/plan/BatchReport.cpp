/*
 * Turns the job records of a batch into report text, either a CSV table under one header or one
 * JSON object per line, and writes such text to a file. A ReportLayout made from the request says
 * which optional columns there are. The CSV header and the CSV rows both read it, so a column
 * added to one has to be added to the other in the same place. A figure that a record lacks leaves
 * an empty field in CSV, while JSON leaves its key out or gives null. The metadata column depends
 * on the records instead of the layout.
 */
#include "plan/JobList.h"
#include "plan/ReportFile.h"
#include "tarvox/BatchPlan.h"
#include "tarvox/Decibels.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarvox
{
namespace
{
    juce::String field (const juce::String& text)
    {
        if (! text.containsAnyOf (",\"\r\n"))
            return text;

        // A comma, a quote or a line break would otherwise split the field or the row. Quotes
        // inside are doubled, so say "hi" becomes "say ""hi""".
        return "\"" + text.replace ("\"", "\"\"") + "\"";
    }

    juce::String field (const std::string& text)
    {
        // The bytes are read as UTF-8, since juce::String's own constructor from a char pointer
        // expects plain ASCII.
        return field (juce::String::fromUTF8 (text.c_str()));
    }

    /** Nine significant digits: enough to read back the same float. */
    juce::String number (double value)
    {
        // The longest finite text, such as -1.23456789e-308, has 16 characters, so it fits with
        // its terminator.
        char text[32];
        std::snprintf (text, sizeof (text), "%.9g", value);
        return text;
    }

    /** A loudness to two decimals, as meters show it; silence is -inf. */
    juce::String loudness (double lufs)
    {
        // NaN and positive infinity read -inf too, as the test is for finiteness alone.
        return std::isfinite (lufs) ? juce::String (lufs, 2) : juce::String ("-inf");
    }

    /** What a record's file carries of its source's metadata, apart by spaces. */
    juce::String metadataOf (const JobRecord& record)
    {
        juce::StringArray names;

        for (const auto& name : record.metadata)
            names.add (juce::String::fromUTF8 (name.c_str()));

        return names.joinIntoString (" ");
    }

    /** What the record's IR column says: its IR, or "dry" for a source written as it is. */
    std::string irOf (const JobRecord& record)
    {
        return record.dry ? std::string ("dry") : record.ir;
    }

    /** The status and the figures of a record, from the status column on. */
    juce::String figuresOf (const JobRecord& record, const ReportLayout& layout)
    {
        // With loudness, the last of its three columns is already "peak limited", so the layout's
        // own flag counts only without it; otherwise a row would get that field twice.
        const auto givesPeakLimited = layout.givesPeakLimited && ! layout.givesLoudness;
        juce::String csv;

        // Each case has to give as many commas as the header has columns after status: six for the
        // plain figures, three more with loudness, or one more with "peak limited" alone. A
        // measured record puts four commas before its peak, which lands it under "peak before
        // gain", and two after it for the empty gain and clipped samples.
        switch (record.status)
        {
            case JobRecord::Status::failed:
                // The reason shares the status field, so a comma in it gets the whole field
                // quoted.
                csv << field ("failed: " + record.reason) << ",,,,,," << (layout.givesLoudness ? ",,," : "") << (givesPeakLimited ? "," : "");
                break;

            case JobRecord::Status::measured:
                csv << "measured,,,," << number (record.peak) << ",," << (layout.givesLoudness ? "," + loudness (record.loudness) + ",," : juce::String()) << (givesPeakLimited ? "," : "");
                break;

            case JobRecord::Status::written:
                csv << "written," << juce::String (record.frames) << ',' << juce::String (record.channels) << ','
                    << number (record.sampleRate) << ',' << number (record.peak) << ',' << number (record.gain) << ','
                    << juce::String (record.clippedSamples);

                // The gain is a factor, so in decibels it adds to the loudness: -23 with a gain of
                // 0.5, about -6.02 dB, reads -29.02 afterwards.
                if (layout.givesLoudness)
                    csv << ',' << loudness (record.loudness) << ',' << loudness (record.loudness + Decibels::fromGain (static_cast<double> (record.gain)));

                if (layout.givesLoudness || givesPeakLimited)
                    csv << ',' << (record.peakLimited ? "yes" : "no");
                break;
        }

        return csv;
    }
} // namespace

ReportLayout reportLayoutOf (const BatchRequest& request, bool namesIrs)
{
    ReportLayout layout;
    layout.namesIrs = namesIrs;
    layout.namesTargets = request.target == BatchRequest::Target::early && ! request.measureOnly;
    layout.givesLoudness = request.loudnessLufs.has_value();
    // Says only whether energies are matched. The "peak limited" column also comes with
    // givesLoudness, so code that reads this flag has to look at both.
    layout.givesPeakLimited = request.matchEnergy;
    return layout;
}

std::string formatReport (const std::vector<JobRecord>& records, const ReportLayout& layout)
{
    // The rows below and figuresOf follow this order of columns by hand.
    juce::String csv = juce::String ("source,") + (layout.namesIrs ? "ir," : "") + "output," + (layout.namesTargets ? "target," : "")
                       + "status,frames,channels,rate,peak before gain,gain applied,clipped samples" + (layout.givesLoudness ? ",loudness before,loudness after" : "")
                       + (layout.givesLoudness || layout.givesPeakLimited ? ",peak limited" : "");

    for (const auto& column : layout.extraColumns)
        csv << ',' << field (column);

    // Only a report of files that carry metadata has the column, so that every other keeps its form.
    const auto carriesMetadata = std::any_of (records.begin(), records.end(), [] (const auto& record) { return ! record.metadata.empty(); });

    if (carriesMetadata)
        csv << ",metadata";

    csv << "\r\n";

    for (const auto& record : records)
    {
        csv << field (record.source) << ',';
        if (layout.namesIrs)
            csv << field (irOf (record)) << ',';
        csv << field (record.output) << ',';
        if (layout.namesTargets)
            csv << field (record.target) << ',';
        csv << figuresOf (record, layout);

        // One value for each name in extraColumns keeps the row as wide as the header; the values
        // are added here as they come, without a count.
        if (layout.extraFields)
            for (const auto& extra : layout.extraFields (record))
                csv << ',' << field (extra);

        // A record without metadata still gets an empty field once the column exists.
        if (carriesMetadata)
            csv << ',' << field (metadataOf (record));

        csv << "\r\n";
    }

    return csv.toStdString();
}

namespace
{
    /** A snake-case key of a column's name: "peak before gain" is "peak_before_gain". */
    juce::String keyOf (const juce::String& column)
    {
        return column.toLowerCase().replaceCharacter (' ', '_');
    }

    juce::String quoted (const juce::String& text)
    {
        return "\"" + juce::JSON::escapeString (text) + "\"";
    }

    /** A number as JSON has it: null for what it cannot hold. */
    juce::String jsonNumber (double value)
    {
        return std::isfinite (value) ? number (value) : juce::String ("null");
    }

    /** The fields of a record after its status, as "key": value pairs. */
    juce::StringArray figureFieldsOf (const JobRecord& record, const ReportLayout& layout)
    {
        if (record.status == JobRecord::Status::failed)
            return { "\"reason\": " + quoted (juce::String::fromUTF8 (record.reason.c_str())) };

        // Both keys are given whatever the layout says, while the CSV shows a measured loudness
        // only if givesLoudness is set.
        if (record.status == JobRecord::Status::measured)
            return { "\"peak_before_gain\": " + jsonNumber (record.peak), "\"loudness_before\": " + jsonNumber (record.loudness) };

        juce::StringArray fields { "\"frames\": " + juce::String (record.frames), "\"channels\": " + juce::String (record.channels), "\"rate\": " + jsonNumber (record.sampleRate), "\"peak_before_gain\": " + jsonNumber (record.peak), "\"gain_applied\": " + jsonNumber (record.gain), "\"clipped_samples\": " + juce::String (record.clippedSamples) };

        if (layout.givesLoudness)
            fields.addArray (juce::StringArray { "\"loudness_before\": " + jsonNumber (record.loudness), "\"loudness_after\": " + jsonNumber (record.loudness + Decibels::fromGain (static_cast<double> (record.gain))) });

        if (layout.givesLoudness || layout.givesPeakLimited)
            fields.add (juce::String ("\"peak_limited\": ") + (record.peakLimited ? "true" : "false"));

        return fields;
    }
} // namespace

std::string formatReportLines (const std::vector<JobRecord>& records, const ReportLayout& layout)
{
    // Indexed by the value of JobRecord::Status, so the order has to match that enum, and a new
    // status needs its name here too.
    static const char* const statuses[] { "written", "measured", "failed" };
    juce::String lines;

    for (const auto& record : records)
    {
        juce::StringArray fields { "\"source\": " + quoted (juce::String::fromUTF8 (record.source.c_str())) };

        // An empty IR, output or target loses its key; the layout has no say in these three.
        if (const auto ir = irOf (record); ! ir.empty())
            fields.add ("\"ir\": " + quoted (juce::String::fromUTF8 (ir.c_str())));
        if (! record.output.empty())
            fields.add ("\"output\": " + quoted (juce::String::fromUTF8 (record.output.c_str())));
        if (! record.target.empty())
            fields.add ("\"target\": " + quoted (juce::String::fromUTF8 (record.target.c_str())));

        fields.add ("\"status\": \"" + juce::String (statuses[static_cast<int> (record.status)]) + "\"");
        fields.addArray (figureFieldsOf (record, layout));

        if (layout.extraFields)
        {
            const auto extras = layout.extraFields (record);

            // Stops at the shorter list, so a value without a name, or a name without a value, is
            // dropped.
            for (size_t i = 0; i < extras.size() && i < layout.extraColumns.size(); ++i)
                fields.add (quoted (keyOf (juce::String::fromUTF8 (layout.extraColumns[i].c_str()))) + ": " + quoted (juce::String::fromUTF8 (extras[i].c_str())));
        }

        if (! record.metadata.empty())
            fields.add ("\"metadata\": " + quoted (metadataOf (record)));

        lines << "{" << fields.joinIntoString (", ") << "}\n";
    }

    return lines.toStdString();
}

bool isJsonLinesReport (const std::string& path)
{
    // Only the ending matters, so a relative path need not be resolved first. Case is ignored:
    // out.JSONL counts as well.
    return juce::File::createFileWithoutCheckingPath (juce::String::fromUTF8 (path.c_str())).hasFileExtension (".jsonl");
}

bool writeReport (const std::string& path, const std::string& text)
{
    return ReportFile::write (fileOf (path), juce::String::fromUTF8 (text.c_str()));
}
} // namespace tarvox
