/*
 * Builds the whole report as one CSV text: a header, then a line for each row. The optional
 * columns are switched by the same arguments in the header and in the rows, and each of the three
 * kinds of row must fill the same number of columns, with bare commas where it has no figure.
 */
#include "CsvReport.h"

#include <cmath>
#include <cstdio>

namespace
{
juce::String field (const juce::String& text)
{
    // Quotes are added only where a separator, quote or line break needs them; a quote inside is
    // doubled, so a"b becomes "a""b".
    if (! text.containsAnyOf (",\"\r\n"))
        return text;

    return "\"" + text.replace ("\"", "\"\"") + "\"";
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
} // namespace

namespace CsvReport
{
juce::String format (const std::vector<Row>& rows, bool namesIrs, bool givesLoudness, const juce::StringArray& extraColumns)
{
    juce::String csv = juce::String ("source,") + (namesIrs ? "ir," : "") + "output,status,frames,channels,rate,peak before gain,gain applied,clipped samples"
                       + (givesLoudness ? ",loudness before,loudness after,peak limited" : "");

    for (const auto& column : extraColumns)
        csv << ',' << field (column);

    csv << "\r\n";

    for (const auto& row : rows)
    {
        csv << field (row.source) << ',';
        if (namesIrs)
            csv << field (row.ir) << ',';
        csv << field (row.output) << ',';

        // The six commas stand for the six empty columns from frames to clipped samples, and three
        // more for the loudness columns. A new column needs a comma here and in the measured row
        // too.
        if (row.failure.isNotEmpty())
            csv << field ("failed: " + row.failure) << ",,,,,," << (givesLoudness ? ",,," : "");
        else if (row.measured)
            csv << "measured,,,," << number (row.peak) << ",," << (givesLoudness ? "," + loudness (row.loudness) + ",," : juce::String());
        else
        {
            csv << "written," << juce::String (row.frames) << ',' << juce::String (row.channels) << ','
                << number (row.sampleRate) << ',' << number (row.peak) << ',' << number (row.gain) << ','
                << juce::String (row.clippedSamples);

            // A gain of 0 makes the logarithm minus infinity, which loudness() writes as -inf.
            if (givesLoudness)
                csv << ',' << loudness (row.loudness) << ',' << loudness (row.loudness + 20.0 * std::log10 (static_cast<double> (row.gain))) << ','
                    << (row.peakLimited ? "yes" : "no");
        }

        for (const auto& extra : row.extra)
            csv << ',' << field (extra);

        csv << "\r\n";
    }

    return csv;
}
} // namespace CsvReport
