/*
 * Assembles RIFF and FORM files in memory, well formed or wrong on purpose. Chunks are collected
 * in order; bytes() writes them after the header and then goes back to fill in the header's size.
 * Size fields follow the byte order of the form, but bodies are copied as given, so the caller
 * builds them with the writers of the matching order. Those writers append to one vector and
 * return *this for chaining.
 */
#include "FileBuilder.h"

#include <cmath>

// bigEndian is computed from the member form, which is declared before it and therefore already
// set.
FileBuilder::FileBuilder (const char* formToUse, const char* typeToUse)
    : form (formToUse), type (typeToUse), bigEndian (form == "FORM" || form == "RIFX")
{
}

FileBuilder& FileBuilder::chunk (const char* id, const std::vector<juce::uint8>& body, juce::int64 declaredSize)
{
    chunks.push_back ({ id, body, declaredSize });
    return *this;
}

FileBuilder& FileBuilder::withoutPadBytes()
{
    padBytes = false;
    return *this;
}

std::vector<juce::uint8> FileBuilder::bytes (bool omitLastPad) const
{
    Bytes out;
    out.text (form.c_str());
    out.u32 (0); // patched below
    out.text (type.c_str());

    for (size_t i = 0; i < chunks.size(); ++i)
    {
        const auto& c = chunks[i];
        // A declared size replaces only the number in the field; the body is still written whole.
        const auto size = static_cast<juce::uint32> (c.declaredSize >= 0 ? c.declaredSize : static_cast<juce::int64> (c.body.size()));
        out.text (c.id.c_str());
        bigEndian ? out.be32 (size) : out.u32 (size);
        out.raw (c.body);
        // The pad byte follows the real length and is not counted in the chunk's size: 3 bytes of
        // body give a size of 3 and 4 bytes written.
        if ((c.body.size() & 1) != 0 && padBytes && ! (omitLastPad && i + 1 == chunks.size()))
            out.data.push_back (0);
    }

    // Leaves out the form and the size field itself, 8 bytes, and counts what was really written,
    // pad bytes included, whatever the chunks declare.
    const auto total = static_cast<juce::uint32> (out.data.size() - 8);
    for (int b = 0; b < 4; ++b)
        out.data[static_cast<size_t> (4 + b)] = static_cast<juce::uint8> (bigEndian ? total >> (24 - 8 * b) : total >> (8 * b));
    return out.data;
}

void FileBuilder::writeTo (const juce::File& file, bool omitLastPad) const
{
    const auto data = bytes (omitLastPad);
    file.replaceWithData (data.data(), data.size());
}

// Bits above the lower 16 are dropped: 0x12345 is written as 45 23.
Bytes& Bytes::u16 (unsigned v)
{
    data.push_back (static_cast<juce::uint8> (v));
    data.push_back (static_cast<juce::uint8> (v >> 8));
    return *this;
}

Bytes& Bytes::u32 (juce::uint32 v)
{
    for (int b = 0; b < 4; ++b)
        data.push_back (static_cast<juce::uint8> (v >> (8 * b)));
    return *this;
}

Bytes& Bytes::u64 (juce::uint64 v)
{
    u32 (static_cast<juce::uint32> (v));
    return u32 (static_cast<juce::uint32> (v >> 32));
}

Bytes& Bytes::be16 (unsigned v)
{
    data.push_back (static_cast<juce::uint8> (v >> 8));
    data.push_back (static_cast<juce::uint8> (v));
    return *this;
}

Bytes& Bytes::be32 (juce::uint32 v)
{
    for (int b = 3; b >= 0; --b)
        data.push_back (static_cast<juce::uint8> (v >> (8 * b)));
    return *this;
}

Bytes& Bytes::text (const char* s)
{
    data.insert (data.end(), s, s + std::strlen (s));
    return *this;
}

Bytes& Bytes::raw (const std::vector<juce::uint8>& more)
{
    data.insert (data.end(), more.begin(), more.end());
    return *this;
}

// Copies the bit pattern instead of converting the value: 1.0f is 0x3F800000 and is written as 00
// 00 80 3F.
Bytes& Bytes::f32 (float v)
{
    juce::uint32 bits;
    std::memcpy (&bits, &v, 4);
    return u32 (bits);
}

Bytes& Bytes::f64 (double v)
{
    juce::uint64 bits;
    std::memcpy (&bits, &v, 8);
    return u64 (bits);
}

Bytes& Bytes::bef32 (float v)
{
    juce::uint32 bits;
    std::memcpy (&bits, &v, 4);
    return be32 (bits);
}

// Writes a 16-bit exponent field biased by 16383, then a 64-bit mantissa with its leading bit
// stored. For 44100 frexp gives exponent 16, so the field is 16 - 1 + 16383 = 16398 and the
// mantissa 0xAC44000000000000.
Bytes& Bytes::extended (double rate)
{
    if (! std::isfinite (rate))
    {
        // Infinity and NaN both come out as NaN: an exponent of all ones with a bit set below the
        // mantissa's leading one.
        be16 (0x7fff);
        return be32 (0x80000000u).be32 (1);
    }
    int exponent = 0;
    const auto mantissa = std::frexp (rate, &exponent); // rate = mantissa * 2^exponent, 0.5 <= mantissa < 1
    const auto bits = static_cast<juce::uint64> (std::ldexp (mantissa, 64));
    // frexp gives exponent 0 for zero, which would write 16382; a true zero needs an empty field.
    be16 (rate == 0.0 ? 0u : static_cast<unsigned> (exponent - 1 + 16383));
    be32 (static_cast<juce::uint32> (bits >> 32));
    return be32 (static_cast<juce::uint32> (bits));
}

// Gives 16 bytes, with no extension size at the end. The values are not checked against each
// other.
std::vector<juce::uint8> wavFormat (unsigned tag, unsigned channels, juce::uint32 rate, juce::uint32 bytesPerSecond, unsigned blockAlign, unsigned bits)
{
    return Bytes().u16 (tag).u16 (channels).u32 (rate).u32 (bytesPerSecond).u16 (blockAlign).u16 (bits);
}

std::vector<juce::uint8> aiffCommon (unsigned channels, juce::uint32 frames, unsigned bits, double rate)
{
    return Bytes().be16 (channels).be32 (frames).be16 (bits).extended (rate);
}
