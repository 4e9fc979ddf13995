/*
 * Writes buffers with WavWriter into a temporary folder, reads the files back through JUCE's WAV
 * reader or as raw bytes, and compares them with values worked out here or with another writer's
 * bytes. An empty string from the write means success, and failures are compared with
 * FailureTexts. The failure tests also check that whatever stood at the target is unchanged and
 * that no extra file is left beside it. FullDiskTest mounts a tiny disk to make writes run out of
 * space, and the parameterised suite compares writes on several thread counts with one made
 * without a ParallelFor.
 */
#include "TestFiles.h"

#include "base/BitDepth.h"
#include "base/FailureTexts.h"
#include "base/ParallelFor.h"
#include "write/WavWriter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>
#include <stop_token>
#include <sys/mount.h>

using namespace tarvox;

namespace
{
class WriteWavFileTest : public TemporaryFolderTest
{
};

std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
{
    // The reader takes over the released stream, and the final true deletes it if the data can't
    // be opened as WAV, so it is freed either way. The result is then null, which callers check
    // before reading.
    return std::unique_ptr<juce::AudioFormatReader> (juce::WavAudioFormat().createReaderFor (file.createInputStream().release(), true));
}
} // namespace

TEST_F (WriteWavFileTest, WritesTheStandardFormatForEachDepth)
{
    struct Case
    {
        int requested, bits;
        bool floatingPoint;
    };

    const auto buffer = makeNoise (3, 1234, 9);

    // The requested depth goes through BitDepth::standard first, which moves in-between depths up:
    // 12 is written as 16 bits and 20 as 24. Only 32 is expected as floating point.
    for (const auto& [requested, bits, floatingPoint] : { Case { 8, 8, false }, Case { 12, 16, false }, Case { 16, 16, false }, Case { 20, 24, false }, Case { 24, 24, false }, Case { 32, 32, true } })
    {
        const auto file = folder.getChildFile ("out" + juce::String (requested) + ".wav");
        ASSERT_EQ (WavWriter::write (buffer, { file, 22050.0, BitDepth::standard (requested), 1.0 }), "");

        const auto reader = openReader (file);
        ASSERT_NE (reader, nullptr) << requested;
        EXPECT_EQ (static_cast<int> (reader->bitsPerSample), bits) << requested;
        EXPECT_EQ (reader->usesFloatingPointData, floatingPoint) << requested;
        EXPECT_EQ (reader->numChannels, 3u);
        EXPECT_EQ (reader->sampleRate, 22050.0);
        EXPECT_EQ (reader->lengthInSamples, 1234);
    }
}

