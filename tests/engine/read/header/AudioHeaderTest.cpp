/*
 * Builds small WAV, AIFF, W64 and CAF files in memory, byte by byte, and passes each through
 * checkAudioHeader by way of check. The chunk helpers write a true size unless a case declares
 * another, so a header can claim more or less than the bytes that follow it. The table at the end
 * pairs each file with the verdict it must get and, where it is accepted, with the number of
 * frames really present. A separate test looks at the AIFF format body that comes back, not just
 * at the frame count.
 */
#include "read/header/AudioHeader.h"
#include "FileBuilder.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tarvox;

namespace
{
using Verdict = AudioHeaderCheck::Verdict;

// Four little-endian 16-bit samples, 8 bytes in all, which is why the accepted mono cases built on
// it expect 4 frames.
const std::vector<juce::uint8> pcm16 = Bytes().u16 (0x4000).u16 (0xc000).u16 (0x2000).u16 (0);
// The fields have to agree with each other: one channel of 16 bits makes 2 bytes a frame, and
// 44100 frames a second make 88200 bytes a second.
const std::vector<juce::uint8> mono16 = wavFormat (1, 1, 44100, 88200, 2, 16);

struct HeaderCase
{
    const char* name;
    std::vector<juce::uint8> bytes;
    Verdict verdict;
    // Compared for accepted files alone, so the refused cases leave it at 0.
    juce::int64 numFrames = 0;
};

/** The GUID of a W64 chunk, whose first four bytes are its id. */
std::vector<juce::uint8> w64Guid (const char* id)
{
    // The 12 fixed bytes fill the four-character id up to the 16 bytes of a GUID.
    return Bytes().text (id).raw ({ 0xf3, 0xac, 0xd3, 0x11, 0x8c, 0xd1, 0x00, 0xc0, 0x4f, 0x8e, 0xdb, 0x8a });
}

/** A W64 chunk: its GUID and its size, which counts the 24 bytes of the header too, unless
    another is declared.
*/
std::vector<juce::uint8> w64Chunk (const char* id, const std::vector<juce::uint8>& body, std::optional<juce::uint64> declaredSize = {})
{
    Bytes chunk;
    chunk.raw (w64Guid (id));
    // 24 is the 16-byte GUID plus this 8-byte size, so pcm16 is declared as 32. Another declared
    // size changes this field and not the body, which is how a chunk comes to run past the end of
    // the file.
    chunk.u64 (declaredSize.value_or (24 + body.size()));
    chunk.raw (body);
    // W64 chunks start on multiples of 8 bytes. The padding comes after the size has been written
    // and is not counted in it.
    while (chunk.data.size() % 8 != 0)
        chunk.data.push_back (0);
    return chunk;
}

std::vector<juce::uint8> w64File (const std::vector<std::vector<juce::uint8>>& chunks)
{
    Bytes file;
    // The file's own GUID ends in other bytes than those of its chunks, so w64Guid cannot make it.
    // The file size is left at 0, and the accepted cases hold only if the check does not rely on
    // it.
    file.text ("riff").raw ({ 0x2e, 0x91, 0xcf, 0x11, 0xa5, 0xd6, 0x28, 0xdb, 0x04, 0xc1, 0x00, 0x00 }).u64 (0);
    file.raw (w64Guid ("wave"));
    for (const auto& chunk : chunks)
        file.raw (chunk);
    return file;
}

// Appends the high half first, then the low half, and returns the same Bytes so that calls can be
// chained.
Bytes& be64 (Bytes& bytes, juce::uint64 value)
{
    return bytes.be32 (static_cast<juce::uint32> (value >> 32)).be32 (static_cast<juce::uint32> (value));
}

/** A CAF chunk: its type and its big-endian 64-bit size. */
std::vector<juce::uint8> cafChunk (const char* type, const std::vector<juce::uint8>& body, juce::int64 declaredSize = -2)
{
    Bytes chunk;
    chunk.text (type);
    // -2 stands for "use the body's size", because -1 is itself a size under test: in CAF it marks
    // a data chunk that runs to the end of the file.
    be64 (chunk, static_cast<juce::uint64> (declaredSize != -2 ? declaredSize : static_cast<juce::int64> (body.size())));
    return chunk.raw (body);
}

/** A CAF description: the rate, the encoding, its flags and its packet of one frame. */
std::vector<juce::uint8> cafDescription (const char* encoding, juce::uint32 flags, juce::uint32 channels, juce::uint32 bits)
{
    Bytes description;
    double rate = 44100.0;
    juce::uint64 rateBits = 0;
    // Copies the bit pattern of the double, which be64 then writes in big-endian order, as CAF
    // stores its sample rate.
    std::memcpy (&rateBits, &rate, 8);
    // Bits are rounded up to whole bytes for the packet size: two channels of 8 bits give 2 bytes,
    // one channel of 16 bits gives 2 as well.
    be64 (description, rateBits).text (encoding).be32 (flags).be32 (channels * ((bits + 7) / 8)).be32 (1).be32 (channels).be32 (bits);
    return description;
}

std::vector<juce::uint8> cafFile (const std::vector<std::vector<juce::uint8>>& chunks)
{
    Bytes file;
    file.text ("caff").be16 (1).be16 (0);
    for (const auto& chunk : chunks)
        file.raw (chunk);
    return file;
}

// A CAF data chunk opens with a 4-byte edit count ahead of its samples. The body is thus 12 bytes
// but holds 4 frames of 2 bytes; counting the edit count as sound would give 6.
const std::vector<juce::uint8> cafPcm16 = Bytes().be32 (0).be16 (0x4000).be16 (0xc000).be16 (0x2000).be16 (0);

AudioHeaderCheck check (const std::vector<juce::uint8>& bytes)
{
    // With false the stream reads the caller's bytes in place instead of copying them, so they
    // must outlive it.
    juce::MemoryInputStream stream (bytes.data(), bytes.size(), false);
    return checkAudioHeader (stream);
}

class AudioHeaderCheckTest : public ::testing::TestWithParam<HeaderCase>
{
};
} // namespace

