#include "tarvox/CsvRecords.h"

namespace tarvox
{

std::vector<CsvRecord> parseCsv (const juce::String& text, int& mistakeLine)
{
    std::vector<CsvRecord> records;
    CsvRecord record;
    juce::String field;
    bool quoted = false, fieldStarted = false;
    int line = 1;
    record.line = 1;

    const auto endField = [&] {
        record.fields.add (field);
        field.clear();
        fieldStarted = false;
    };
    const auto endRecord = [&] {
        endField();
        // An empty line is no record.
        if (record.fields.size() > 1 || record.fields[0].isNotEmpty())
            records.push_back (record);
        record = {};
        record.line = line;
    };

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (quoted)
        {
            if (c == '"' && *p == '"')
            {
                field << '"';
                ++p;
            }
            else if (c == '"')
                quoted = false;
            else
            {
                if (c == '\n')
                    ++line;
                field << juce::String::charToString (c);
            }
        }
        else if (c == '"' && ! fieldStarted)
            quoted = fieldStarted = true;
        else if (c == ',')
            endField();
        else if (c == '\r' && *p == '\n')
            continue;
        else if (c == '\n')
        {
            ++line;
            endRecord();
        }
        else
        {
            field << juce::String::charToString (c);
            fieldStarted = true;
        }
    }

    if (quoted)
    {
        mistakeLine = record.line;
        return {};
    }

    if (field.isNotEmpty() || ! record.fields.isEmpty())
        endRecord();

    mistakeLine = 0;
    return records;
}
} // namespace tarvox