TEST_F (WriteWavFileTest, AGainGivesTheFrameworksFloatsAndTheNearestIntegerLevels)
{
    auto buffer = makeNoise (2, 100000, 4);
    // Full scale and its nearest neighbours, values beyond it, both zeros, a tiny value and exact
    // ties. At 16 bits and gain 1, 1.5 / 32768 lies halfway between levels 1 and 2 and goes to 2,
    // while 2.5 / 32768 goes down to 2, the even neighbour.
    const float edges[] = { 1.0f, -1.0f, 0.99999994f, -0.99999994f, 1.5f, -1.5f, 0.0f, -0.0f, 1.0e-30f, 0.5f, -0.5f, 1.5f / 32768.0f, 2.5f / 32768.0f, -1.5f / 32768.0f };
    // Edge i lands in frame i of channel i % 2, so the edges alternate between the channels and
    // noise stays beside each of them.
    for (int i = 0; i < static_cast<int> (std::size (edges)); ++i)
        buffer.setSample (i % 2, i, edges[i]);

    for (const auto gain : { 1.0f, 0.37f, 2.5f })
    {
        // A copy, so that the next gain starts from unscaled samples. WavWriter gets the unscaled
        // buffer and the gain, while the expectations come from this copy.
        auto scaled = buffer;
        scaled.applyGain (gain);

        // Floats are the framework writer's bytes.
        {
            SCOPED_TRACE ("32 bits, gain " + juce::String (gain));
            const auto file = folder.getChildFile ("out.wav");
            ASSERT_EQ (WavWriter::write (buffer, { file, 48000.0, 32, gain }), "");
            juce::MemoryBlock expected;
            {
                // The writer owns the stream, and this inner scope destroys both before the
                // comparison. The WAV header gets its final lengths, and the block its final size,
                // only when they are destroyed.
                std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (new juce::MemoryOutputStream (expected, false), 48000.0, 2, 32, {}, 0));
                ASSERT_NE (writer, nullptr);
                ASSERT_TRUE (writer->writeFromAudioSampleBuffer (scaled, 0, scaled.getNumSamples()));
            }
            juce::MemoryBlock written;
            ASSERT_TRUE (file.loadFileAsData (written));
            EXPECT_TRUE (written == expected);
        }

        // Integers are the nearest level of the depth, ties to even, clamped to the scale.
        for (const auto bits : { 8, 16, 24 })
        {
            SCOPED_TRACE (juce::String (bits) + " bits, gain " + juce::String (gain));
            const auto file = folder.getChildFile ("out.wav");
            ASSERT_EQ (WavWriter::write (buffer, { file, 48000.0, bits, gain }), "");
            const auto reader = openReader (file);
            ASSERT_NE (reader, nullptr);
            juce::AudioBuffer<float> written (2, buffer.getNumSamples());
            ASSERT_TRUE (reader->read (&written, 0, written.getNumSamples(), 0, true, true));

            // The number of levels on each side of zero: 32768 at 16 bits. A double holds a float
            // sample times this power of two exactly, so ties are still ties when they are
            // rounded.
            const auto scale = std::ldexp (1.0, bits - 1);
            int wrong = 0;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                {
                    const double product = scaled.getSample (c, i);
                    // The second clamp is needed because the positive side has one level less. At
                    // 16 bits 1.0 gives 32768, which is held to 32767, and 0.99999994 also rounds
                    // up to 32768 and is held; -1.0 keeps its -32768.
                    const auto level = std::clamp (std::nearbyint (std::clamp (product, -1.0, 1.0) * scale), -scale, scale - 1.0);
                    // The counter goes up on each mismatch, but only the first five are spelled
                    // out, so a broken conversion doesn't print up to 200000 messages. The total
                    // is checked after the loops.
                    if (written.getSample (c, i) != static_cast<float> (level / scale) && ++wrong <= 5)
                        ADD_FAILURE() << "channel " << c << " sample " << i << ": " << product << " became " << written.getSample (c, i) << ", not " << level / scale;
                }
            EXPECT_EQ (wrong, 0);
        }
    }
}

TEST_F (WriteWavFileTest, ReplacesAnExistingFileInsteadOfAppending)
{
    const auto file = folder.getChildFile ("out.wav");
    // The first file holds 5000 frames of 6 bytes, 30000 bytes of audio; the second needs only 20
    // bytes and a header. That is why a size under 200 shows that nothing of the first remains.
    ASSERT_EQ (WavWriter::write (makeNoise (2, 5000, 1), { file, 44100.0, 24, 1.0 }), "");
    ASSERT_EQ (WavWriter::write (makeNoise (1, 10, 2), { file, 44100.0, 16, 1.0 }), "");

    const auto reader = openReader (file);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->lengthInSamples, 10);
    EXPECT_LT (file.getSize(), 200) << "appended to the old file";
    EXPECT_EQ (listFileNames (folder), juce::StringArray ("out.wav"));
}

TEST_F (WriteWavFileTest, AMissingFolderIsNotCreated)
{
    const auto file = folder.getChildFile ("missing/out.wav");
    EXPECT_EQ (WavWriter::write (makeNoise (1, 10, 1), { file, 44100.0, 16, 1.0 }), FailureTexts::couldNotCreateOutput (file.getFullPathName()));
    EXPECT_FALSE (file.getParentDirectory().exists());
}