TEST_P (AudioHeaderCheckTest, GivesOneVerdictAndTheFramesPresent)
{
    const auto& c = GetParam();
    const auto result = check (c.bytes);

    EXPECT_EQ (result.verdict, c.verdict);
    if (c.verdict == Verdict::accepted)
    {
        EXPECT_EQ (result.layout.numFrames, c.numFrames);
    }
}

// A data chunk that claims too much is still accepted and counted by what is there: 1000 bytes
// declared over 8 present give 4 frames. Any other chunk that runs past the end gets the file
// refused, as does a missing data chunk or a W64 size of 4, which is less than the chunk's own
// header. The names become part of the test names, so each must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P (
    Headers,
    AudioHeaderCheckTest,
    ::testing::Values (
        HeaderCase { "text", Bytes().text ("not audio at all"), Verdict::notWavOrAiff },
        HeaderCase { "flac", Bytes().text ("fLaC").u32 (0).u32 (0), Verdict::notWavOrAiff },
        HeaderCase { "riffWithoutWave", FileBuilder ("RIFF", "AVI ").chunk ("data", pcm16).bytes(), Verdict::notWavOrAiff },
        HeaderCase { "wav", FileBuilder ("RIFF", "WAVE").chunk ("fmt ", mono16).chunk ("data", pcm16).bytes(), Verdict::accepted, 4 },
        HeaderCase { "wavDataCutShort", FileBuilder ("RIFF", "WAVE").chunk ("fmt ", mono16).chunk ("data", pcm16, 1000).bytes(), Verdict::accepted, 4 },
        HeaderCase { "wavMetadataPastTheEnd", FileBuilder ("RIFF", "WAVE").chunk ("fmt ", mono16).chunk ("LIST", Bytes().text ("INFO"), 1000).chunk ("data", pcm16).bytes(), Verdict::refused },
        HeaderCase { "wavWithoutData", FileBuilder ("RIFF", "WAVE").chunk ("fmt ", mono16).bytes(), Verdict::refused },
        HeaderCase { "aiff", FileBuilder ("FORM", "AIFF").chunk ("COMM", aiffCommon (1, 2, 16, 44100.0)).chunk ("SSND", Bytes().be32 (0).be32 (0).be16 (1).be16 (2)).bytes(), Verdict::accepted, 2 },
        HeaderCase { "aiffWithoutSound", FileBuilder ("FORM", "AIFF").chunk ("COMM", aiffCommon (1, 2, 16, 44100.0)).bytes(), Verdict::refused },
        HeaderCase { "w64", w64File ({ w64Chunk ("fmt ", mono16), w64Chunk ("data", pcm16) }), Verdict::accepted, 4 },
        HeaderCase { "w64DataCutShort", w64File ({ w64Chunk ("fmt ", mono16), w64Chunk ("data", pcm16, 1000) }), Verdict::accepted, 4 },
        HeaderCase { "w64MetadataPastTheEnd", w64File ({ w64Chunk ("fmt ", mono16), w64Chunk ("levl", pcm16, 1000), w64Chunk ("data", pcm16) }), Verdict::refused },
        HeaderCase { "w64SizeBelowItsHeader", w64File ({ w64Chunk ("fmt ", mono16, 4), w64Chunk ("data", pcm16) }), Verdict::refused },
        HeaderCase { "w64WithoutData", w64File ({ w64Chunk ("fmt ", mono16) }), Verdict::refused },
        HeaderCase { "cafBigEndian", cafFile ({ cafChunk ("desc", cafDescription ("lpcm", 0, 1, 16)), cafChunk ("data", cafPcm16) }), Verdict::accepted, 4 },
        HeaderCase { "cafDataToTheEnd", cafFile ({ cafChunk ("desc", cafDescription ("lpcm", 2, 1, 16)), cafChunk ("data", cafPcm16, -1) }), Verdict::accepted, 4 },
        HeaderCase { "cafDataCutShort", cafFile ({ cafChunk ("desc", cafDescription ("lpcm", 2, 1, 16)), cafChunk ("data", cafPcm16, 1000) }), Verdict::accepted, 4 },
        HeaderCase { "cafMuLaw", cafFile ({ cafChunk ("desc", cafDescription ("ulaw", 0, 2, 8)), cafChunk ("data", cafPcm16) }), Verdict::accepted, 4 },
        HeaderCase { "cafAlac", cafFile ({ cafChunk ("desc", cafDescription ("alac", 0, 1, 16)), cafChunk ("data", cafPcm16) }), Verdict::refused },
        HeaderCase { "cafChunkPastTheEnd", cafFile ({ cafChunk ("desc", cafDescription ("lpcm", 0, 1, 16)), cafChunk ("info", cafPcm16, 1000), cafChunk ("data", cafPcm16) }), Verdict::refused },
        HeaderCase { "cafWithoutDescription", cafFile ({ cafChunk ("data", cafPcm16) }), Verdict::refused }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (AudioHeaderCheckTest, AnAiffCountIsCutDownToTheFramesPresent)
{
    // The common chunk declares 1000 frames, while the sound chunk holds two 16-bit samples after
    // its 8 bytes of offset and block size.
    const auto bytes = FileBuilder ("FORM", "AIFF").chunk ("COMM", aiffCommon (1, 1000, 16, 44100.0)).chunk ("SSND", Bytes().be32 (0).be32 (0).be16 (1).be16 (2)).bytes();
    const auto result = check (bytes);

    ASSERT_EQ (result.verdict, Verdict::accepted);
    // The frame count follows the 2-byte channel count in the common chunk, hence the offset of 2.
    // It must read 2 here and no longer 1000.
    EXPECT_EQ (juce::ByteOrder::bigEndianInt (static_cast<const char*> (result.layout.formatBody.getData()) + 2), 2u);
}
