/*
 * Writes noise through FormatWriter and loads it again to prove that the integers survive. A
 * converter callback supplies left-justified integers for a requested channel and range, and a
 * layout describes the stream, so the same data can go to FLAC and WAV and be compared. An empty
 * string from write means success, and other text is the reason for the failure.
 */
#include "write/FormatWriter.h"

#include "TestFiles.h"

#include "base/FailureTexts.h"
#include "read/AudioLoading.h"
#include "tarvox/OutputFormat.h"

#include <cmath>

using namespace tarvox;

namespace
{
class FormatWriterTest : public TemporaryFolderTest
{
};

/** Rounds each sample to bits, left-justified as the framework's writers take integers. */
FormatWriter::Converter roundedTo (const juce::AudioBuffer<float>& buffer, int bits)
{
    // The buffer is captured by reference and must outlive the converter.
    return [&buffer, bits] (int channel, int start, int count, int* destination) {
        for (int i = 0; i < count; ++i)
        {
            const auto level = std::lround (buffer.getSample (channel, start + i) * std::ldexp (1.0, bits - 1));
            // At 16 bits 0.5 becomes 16384, shifted up by 16, while 1.0 would become 32768 and is
            // held at 32767. The cast to unsigned comes before the shift so that negative levels
            // move as plain bit patterns.
            destination[i] = static_cast<int> (static_cast<juce::uint32> (juce::jlimit (-(1L << (bits - 1)), (1L << (bits - 1)) - 1, level)) << (32 - bits));
        }
    };
}

FormatWriter::Layout layoutOf (const juce::AudioBuffer<float>& buffer, int bits, const OutputFormat& format)
{
    return { buffer.getNumChannels(), buffer.getNumSamples(), 44100.0, bits, format.qualityOptionIndex() };
}
} // namespace

TEST_F (FormatWriterTest, FlacDecodesBackToTheSameIntegersAsWav)
{
    // An odd frame count leaves a short last block for any even block size, so the end of the
    // stream is tested too.
    const auto buffer = makeNoise (3, 10007, 11);

    for (const auto bits : { 16, 24 })
    {
        SCOPED_TRACE (bits);
        // The source depth names no bit count of its own; the number of bits comes from the
        // layout.
        const OutputFormat flac { OutputFormat::Container::flac, OutputFormat::Depth::source };
        const OutputFormat wav;
        const auto flacFile = folder.getChildFile ("out.flac");
        const auto wavFile = folder.getChildFile ("out.wav");

        ASSERT_EQ (FormatWriter::write (*flac.createFormat(), layoutOf (buffer, bits, flac), roundedTo (buffer, bits), flacFile), "");
        ASSERT_EQ (FormatWriter::write (*wav.createFormat(), layoutOf (buffer, bits, wav), roundedTo (buffer, bits), wavFile), "");

        juce::String flacReason, wavReason;
        const auto fromFlac = loadAudioFile (flacFile, flacReason);
        const auto fromWav = loadAudioFile (wavFile, wavReason);
        ASSERT_EQ (flacReason, "");
        ASSERT_EQ (fromFlac.buffer.getNumChannels(), 3);
        ASSERT_EQ (fromFlac.buffer.getNumSamples(), 10007);
        EXPECT_EQ (fromFlac.bitDepth, bits);
        EXPECT_EQ (fromFlac.sampleRate, 44100.0);

        for (int c = 0; c < 3; ++c)
            for (int n = 0; n < 10007; ++n)
            {
                // Repeats the converter's rounding in the range of -1 to 1: the top is one step
                // below full scale, 1 - 1/32768 at 16 bits.
                const auto expected = juce::jlimit (-1.0, 1.0 - std::ldexp (1.0, 1 - bits), std::round (buffer.getSample (c, n) * std::ldexp (1.0, bits - 1)) * std::ldexp (1.0, 1 - bits));
                // Exact equality is fair because a float holds every 24-bit level without
                // rounding. The assertion stops at the first mismatch instead of reporting
                // thousands.
                ASSERT_EQ (fromFlac.buffer.getSample (c, n), static_cast<float> (expected)) << c << ", " << n;
                ASSERT_EQ (fromWav.buffer.getSample (c, n), fromFlac.buffer.getSample (c, n)) << c << ", " << n;
            }
    }
}

TEST_F (FormatWriterTest, ReplacesAnExistingFileAndFailsWithoutAFolder)
{
    const auto buffer = makeNoise (1, 100, 2);
    const OutputFormat flac { OutputFormat::Container::flac, OutputFormat::Depth::int16 };
    const auto file = folder.getChildFile ("out.flac");
    // The old content is no audio, so loading 100 frames afterwards proves that it was replaced
    // and not appended to.
    ASSERT_TRUE (file.replaceWithText ("not audio"));

    ASSERT_EQ (FormatWriter::write (*flac.createFormat(), layoutOf (buffer, 16, flac), roundedTo (buffer, 16), file), "");
    juce::String reason;
    EXPECT_EQ (loadAudioFile (file, reason).buffer.getNumSamples(), 100);
    // The output is the sole file left, so a write leaves no temporary file beside it.
    EXPECT_EQ (listFileNames (folder), juce::StringArray ("out.flac"));

    // The parent folder does not exist, and write reports that with the full path instead of
    // creating it.
    const auto nowhere = folder.getChildFile ("missing").getChildFile ("out.flac");
    EXPECT_EQ (FormatWriter::write (*flac.createFormat(), layoutOf (buffer, 16, flac), roundedTo (buffer, 16), nowhere),
               FailureTexts::couldNotCreateOutput (nowhere.getFullPathName()));
}