TEST_F (WriteWavFileTest, ATargetThatCannotBeReplacedKeepsItsPlace)
{
    // A folder with a file inside takes the target's name, and a file can't be renamed over it.
    // The listing at the end would also show a temporary file left behind.
    const auto directory = folder.getChildFile ("taken.wav");
    ASSERT_TRUE (directory.createDirectory().wasOk());
    ASSERT_TRUE (directory.getChildFile ("inside.txt").replaceWithText ("keep"));

    EXPECT_EQ (WavWriter::write (makeNoise (1, 10, 1), { directory, 44100.0, 16, 1.0 }), FailureTexts::couldNotCreateOutput (directory.getFullPathName()));
    EXPECT_EQ (directory.getChildFile ("inside.txt").loadFileAsString(), "keep");
    EXPECT_EQ (listFileNames (folder), juce::StringArray ("taken.wav"));
}

//==============================================================================
/** A tiny filesystem of its own, so that a write runs out of space. */
class FullDiskTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        disk = folder.getChildFile ("disk");
        ASSERT_TRUE (disk.createDirectory().wasOk());

        // Without the rights to mount, the test is skipped rather than failed. GTEST_SKIP returns
        // from SetUp at once, so mounted stays false.
        if (mount ("tarvox-test", disk.getFullPathName().toRawUTF8(), "tmpfs", 0, "size=64k") != 0)
            GTEST_SKIP() << "Mounting a small tmpfs was refused here (needs root): " << std::strerror (errno);

        mounted = true;
    }

    void TearDown() override
    {
        // TearDown runs after a skipped SetUp too, so it unmounts only what was mounted. The
        // unmount comes before the base's TearDown because the disk lies inside the temporary
        // folder, and a mount point can't be removed while it is in use.
        if (mounted)
            umount (disk.getFullPathName().toRawUTF8());

        TemporaryFolderTest::TearDown();
    }

    juce::File disk;
    bool mounted = false;
};

/** The thread counts a write is tried on: one takes the framework's own road. */
constexpr int threadCounts[] = { 1, 2, 3, 8 };

TEST_F (FullDiskTest, AFailedWriteKeepsThePreviousFileAndLeavesNothingElseOnAnyNumberOfThreads)
{
    const auto file = disk.getChildFile ("out.wav");
    // 100 mono frames of 16 bits take 200 bytes plus a header, so this write fits on the disk and
    // gives the failing ones something to preserve.
    ASSERT_EQ (WavWriter::write (makeNoise (1, 100, 1), { file, 44100.0, 16, 1.0 }), "");
    const auto before = file.loadFileAsString();

    // Each failed write has to leave the file as it was, so one copy of the contents serves as the
    // reference for each thread count.
    for (const auto numThreads : threadCounts)
    {
        SCOPED_TRACE (juce::String (numThreads) + " threads");
        ParallelFor threads (numThreads);

        // Half a megabyte does not fit on 64 KiB.
        EXPECT_EQ (WavWriter::write (makeNoise (2, 65536, 2), { file, 44100.0, 32, 1.0 }, {}, &threads), FailureTexts::failedToWrite (file.getFullPathName()));

        EXPECT_EQ (file.loadFileAsString(), before);
        EXPECT_EQ (listFileNames (disk), juce::StringArray ("out.wav"));
    }
}

// The same failure with neither a stop token nor a ParallelFor passed, so the default arguments
// are covered as well.
TEST_F (FullDiskTest, AFailedWriteKeepsThePreviousFileAndLeavesNothingElse)
{
    const auto file = disk.getChildFile ("out.wav");
    ASSERT_EQ (WavWriter::write (makeNoise (1, 100, 1), { file, 44100.0, 16, 1.0 }), "");
    const auto before = file.loadFileAsString();

    // Half a megabyte does not fit on 64 KiB.
    EXPECT_EQ (WavWriter::write (makeNoise (2, 65536, 2), { file, 44100.0, 32, 1.0 }), FailureTexts::failedToWrite (file.getFullPathName()));

    EXPECT_EQ (file.loadFileAsString(), before);
    EXPECT_EQ (listFileNames (disk), juce::StringArray ("out.wav"));
}

