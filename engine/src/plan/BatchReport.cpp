#include "plan/JobList.h"
#include "plan/ReportFile.h"
#include "tarvox/BatchPlan.h"
#include "tarvox/Decibels.h"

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

        csv << "\r\n";
    }

    return csv.toStdString();
}

bool writeReport (const std::string& path, const std::string& text)
{
    return ReportFile::write (fileOf (path), juce::String::fromUTF8 (text.c_str()));
}
} // namespace tarvox
