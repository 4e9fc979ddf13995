#include "tarvox/CsvRecords.h"

#include <string>

namespace tarvox
{
namespace
{
    /** Builds records a byte at a time: every separator is ASCII, so UTF-8 text parses as bytes,
        and a field grows as a std::string does, in amortised constant time per byte.
    */
    class CsvBuilder
    {
    public:
        void addByte (char c) { field.push_back (c); }

        void endField()
        {
            record.fields.add (juce::String::fromUTF8 (field.data(), static_cast<int> (field.size())));
            field.clear();
        }

        /** Ends the record, which starts a new one on line; an empty line is no record. */
        void endRecord (int line)
        {
            endField();

            if (record.fields.size() > 1 || record.fields[0].isNotEmpty())
                records.push_back (std::move (record));

            record = {};
            record.line = line;
        }

        bool holdsAnything() const { return ! field.empty() || ! record.fields.isEmpty(); }

        int recordLine() const { return record.line; }

        std::vector<CsvRecord> records;

    private:
        CsvRecord record { 1, {} };
        std::string field;
    };
} // namespace

std::vector<CsvRecord> parseCsv (const juce::String& text, int& mistakeLine)
{
    CsvBuilder csv;
    bool quoted = false, fieldStarted = false;
    int line = 1;
    const auto* p = text.toRawUTF8();

    for (char c = *p; c != 0; c = *p)
    {
        ++p;

        if (quoted && c == '"' && *p == '"')
        {
            csv.addByte ('"');
            ++p;
        }
        else if (quoted)
        {
            quoted = c != '"';
            line += c == '\n' ? 1 : 0;

            if (quoted)
                csv.addByte (c);
        }
        else if (c == '"' && ! fieldStarted)
            quoted = fieldStarted = true;
        else if (c == ',')
        {
            csv.endField();
            fieldStarted = false;
        }
        else if (c == '\n')
        {
            csv.endRecord (++line);
            fieldStarted = false;
        }
        else if (c != '\r' || *p != '\n')
        {
            csv.addByte (c);
            fieldStarted = true;
        }
    }

    mistakeLine = quoted ? csv.recordLine() : 0;

    if (quoted)
        return {};

    if (csv.holdsAnything())
        csv.endRecord (line);

    return std::move (csv.records);
}
} // namespace tarvox
