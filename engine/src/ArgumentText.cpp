#include "tarvox/ArgumentText.h"

#include <cstring>
#include <limits>

namespace tarvox
{
namespace
{
    /** The length of the valid UTF-8 sequence at bytes, or 0 when none starts there: every
        continuation byte 10xxxxxx, no overlong form, no surrogate, nothing past U+10FFFF (the
        framework's own check looks at the lead byte and the value alone).
    */
    int sequenceLength (const char* bytes, size_t left)
    {
        const auto byte = [bytes] (size_t i) { return static_cast<unsigned char> (bytes[i]); };
        const auto lead = byte (0);
        const int length = lead < 0x80 ? 1 : lead >= 0xc2 && lead <= 0xdf ? 2
                                         : lead >= 0xe0 && lead <= 0xef   ? 3
                                         : lead >= 0xf0 && lead <= 0xf4   ? 4
                                                                          : 0;

        if (length == 0 || static_cast<size_t> (length) > left)
            return 0;

        for (int i = 1; i < length; ++i)
            if ((byte (static_cast<size_t> (i)) & 0xc0) != 0x80)
                return 0;

        // The second byte's range is what rules out the overlong forms, the surrogates and the
        // code points past U+10FFFF.
        const auto second = byte (1);
        if ((lead == 0xe0 && second < 0xa0) || (lead == 0xed && second > 0x9f) || (lead == 0xf0 && second < 0x90) || (lead == 0xf4 && second > 0x8f))
            return 0;

        return length;
    }

    bool isValidUtf8 (const char* bytes, size_t size)
    {
        for (size_t i = 0; i < size;)
        {
            const auto length = sequenceLength (bytes + i, size - i);

            if (length == 0)
                return false;

            i += static_cast<size_t> (length);
        }

        return true;
    }
} // namespace

juce::String argumentText (const char* bytes, bool& valid)
{
    return argumentText (bytes, std::strlen (bytes), valid);
}

juce::String argumentText (const char* bytes, std::size_t size, bool& valid)
{
    valid = size <= static_cast<size_t> (std::numeric_limits<int>::max()) && isValidUtf8 (bytes, size);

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
