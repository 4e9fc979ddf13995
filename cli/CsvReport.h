#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The per-file report of --report: one CSV line per source, with a header. */
namespace CsvReport
{
/** What the report says of one source; the figures are left empty for a file not written. */
struct Row
{
    juce::String source, output;
    juce::String ir; ///< shown when the report names the IRs
    juce::String failure; ///< empty for a file written or measured
    bool measured = false; ///< measured and not written: only its peak and loudness are given
    juce::int64 frames = 0;
    int channels = 0;
    double sampleRate = 0.0;
    float peak = 0.0f; ///< before the gain
    float gain = 1.0f;
    juce::int64 clippedSamples = 0;
    double loudness = 0.0; ///< LUFS before the gain, shown when the report gives loudness
    bool peakLimited = false;
    juce::StringArray extra; ///< the fields of the extra columns
};

/** "source,output,status,frames,channels,rate,peak before gain,gain applied,clipped samples"
    and one line per row, each ending in CR LF as RFC 4180 has it. A field holding a comma, a
    quote or a line break is quoted, with its quotes doubled and its line breaks as they are;
    the status is "written" or "failed: " + reason. With namesIrs, an "ir" column follows the
    source's. With givesLoudness, three columns follow: "loudness before", "loudness after"
    (LUFS, -inf for silence) and "peak limited" (yes or no). A row measured and not written has
    the status "measured" and nothing but its peak and loudness before the gain. The extra
    columns, if any, come last.
*/
juce::String format (const std::vector<Row>& rows, bool namesIrs = false, bool givesLoudness = false, const juce::StringArray& extraColumns = {});
} // namespace CsvReport