TEST_F (WriteWavFileTest, EveryValueTimesAnyGainConvertsToSomethingDefined)
{
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    constexpr auto largest = std::numeric_limits<float>::max();
    // The gain of 1e30 pushes the largest float past the float range, and 0.5 far beyond full
    // scale. The smallest denormal becomes about 1.4e-15, which still rounds to level 0 at each
    // integer depth but must survive as a float.
    const std::vector<float> samples { std::numeric_limits<float>::quiet_NaN(), infinity, -infinity, largest, -largest, std::numeric_limits<float>::denorm_min(), 0.5f };
    constexpr float gain = 1.0e30f;

    // Integers clip at full scale, NaN at the bottom; floats stop at the largest float.
    const std::vector<float> clipped { -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 0.0f, 1.0f };
    // In float the infinities and the overflowing products are expected at the largest finite
    // float, and NaN at its negative. The last two products fit in a float and must come through
    // unclipped.
    const std::vector<float> bounded { -largest, largest, -largest, largest, -largest, std::numeric_limits<float>::denorm_min() * gain, 0.5f * gain };

    for (const auto bits : { 8, 16, 24, 32 })
    {
        SCOPED_TRACE (juce::String (bits) + " bits");
        const auto file = folder.getChildFile ("out.wav");
        ASSERT_EQ (WavWriter::write (makeBuffer (1, samples), { file, 44100.0, bits, gain }), "");

        const auto reader = openReader (file);
        ASSERT_NE (reader, nullptr);
        juce::AudioBuffer<float> written (1, static_cast<int> (samples.size()));
        ASSERT_TRUE (reader->read (&written, 0, written.getNumSamples(), 0, true, false));

        for (int i = 0; i < written.getNumSamples(); ++i)
        {
            const auto expected = bits == 32 ? bounded[static_cast<size_t> (i)] : clipped[static_cast<size_t> (i)];
            // The top integer level is one step short of 1.0, so one step is allowed: at 16 bits
            // 32767 / 32768 is read back where 1.0 is expected, a difference of 1 / 32768. Floats
            // must match exactly.
            EXPECT_NEAR (written.getSample (0, i), expected, bits == 32 ? 0.0f : std::ldexp (1.0f, 1 - bits)) << "sample " << i;
        }
    }
}

TEST_F (WriteWavFileTest, AStopRequestedFailsTheWriteAndLeavesThePreviousFileOnAnyNumberOfThreads)
{
    const auto file = folder.getChildFile ("out.wav");
    // Plain text is enough for the earlier file, as only its contents are compared and it is never
    // opened as WAV.
    ASSERT_TRUE (file.replaceWithText ("the previous take"));
    std::stop_source stop;
    // The stop is requested before the first write, so each write starts with a token that already
    // says stop and the result doesn't depend on timing. The source is never reset, so one serves
    // the whole loop.
    stop.request_stop();

    for (const auto numThreads : threadCounts)
    {
        SCOPED_TRACE (juce::String (numThreads) + " threads");
        ParallelFor threads (numThreads);
        EXPECT_EQ (WavWriter::write (makeNoise (2, 300000, 3), { file, 44100.0, 24, 1.0 }, stop.get_token(), &threads), FailureTexts::failedToWrite (file.getFullPathName()));
        EXPECT_EQ (file.loadFileAsString(), "the previous take");
        EXPECT_EQ (listFileNames (folder), juce::StringArray ("out.wav"));
    }
}

