/*
 * Feeds byte sequences built in memory to checkAudioHeader and pins down which of three verdicts
 * each one gets. The FileBuilder chains assemble small WAV and AIFF files chunk by chunk, some
 * with a declared size larger than the bytes that follow, and check wraps each in a stream. The
 * table covers the verdict and frame count, while the last test looks inside the returned format
 * chunk.
 */
#include "read/header/AudioHeader.h"
#include "FileBuilder.h"

#include <gtest/gtest.h>

using namespace tarvox;

namespace
{
using Verdict = AudioHeaderCheck::Verdict;

// Four 16-bit samples, 8 bytes in all, which the mono format below turns into 4 frames of 2 bytes
// each.
const std::vector<juce::uint8> pcm16 = Bytes().u16 (0x4000).u16 (0xc000).u16 (0x2000).u16 (0);
const std::vector<juce::uint8> mono16 = wavFormat (1, 1, 44100, 88200, 2, 16);

struct HeaderCase
{
    // GoogleTest takes this as the test's name, so it must be unique in the table and hold just
    // letters, digits or underscores.
    const char* name;
    std::vector<juce::uint8> bytes;
    Verdict verdict;
    juce::int64 numFrames = 0;
};

AudioHeaderCheck check (const std::vector<juce::uint8>& bytes)
{
    // The false makes the stream read straight from bytes without a copy, so bytes has to outlive
    // it, as it does here.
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
    // A refused or unrecognised header has no frame count to compare, so those cases leave
    // numFrames at its default.
    if (c.verdict == Verdict::accepted)
    {
        EXPECT_EQ (result.layout.numFrames, c.numFrames);
    }
}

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
        HeaderCase { "aiffWithoutSound", FileBuilder ("FORM", "AIFF").chunk ("COMM", aiffCommon (1, 2, 16, 44100.0)).bytes(), Verdict::refused }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (AudioHeaderCheckTest, AnAiffCountIsCutDownToTheFramesPresent)
{
    const auto bytes = FileBuilder ("FORM", "AIFF").chunk ("COMM", aiffCommon (1, 1000, 16, 44100.0)).chunk ("SSND", Bytes().be32 (0).be32 (0).be16 (1).be16 (2)).bytes();
    const auto result = check (bytes);

    ASSERT_EQ (result.verdict, Verdict::accepted);
    // A COMM body starts with a 2-byte channel count, so the big-endian frame count sits at offset
    // 2. The header claims 1000 frames, but after the 8 bytes of offset and block size SSND holds
    // 4 bytes, which is 2 mono 16-bit frames, and the returned body must say so.
    EXPECT_EQ (juce::ByteOrder::bigEndianInt (static_cast<const char*> (result.layout.formatBody.getData()) + 2), 2u);
}
