#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <vector>

namespace tarvox
{
/** A CSV record and the line it starts on. */
struct CsvRecord
{
    int line = 0;
    juce::StringArray fields;
    juce::String invalidField; ///< the first field that is not valid UTF-8, shown as argumentText shows it; empty when none
};

/** The records of CSV bytes as RFC 4180 has them (line breaks LF or CR LF), empty lines left
    out, in time linear in the size; gives the line of a quote left open in mistakeLine, and then
    no records.
*/
std::vector<CsvRecord> parseCsv (const char* bytes, std::size_t size, int& mistakeLine);

/** The same for a file: its bytes after a UTF-8 byte-order mark, or its text converted from
    UTF-16 where a mark says so. No records for a file that cannot be read.
*/
std::vector<CsvRecord> parseCsvFile (const juce::File& file, int& mistakeLine);
} // namespace tarvox
