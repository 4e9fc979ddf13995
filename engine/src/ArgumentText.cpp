#include "tarvox/ArgumentText.h"

#include <cstring>
#include <limits>

namespace tarvox
{
namespace
{
    /** The length of the valid UTF-8 sequence at bytes, or 0 when none starts there. */
    int sequenceLength (const char* bytes, size_t left)
    {
        const auto lead = static_cast<unsigned char> (bytes[0]);
        const int length = lead < 0x80 ? 1 : (lead & 0xe0) == 0xc0 ? 2
                                         : (lead & 0xf0) == 0xe0   ? 3
                                         : (lead & 0xf8) == 0xf0   ? 4
                                                                   : 0;

        if (length == 0 || static_cast<size_t> (length) > left)
            return 0;

        return juce::CharPointer_UTF8::isValidString (bytes, length) ? length : 0;
    }
} // namespace

juce::String argumentText (const char* bytes, bool& valid)
{
    return argumentText (bytes, std::strlen (bytes), valid);
}

juce::String argumentText (const char* bytes, std::size_t size, bool& valid)
{
    valid = size <= static_cast<size_t> (std::numeric_limits<int>::max()) && juce::CharPointer_UTF8::isValidString (bytes, static_cast<int> (size));

    if (valid)
        return juce::String::fromUTF8 (bytes, static_cast<int> (size));

    juce::MemoryOutputStream text;

    for (size_t i = 0; i < size;)
    {
        if (const auto length = sequenceLength (bytes + i, size - i); length > 0)
        {
            text.write (bytes + i, static_cast<size_t> (length));
            i += static_cast<size_t> (length);
        }
        else
        {
            text << "\\x" << juce::String::toHexString (static_cast<int> (static_cast<unsigned char> (bytes[i]))).paddedLeft ('0', 2).toUpperCase();
            ++i;
        }
    }

    return text.toUTF8();
}
} // namespace tarvox
