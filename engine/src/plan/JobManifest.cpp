/*
 * Turns a JSON Lines file into the records a CSV list would give, so that later steps can take
 * either kind. The file is loaded whole and cut at line feeds, and each line that isn't blank is
 * measured for nesting, parsed and reduced to three text fields. Reading stops at the first bad
 * line, and the records then still hold the header and the jobs before it.
 */
#include "plan/JobManifest.h"

#include "tarvox/ArgumentText.h"

namespace tarvox
{
namespace
{
    /** How deeply brackets nest in a line, outside its strings: the framework's parser recurses
        once a level, so a line is measured before it is parsed.
    */
    int nestingOf (const std::string& line)
    {
        int depth = 0, deepest = 0;
        bool inString = false;

        for (size_t i = 0; i < line.size(); ++i)
        {
            const auto c = line[i];

            if (inString)
            {
                // An escaped character is skipped whole, so the quote in "a\"b" does not end the
                // string.
                i += c == '\\' ? 1 : 0;
                inString = c != '"';
            }
            else if (c == '"')
                inString = true;
            else if (c == '{' || c == '[')
                deepest = std::max (deepest, ++depth);
            else if (c == '}' || c == ']')
                --depth;
        }

        return deepest;
    }

    /** The text of a key that is a string, nothing for a missing one; false for one of another kind. */
    bool stringOf (const juce::var& object, const char* key, juce::String& text)
    {
        const auto& value = object[key];

        if (value.isVoid())
            return true;

        text = value.toString();
        return value.isString();
    }

    /** One line's job, or why it is none. */
    juce::String readLine (const std::string& line, int number, std::vector<CsvRecord>& records)
    {
        bool valid = true;
        const auto text = argumentText (line.data(), line.size(), valid);

        if (! valid)
            return "not valid UTF-8: " + text;

        constexpr int deepestObject = 16;
        juce::var object;

        // The nesting is measured first because the parse itself is what recurses: 16 levels are
        // parsed, 17 are turned away unparsed.
        if (nestingOf (line) > deepestObject || juce::JSON::parse (text, object).failed() || object.getDynamicObject() == nullptr)
            return "not a JSON object";

        CsvRecord record { number, { {}, {}, {} }, {} };

        for (const auto& [key, field] : { std::pair { "source", 0 }, std::pair { "ir", 1 }, std::pair { "output", 2 } })
            if (! stringOf (object, key, record.fields.getReference (field)))
                return "'" + juce::String (key) + "' is not a string";

        // An empty "source" counts like a missing one here, so the fallback key is read for both.
        if (record.fields[0].isEmpty() && ! stringOf (object, "audio_filepath", record.fields.getReference (0)))
            return "'audio_filepath' is not a string";

        records.push_back (std::move (record));
        return {};
    }
} // namespace

bool isJobManifest (const juce::File& file)
{
    return file.hasFileExtension (".jsonl");
}

juce::String readJobManifest (const juce::File& file, std::vector<CsvRecord>& records)
{
    juce::MemoryBlock bytes;

    if (! file.loadFileAsData (bytes))
        return "List of pairs not found: " + file.getFullPathName();

    records.clear();
    // Field places 0, 1 and 2 in readLine follow the order of this header.
    records.push_back ({ 0, { "source", "ir", "output" }, {} });
    const std::string_view all (static_cast<const char*> (bytes.getData()), bytes.getSize());
    int number = 1;

    for (size_t start = 0; start < all.size(); ++number)
    {
        // A last line without a line feed ends at the file's size, and start then passes the size
        // and ends the loop.
        const auto end = std::min (all.find ('\n', start), all.size());
        auto line = std::string (all.substr (start, end - start));
        start = end + 1;

        if (! line.empty() && line.back() == '\r')
            line.pop_back();

        if (line.find_first_not_of (" \t") == std::string::npos)
            continue;

        if (const auto problem = readLine (line, number, records); problem.isNotEmpty())
            return file.getFullPathName() + " line " + juce::String (number) + ": " + problem;
    }

    return {};
}
} // namespace tarvox
