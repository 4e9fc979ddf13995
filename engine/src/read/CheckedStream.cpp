/*
 * Presents a stream as a small WAV or AIFF file: a header assembled in memory from the checked
 * layout, followed by a window of the original stream's bytes. One position runs across both
 * parts, and a read maps it either into the header block or to an offset past dataStart. Seeking
 * moves just that position; the original is repositioned when sample bytes are read. The size
 * fields are 32 bits wide, so fits must hold before a stream is constructed.
 */
#include "read/CheckedStream.h"

namespace tarvox
{
namespace
{
    // The 4095 bytes left below the 32-bit maximum are room for the format chunk and chunk
    // headers, which the outer size field counts as well.
    constexpr juce::int64 maxDataBytes = 0xfffff000; // what a rebuilt RIFF header can describe

    /** Appends chunk headers and size fields in one file's byte order. */
    struct HeaderWriter
    {
        juce::MemoryBlock& block;
        bool bigEndian;

        void id (const char* fourCharacters) { block.append (fourCharacters, 4); }

        void size (juce::uint64 value)
        {
            const auto narrow = static_cast<juce::uint32> (value);
            const auto ordered = bigEndian ? juce::ByteOrder::swapIfLittleEndian (narrow) : juce::ByteOrder::swapIfBigEndian (narrow);
            block.append (&ordered, 4);
        }

        void chunk (const char* chunkId, const juce::MemoryBlock& body)
        {
            id (chunkId);
            // The size field gives the body without its pad byte, which chunk alignment to even
            // offsets adds after it.
            size (body.getSize());
            block.append (body.getData(), body.getSize());
            if ((body.getSize() & 1) != 0)
                block.append ("\0", 1);
        }
    };

    /** The one place a rebuilt file's header is assembled: form, format chunk, sample data chunk. */
    juce::MemoryBlock rebuiltHeader (const CheckedAudioLayout& layout, juce::int64 dataBytes)
    {
        const auto wav = layout.container == CheckedAudioLayout::Container::wav;
        const auto formatBytes = 8 + layout.formatBody.getSize() + (layout.formatBody.getSize() & 1);
        const auto dataHeaderBytes = wav ? 8u : 16u;
        const auto padded = static_cast<juce::uint64> (dataBytes + (dataBytes & 1));

        juce::MemoryBlock header;
        HeaderWriter out { header, ! wav || layout.bigEndian };

        out.id (wav ? (layout.bigEndian ? "RIFX" : "RIFF") : "FORM");
        // Counts what follows this field. A 16-byte format body and 16 data bytes give 4 + 24 + 8
        // + 16 = 52, for a file of 60 bytes.
        out.size (4 + formatBytes + dataHeaderBytes + padded);
        out.id (wav ? "WAVE" : (layout.aifc ? "AIFC" : "AIFF"));
        out.chunk (wav ? "fmt " : "COMM", layout.formatBody);

        if (wav)
        {
            out.id ("data");
            out.size (static_cast<juce::uint64> (dataBytes));
        }
        else
        {
            out.id ("SSND");
            // The offset and block size fields below belong to the chunk body, hence the extra 8.
            out.size (static_cast<juce::uint64> (8 + dataBytes));
            out.size (0); // offset
            out.size (0); // block size
        }

        return header;
    }
} // namespace

CheckedStream::CheckedStream (std::unique_ptr<juce::InputStream> originalToUse, const CheckedAudioLayout& layout)
    : original (std::move (originalToUse)), dataStart (layout.dataStart), dataBytes (layout.numFrames * layout.frameBytes)
{
    jassert (fits (layout));
    // Built here and not in the initialiser list, because header is declared before dataBytes and
    // would be initialised first.
    header = rebuiltHeader (layout, dataBytes);
}

bool CheckedStream::fits (const CheckedAudioLayout& layout)
{
    return layout.numFrames * layout.frameBytes <= maxDataBytes;
}

juce::int64 CheckedStream::getTotalLength() { return static_cast<juce::int64> (header.getSize()) + dataBytes; }
bool CheckedStream::isExhausted() { return position >= getTotalLength(); }
juce::int64 CheckedStream::getPosition() { return position; }

bool CheckedStream::setPosition (juce::int64 newPosition)
{
    // Out-of-range positions are clamped and still succeed, so a caller learns where it landed
    // from getPosition.
    position = juce::jlimit<juce::int64> (0, getTotalLength(), newPosition);
    return true;
}

int CheckedStream::read (void* destination, int maxBytes)
{
    auto* out = static_cast<char*> (destination);
    const auto headerSize = static_cast<juce::int64> (header.getSize());
    int done = 0;

    if (position < headerSize && maxBytes > 0)
    {
        const auto n = static_cast<int> (juce::jmin<juce::int64> (maxBytes, headerSize - position));
        std::memcpy (out, static_cast<const char*> (header.getData()) + position, static_cast<size_t> (n));
        done += n;
        position += n;
    }

    const auto wanted = static_cast<int> (juce::jmin<juce::int64> (maxBytes - done, getTotalLength() - position));
    // With a 44-byte header, a 10-byte read at 40 copies 4 header bytes, then takes 6 from
    // dataStart. A short read advances position by what arrived.
    if (wanted > 0 && original->setPosition (dataStart + position - headerSize))
    {
        const auto got = juce::jmax (0, original->read (out + done, wanted));
        done += got;
        position += got;
    }

    return done;
}
} // namespace tarvox
