#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvox
{

/** A CSV record and the line it starts on. */
struct CsvRecord
{
    int line = 0;
    juce::StringArray fields;
};

/** The records of a CSV text as RFC 4180 has them (line breaks LF or CR LF), empty lines left
    out; gives the line of a quote left open in mistakeLine, and then no records.
*/
std::vector<CsvRecord> parseCsv (const juce::String& text, int& mistakeLine);
} // namespace tarvox
