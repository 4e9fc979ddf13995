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

        return "\"" + text.replace ("\"", "\"\"") + "\"";
    }

    juce::String field (const std::string& text)
    {
        return field (juce::String::fromUTF8 (text.c_str()));
    }

    /** Nine significant digits: enough to read back the same float. */
    juce::String number (double value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.9g", value);
        return text;
    }

    /** A loudness to two decimals, as meters show it; silence is -inf. */
    juce::String loudness (double lufs)
    {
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

    /** The status and the figures of a record, from the status column on. */
    juce::String figuresOf (const JobRecord& record, bool givesLoudness)
    {
        juce::String csv;

        switch (record.status)
        {
            case JobRecord::Status::failed:
                csv << field ("failed: " + record.reason) << ",,,,,," << (givesLoudness ? ",,," : "");
                break;

            case JobRecord::Status::measured:
                csv << "measured,,,," << number (record.peak) << ",," << (givesLoudness ? "," + loudness (record.loudness) + ",," : juce::String());
                break;

            case JobRecord::Status::written:
                csv << "written," << juce::String (record.frames) << ',' << juce::String (record.channels) << ','
                    << number (record.sampleRate) << ',' << number (record.peak) << ',' << number (record.gain) << ','
                    << juce::String (record.clippedSamples);

                if (givesLoudness)
                    csv << ',' << loudness (record.loudness) << ',' << loudness (record.loudness + Decibels::fromGain (static_cast<double> (record.gain))) << ','
                        << (record.peakLimited ? "yes" : "no");
                break;
        }

        return csv;
    }
} // namespace

std::string formatReport (const std::vector<JobRecord>& records,
                          bool namesIrs,
                          bool givesLoudness,
                          const std::vector<std::string>& extraColumns,
                          const std::function<std::vector<std::string> (const JobRecord&)>& extraFields)
{
    juce::String csv = juce::String ("source,") + (namesIrs ? "ir," : "") + "output,status,frames,channels,rate,peak before gain,gain applied,clipped samples"
                       + (givesLoudness ? ",loudness before,loudness after,peak limited" : "");

    for (const auto& column : extraColumns)
        csv << ',' << field (column);

    // Only a report of files that carry metadata has the column, so that every other keeps its form.
    const auto carriesMetadata = std::any_of (records.begin(), records.end(), [] (const auto& record) { return ! record.metadata.empty(); });

    if (carriesMetadata)
        csv << ",metadata";

    csv << "\r\n";

    for (const auto& record : records)
    {
        csv << field (record.source) << ',';
        if (namesIrs)
            csv << field (record.ir) << ',';
        csv << field (record.output) << ',' << figuresOf (record, givesLoudness);

        if (extraFields)
            for (const auto& extra : extraFields (record))
                csv << ',' << field (extra);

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
    juce::StringArray figureFieldsOf (const JobRecord& record, bool givesLoudness)
    {
        if (record.status == JobRecord::Status::failed)
            return { "\"reason\": " + quoted (juce::String::fromUTF8 (record.reason.c_str())) };

        if (record.status == JobRecord::Status::measured)
            return { "\"peak_before_gain\": " + jsonNumber (record.peak), "\"loudness_before\": " + jsonNumber (record.loudness) };

        juce::StringArray fields { "\"frames\": " + juce::String (record.frames), "\"channels\": " + juce::String (record.channels), "\"rate\": " + jsonNumber (record.sampleRate), "\"peak_before_gain\": " + jsonNumber (record.peak), "\"gain_applied\": " + jsonNumber (record.gain), "\"clipped_samples\": " + juce::String (record.clippedSamples) };

        if (givesLoudness)
            fields.addArray (juce::StringArray { "\"loudness_before\": " + jsonNumber (record.loudness), "\"loudness_after\": " + jsonNumber (record.loudness + Decibels::fromGain (static_cast<double> (record.gain))), juce::String ("\"peak_limited\": ") + (record.peakLimited ? "true" : "false") });

        return fields;
    }
} // namespace

std::string formatReportLines (const std::vector<JobRecord>& records,
                               bool givesLoudness,
                               const std::vector<std::string>& extraColumns,
                               const std::function<std::vector<std::string> (const JobRecord&)>& extraFields)
{
    static const char* const statuses[] { "written", "measured", "failed" };
    juce::String lines;

    for (const auto& record : records)
    {
        juce::StringArray fields { "\"source\": " + quoted (juce::String::fromUTF8 (record.source.c_str())) };

        if (! record.ir.empty())
            fields.add ("\"ir\": " + quoted (juce::String::fromUTF8 (record.ir.c_str())));
        if (! record.output.empty())
            fields.add ("\"output\": " + quoted (juce::String::fromUTF8 (record.output.c_str())));

        fields.add ("\"status\": \"" + juce::String (statuses[static_cast<int> (record.status)]) + "\"");
        fields.addArray (figureFieldsOf (record, givesLoudness));

        if (extraFields)
        {
            const auto extras = extraFields (record);

            for (size_t i = 0; i < extras.size() && i < extraColumns.size(); ++i)
                fields.add (quoted (keyOf (juce::String::fromUTF8 (extraColumns[i].c_str()))) + ": " + quoted (juce::String::fromUTF8 (extras[i].c_str())));
        }

        if (! record.metadata.empty())
            fields.add ("\"metadata\": " + quoted (metadataOf (record)));

        lines << "{" << fields.joinIntoString (", ") << "}\n";
    }

    return lines.toStdString();
}

bool isJsonLinesReport (const std::string& path)
{
    return juce::File::createFileWithoutCheckingPath (juce::String::fromUTF8 (path.c_str())).hasFileExtension (".jsonl");
}

bool writeReport (const std::string& path, const std::string& text)
{
    return ReportFile::write (fileOf (path), juce::String::fromUTF8 (text.c_str()));
}
} // namespace tarvox
