/*
 * Turns CSV bytes into records that remember the line they began on. A file is loaded and its byte
 * order mark dealt with, then one pass over the bytes feeds a builder, which closes a field at
 * each separator and a record at each line end outside quotes. A quote left open voids the whole
 * result and sets mistakeLine, which is 0 otherwise.
 */
#include "tarvox/CsvRecords.h"

#include "tarvox/ArgumentText.h"

#include <algorithm>
#include <initializer_list>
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
            // Just the first field that fails to convert is kept as invalidField; later ones do
            // not replace it.
            bool valid = true;
            record.fields.add (argumentText (field.data(), field.size(), valid));

            if (! valid && record.invalidField.isEmpty())
                record.invalidField = record.fields.strings.getLast();

            field.clear();
        }

        /** Ends the record, which starts a new one on line; an empty line is no record. */
        void endRecord (int line)
        {
            // No comma follows the last field, so it is closed here, which also ensures that
            // fields[0] exists below. A blank line yields one empty field and is dropped, while
            // "," yields two and is kept.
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
        CsvRecord record { 1, {}, {} };
        std::string field;
    };
} // namespace

std::vector<CsvRecord> parseCsvFile (const juce::File& file, int& mistakeLine)
{
    juce::MemoryBlock bytes;
    mistakeLine = 0;

    // A file that cannot be loaded gives no records and a mistakeLine of 0, just as an empty file
    // does.
    if (! file.loadFileAsData (bytes))
        return {};

    const auto* data = static_cast<const char*> (bytes.getData());
    const auto size = bytes.getSize();
    // The size is compared first so that a short file is not read past its end. The cast matters
    // where char is signed: the byte 0xff would otherwise compare as -1.
    const auto startsWith = [&] (std::initializer_list<unsigned char> mark) {
        return size >= mark.size() && std::equal (mark.begin(), mark.end(), data, [] (unsigned char a, char b) { return a == static_cast<unsigned char> (b); });
    };

    if (startsWith ({ 0xfe, 0xff }) || startsWith ({ 0xff, 0xfe }))
    {
        const auto text = juce::String::createStringFromData (data, static_cast<int> (size)).toStdString();
        return parseCsv (text.data(), text.size(), mistakeLine);
    }

    // Left in place, the UTF-8 mark would join the first field and keep a quote there from opening
    // it.
    const auto mark = startsWith ({ 0xef, 0xbb, 0xbf }) ? size_t { 3 } : size_t { 0 };
    return parseCsv (data + mark, size - mark, mistakeLine);
}

std::vector<CsvRecord> parseCsv (const char* bytes, std::size_t size, int& mistakeLine)
{
    CsvBuilder csv;
    bool quoted = false, fieldStarted = false;
    int line = 1;
    const auto* const end = bytes + size;
    const auto next = [&end] (const char* at) { return at < end ? *at : '\0'; };

    for (const auto* p = bytes; p < end;)
    {
        const auto c = *p++;

        // A doubled quote must be tested before the closing one: "a""b" in quotes reads as a"b.
        if (quoted && c == '"' && next (p) == '"')
        {
            csv.addByte ('"');
            ++p;
        }
        else if (quoted)
        {
            // Commas and line ends inside quotes are plain text, yet line still advances so that
            // later records report their true line.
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
            // The increment comes first because the record that starts now is on the next line.
            csv.endRecord (++line);
            fieldStarted = false;
        }
        else if (c != '\r' || next (p) != '\n')
        {
            csv.addByte (c);
            fieldStarted = true;
        }
    }

    // Reports where the unclosed record began, not the end of the file, which the open quote has
    // run on to.
    mistakeLine = quoted ? csv.recordLine() : 0;

    if (quoted)
        return {};

    if (csv.holdsAnything())
        csv.endRecord (line);

    return std::move (csv.records);
}
} // namespace tarvox
