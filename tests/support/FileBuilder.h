#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Bytes of a hand-made RIFF (little-endian) or FORM (big-endian) file, chunk by chunk, with
    any size field set to a lie.
*/
class FileBuilder
{
public:
    /** "RIFF"/"RF64"/"RIFX" (big-endian) with "WAVE", or "FORM" with "AIFF"/"AIFC". */
    FileBuilder (const char* form, const char* type);

    /** Adds a chunk; declaredSize (if not negative) is written instead of the real size. */
    FileBuilder& chunk (const char* id, const std::vector<juce::uint8>& body, juce::int64 declaredSize = -1);

    /** Leaves out every odd chunk's pad byte, as some writers do. */
    FileBuilder& withoutPadBytes();

    /** The whole file; an odd chunk gets its pad byte unless it is the last one and omitPad. */
    std::vector<juce::uint8> bytes (bool omitLastPad = false) const;

    void writeTo (const juce::File& file, bool omitLastPad = false) const;

private:
    struct Chunk
    {
        std::string id;
        std::vector<juce::uint8> body;
        juce::int64 declaredSize;
    };

    std::string form, type;
    bool bigEndian;
    bool padBytes = true;
    std::vector<Chunk> chunks;
};

/** Little-endian field writers for chunk bodies. */
struct Bytes
{
    std::vector<juce::uint8> data;

    Bytes& u16 (unsigned v);
    Bytes& u32 (juce::uint32 v);
    Bytes& u64 (juce::uint64 v);
    Bytes& be16 (unsigned v);
    Bytes& be32 (juce::uint32 v);
    Bytes& text (const char* s);
    Bytes& raw (const std::vector<juce::uint8>& more);
    Bytes& f32 (float v);
    Bytes& f64 (double v);
    Bytes& bef32 (float v);
    Bytes& extended (double rate); ///< AIFF's 80-bit sample rate
    operator const std::vector<juce::uint8>&() const { return data; }
};

/** A WAV fmt chunk body. */
std::vector<juce::uint8> wavFormat (unsigned tag, unsigned channels, juce::uint32 rate, juce::uint32 bytesPerSecond, unsigned blockAlign, unsigned bits);

/** An AIFF COMM chunk body (AIFC adds the compression type). */
std::vector<juce::uint8> aiffCommon (unsigned channels, juce::uint32 frames, unsigned bits, double rate);
