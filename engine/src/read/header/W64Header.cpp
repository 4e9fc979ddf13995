/*
 * Walks the GUID-named chunks of a W64 stream and hands its format chunk to checkWavFormat, always
 * as little-endian. Each header is translated into a Chunk whose size leaves the header out, so
 * that the shared helpers for short and cut-off bodies work on it. The walk ends once format and
 * data are both found, in either order, and only then can frames be counted.
 */
#include "read/header/W64Header.h"
#include "read/header/ChunkWalker.h"
#include "read/header/WavHeader.h"

#include <cstring>
#include <limits>

namespace tarvox
{
namespace
{
    // W64 names its chunks by GUIDs, each of which begins with the RIFF chunk's id.
    constexpr juce::uint8 riffGuid[16] = { 'r', 'i', 'f', 'f', 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 };
    // The last 12 bytes shared by the wave, fmt and data GUIDs. The riff GUID ends differently, so
    // it is compared whole.
    constexpr juce::uint8 guidTail[12] = { 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a };

    bool isGuid (const juce::uint8* guid, const char* id)
    {
        return std::memcmp (guid, id, 4) == 0 && std::memcmp (guid + 4, guidTail, sizeof (guidTail)) == 0;
    }

    // A chunk's header: its GUID and a 64-bit size that counts the header too.
    constexpr int chunkHeaderBytes = 24;
} // namespace

AudioHeaderCheck checkW64Header (juce::InputStream& stream)
{
    juce::uint8 head[40] {};

    // The 40 bytes are the riff GUID (16), the file's size (8), which is not used, and the wave
    // GUID at offset 24.
    if (! stream.setPosition (0) || stream.read (head, 40) != 40 || std::memcmp (head, riffGuid, 16) != 0 || ! isGuid (head + 24, "wave"))
        return {};

    CheckedAudioLayout layout;
    layout.container = CheckedAudioLayout::Container::wav;
    layout.format = CheckedAudioLayout::Format::w64;
    const auto streamEnd = stream.getTotalLength();
    juce::int64 position = 40, dataBytes = -1;
    bool haveFormat = false;

    // Bodies are padded to a multiple of 8 when stepping on: one of 18 bytes advances position by
    // 24 plus the header.
    while (position + chunkHeaderBytes <= streamEnd && ! (haveFormat && dataBytes >= 0))
    {
        juce::uint8 header[chunkHeaderBytes] {};

        if (! stream.setPosition (position) || stream.read (header, chunkHeaderBytes) != chunkHeaderBytes)
            break;

        const auto declared = juce::ByteOrder::littleEndianInt64 (header + 16);
        const auto bodyStart = position + chunkHeaderBytes;

        // A size below 24 would give a negative body and could keep the walk from advancing; one
        // above the signed maximum would turn negative in the cast below.
        if (declared < static_cast<juce::uint64> (chunkHeaderBytes) || declared > static_cast<juce::uint64> (std::numeric_limits<juce::int64>::max()))
            return AudioHeaderCheck::refusal();

        Chunk chunk;
        std::memcpy (chunk.id, header, 4);
        chunk.size = static_cast<juce::int64> (declared) - chunkHeaderBytes;
        chunk.bodyStart = bodyStart;
        chunk.streamEnd = streamEnd;
        // The whole GUID is compared, because chunk.id holds just its first four bytes.
        const auto isData = isGuid (header, "data");

        // As in WAV, only the sample data may run past the end, as a recording cut short does.
        if (isData)
        {
            layout.dataStart = bodyStart;
            dataBytes = chunk.bytesPresent();

            if (chunk.isCutShort())
                break;
        }
        else if (chunk.isCutShort())
        {
            return AudioHeaderCheck::refusal();
        }
        else if (isGuid (header, "fmt "))
        {
            auto body = readChunkBody (stream, chunk, HeaderLimits::maxFormatChunk);
            if (! body.has_value() || ! checkWavFormat (std::move (*body), false, layout))
                return AudioHeaderCheck::refusal();
            haveFormat = true;
        }

        // Chunks start on 8-byte boundaries.
        position = bodyStart + ((chunk.size + 7) & ~juce::int64 { 7 });
    }

    if (! haveFormat || dataBytes < 0)
        return AudioHeaderCheck::refusal();

    // Whole frames only; the bytes of an unfinished last frame are left out.
    layout.numFrames = dataBytes / layout.frameBytes;
    return AudioHeaderCheck::acceptance (std::move (layout));
}
} // namespace tarvox