//==============================================================================
/** A result's shape; odd data (odd channels × odd frames × 8 or 24 bits) takes a pad byte. */
struct Shape
{
    int bits, channels, frames;
    double sampleRate;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in Shape's namespace.
// Without it a failing parameter would be printed as raw bytes.
void PrintTo (const Shape& shape, std::ostream* out)
{
    *out << shape.bits << " bits, " << shape.channels << " channels, " << shape.frames << " frames at " << shape.sampleRate << " Hz";
}

class ThreadedWavWriteTest : public TemporaryFolderTest
    , public ::testing::WithParamInterface<Shape>
{
};

/** Noise strewn with the values conversion has to bound: beyond full scale, NaN, infinities and
    magnitudes beyond any float.
*/
juce::AudioBuffer<float> makeTroubledNoise (int numChannels, int numSamples)
{
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    constexpr auto largest = std::numeric_limits<float>::max();
    const float troubles[] = { std::numeric_limits<float>::quiet_NaN(), infinity, -infinity, largest, -largest, 1.0f, -1.0f, 1.5f, -3.0f, -0.0f, 1.0e30f };

    auto buffer = makeNoise (numChannels, numSamples, numSamples + numChannels);

    // Each channel starts one frame later than the one before, so the same trouble doesn't fall on
    // one frame in all channels. In channel 1 NaN goes to frame 1, infinity to frame 998 and
    // -infinity to frame 1995; after eleven the list starts over. A single mono frame is just NaN.
    for (int c = 0; c < numChannels; ++c)
        for (int i = c; i < numSamples; i += 997)
            buffer.setSample (c, i, troubles[static_cast<size_t> (i / 997) % std::size (troubles)]);

    return buffer;
}

TEST_P (ThreadedWavWriteTest, GivesTheBytesOfTheFrameworksWriterOnAnyNumberOfThreads)
{
    const auto [bits, channels, frames, sampleRate] = GetParam();
    const auto buffer = makeTroubledNoise (channels, frames);
    // Sends the planted 1.0 to 1.2, so a sample that was just at full scale has to be clipped at
    // the integer depths too. At 32 bits it takes the largest float out of range.
    constexpr double clippingGain = 1.2;

    const auto serialFile = folder.getChildFile ("serial.wav");
    // The reference comes from a call without a ParallelFor. Samples, format and gain are the same
    // below, so a difference can only come from the way the work is run.
    ASSERT_EQ (WavWriter::write (buffer, { serialFile, sampleRate, bits, clippingGain }), "");
    juce::MemoryBlock expected;
    ASSERT_TRUE (serialFile.loadFileAsData (expected));

    for (const auto numThreads : threadCounts)
    {
        SCOPED_TRACE (juce::String (numThreads) + " threads");
        ParallelFor threads (numThreads);
        const auto file = folder.getChildFile ("threaded.wav");
        ASSERT_EQ (WavWriter::write (buffer, { file, sampleRate, bits, clippingGain }, {}, &threads), "");

        juce::MemoryBlock written;
        ASSERT_TRUE (file.loadFileAsData (written));
        // Checked first because the block comparison yields just true or false, while this reports
        // both sizes, such as when a pad byte is missing.
        ASSERT_EQ (written.getSize(), expected.getSize());
        EXPECT_TRUE (written == expected);
    }
}

std::vector<Shape> threadedShapes()
{
    std::vector<Shape> shapes;

    // Long enough for several pieces on every thread count, an even and an odd number of
    // frames; a rate with a fraction, which the header truncates.
    for (const auto bits : { 8, 16, 24, 32 })
        for (const auto channels : { 1, 2, 3, 8 })
            for (const auto odd : { 0, 1 })
            {
                // Three pieces' worth of bytes divided by the bytes per frame, then made even by
                // the integer division: 24 bits on 3 channels is 9 bytes per frame, and a quotient
                // of 101 would become 100. Adding odd then gives the odd length.
                const auto even = static_cast<int> (3 * WavWriter::minBytesPerPiece / (bits / 8 * channels)) / 2 * 2;
                const auto frames = even + odd;
                shapes.push_back ({ bits, channels, frames, odd == 0 ? 48000.0 : 22050.5 });
            }

    // Shorter than a piece, and a single frame.
    shapes.push_back ({ 24, 3, 1001, 44100.0 });
    // One byte of audio, which is odd, as are the 9009 bytes of the shape before it (1001 frames
    // of 9 bytes), so both need the pad byte.
    shapes.push_back ({ 8, 1, 1, 8000.0 });
    return shapes;
}

INSTANTIATE_TEST_SUITE_P (Shapes, ThreadedWavWriteTest, ::testing::ValuesIn (threadedShapes()), [] (const auto& testInfo) {
    const auto& shape = testInfo.param;
    // GoogleTest wants unique names made of letters and digits, so the sample rate with its
    // decimal point stays out. The frame count still tells the even and the odd shape of one
    // format apart.
    return std::to_string (shape.bits) + "Bits" + std::to_string (shape.channels) + "Channels" + std::to_string (shape.frames) + "Frames";
});
