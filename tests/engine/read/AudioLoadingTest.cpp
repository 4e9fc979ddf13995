/*
 * Writes audio files of many formats, depths and kinds of damage, loads them back and compares
 * samples, rate, depth and failure text. The first half calls loadAudioFile on files built by the
 * JUCE writers or byte by byte, where the expected samples follow from the bytes. The second half
 * makes files long enough to be decoded in several pieces and checks that any of the tried thread
 * counts gives the same bits, or the same error, as loading without a pool. Tables of encodings
 * feed the parameterised tests, so a new format is mostly a new row.
 */
#include "read/AudioLoading.h"
#include "FileBuilder.h"
#include "TestFiles.h"
#include "base/FailureTexts.h"
#include "base/ParallelFor.h"
#include "read/DecodePieces.h"

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <tuple>

#include <unistd.h>

#include <juce_audio_formats/juce_audio_formats.h>

using namespace tarvox;

namespace
{
class LoadAudioFileTest : public TemporaryFolderTest
{
};

/** Little-endian bytes of a left-justified sample: value in the top bits of the container. */
void appendLeftJustified (std::vector<juce::uint8>& data, int value, int bits, int containerBytes)
{
    // For 12 bits in 2 bytes the shift is 4: -2048 becomes 0xffff8000, of which the loop stores
    // the low two bytes, 0x00 and 0x80. The sign bits above the container are dropped that way.
    const auto word = static_cast<juce::uint32> (value) << (8 * containerBytes - bits);

    for (int b = 0; b < containerBytes; ++b)
        data.push_back (static_cast<juce::uint8> (word >> (8 * b)));
}
} // namespace

TEST_F (LoadAudioFileTest, FrameworkDepthsKeepTheirDepthAndSamples)
{
    // Depth and allowed error: two steps of 1/128 at 8 bits, two steps of 1/32768 at 16, about
    // eight steps at 24. At 32 bits the samples must come back exactly.
    const std::vector<std::pair<int, float>> table { { 8, 1.0f / 64 }, { 16, 1.0f / 16384 }, { 24, 1.0e-6f }, { 32, 0.0f } };
    const auto original = makeNoise (2, 300, 7);

    for (const auto& [bits, tolerance] : table)
    {
        const auto file = folder.getChildFile (juce::String (bits) + ".wav");
        writeWav (file, original, 48000.0, bits);
        juce::String error;
        const auto loaded = loadAudioFile (file, error);

        EXPECT_TRUE (error.isEmpty()) << error;
        EXPECT_EQ (loaded.bitDepth, bits);
        EXPECT_EQ (loaded.sampleRate, 48000.0);
        ASSERT_EQ (loaded.buffer.getNumChannels(), 2);
        ASSERT_EQ (loaded.buffer.getNumSamples(), 300);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 300; ++i)
                ASSERT_NEAR (loaded.buffer.getSample (c, i), original.getSample (c, i), tolerance) << bits << " bits";
    }
}

TEST_F (LoadAudioFileTest, ThirtyTwoBitIntegerFilesReadAsThirtyTwo)
{
    std::vector<juce::uint8> data;
    // Full scale is 2^31, so 2^30 reads as 0.5 and -2^29 as -0.25.
    appendLeftJustified (data, 1 << 30, 32, 4);
    appendLeftJustified (data, -(1 << 29), 32, 4);
    const auto file = folder.getChildFile ("int32.wav");
    writeRawWav (file, 1, 32, 4, data);
    juce::String error;
    const auto loaded = loadAudioFile (file, error);

    EXPECT_EQ (loaded.bitDepth, 32);
    ASSERT_EQ (loaded.buffer.getNumSamples(), 2);
    EXPECT_NEAR (loaded.buffer.getSample (0, 0), 0.5f, 1.0e-6f);
    EXPECT_NEAR (loaded.buffer.getSample (0, 1), -0.25f, 1.0e-6f);
}

TEST_F (LoadAudioFileTest, TwelveAndTwentyBitFilesDecodeFromTheirContainers)
{
    struct Case
    {
        int bits, containerBytes, expectedDepth;
    };

    // The reported depth is that of the container, not of the samples: 12 bits in 2 bytes count as
    // 16, and 20 bits in 3 bytes as 24.
    for (const auto& [bits, containerBytes, expectedDepth] : { Case { 12, 2, 16 }, Case { 20, 3, 24 } })
    {
        const auto full = 1 << (bits - 1);
        // For 12 bits full is 2048, so these are 0.5, -1, the largest positive value 2047/2048,
        // and silence. The right channel adds 1 and -1, the smallest steps, which would vanish if
        // low bits were lost.
        const std::vector<int> left { full / 2, -full, full - 1, 0 };
        const std::vector<int> right { -full / 4, full / 8, 1, -1 };
        std::vector<juce::uint8> data;

        for (size_t i = 0; i < left.size(); ++i)
        {
            appendLeftJustified (data, left[i], bits, containerBytes);
            appendLeftJustified (data, right[i], bits, containerBytes);
        }

        const auto file = folder.getChildFile (juce::String (bits) + "bit.wav");
        // One frame holds both channels, so the block align is twice the container: 4 bytes for
        // 12-bit samples and 6 for 20-bit ones.
        writeRawWav (file, 2, bits, 2 * containerBytes, data, 0, 32000.0);
        juce::String error;
        const auto loaded = loadAudioFile (file, error);

        EXPECT_TRUE (error.isEmpty()) << error;
        EXPECT_EQ (loaded.bitDepth, expectedDepth);
        EXPECT_EQ (loaded.sampleRate, 32000.0);
        ASSERT_EQ (loaded.buffer.getNumChannels(), 2);
        ASSERT_EQ (loaded.buffer.getNumSamples(), 4) << bits << " bits";

        for (int i = 0; i < 4; ++i)
        {
            EXPECT_FLOAT_EQ (loaded.buffer.getSample (0, i), static_cast<float> (left[static_cast<size_t> (i)]) / static_cast<float> (full));
            EXPECT_FLOAT_EQ (loaded.buffer.getSample (1, i), static_cast<float> (right[static_cast<size_t> (i)]) / static_cast<float> (full));
        }
    }
}

TEST_F (LoadAudioFileTest, UnreadableFilesSayCouldNotOpen)
{
    const auto missing = folder.getChildFile ("missing.wav");
    const auto unknown = folder.getChildFile ("sound.xyz");
    const auto garbage = folder.getChildFile ("garbage.wav");
    const auto noChannels = folder.getChildFile ("nochannels.wav");
    // The content is a valid WAV; the extension alone makes this one unreadable.
    writeWav (unknown, makeNoise (1, 10, 1));
    ASSERT_TRUE (garbage.replaceWithText ("this is not a RIFF file at all, only text"));
    // A well-formed header with no channels and a block align of 0, a value that a frame count
    // must not be divided by.
    writeRawWav (noChannels, 0, 16, 0, { 1, 2, 3, 4 });

    for (const auto& file : { missing, unknown, garbage, noChannels })
    {
        juce::String error;
        const auto loaded = loadAudioFile (file, error);

        // A failed load names the file by its full path and gives back an empty buffer with a rate
        // of 0 and a depth of 16, whatever the cause was.
        EXPECT_EQ (error, FailureTexts::couldNotOpen (file.getFullPathName()));
        EXPECT_EQ (loaded.buffer.getNumSamples(), 0);
        EXPECT_EQ (loaded.buffer.getNumChannels(), 0);
        EXPECT_EQ (loaded.sampleRate, 0.0);
        EXPECT_EQ (loaded.bitDepth, 16);
    }
}

TEST_F (LoadAudioFileTest, EmptyFilesLoadNoSamplesAndNoMessage)
{
    const auto noFrames = folder.getChildFile ("empty.wav");
    // Two channels without a frame. An empty result alone does not mean failure; the error text
    // tells the two apart.
    writeWav (noFrames, juce::AudioBuffer<float> (2, 0));
    juce::String error;

    EXPECT_EQ (loadAudioFile (noFrames, error).buffer.getNumSamples(), 0);
    EXPECT_TRUE (error.isEmpty());
}

TEST_F (LoadAudioFileTest, MultichannelFilesKeepTheirChannelOrder)
{
    // Channel c alternates between plus and minus (c + 1) / 10, so each channel has its own level
    // and a swapped pair would be seen. Stored at 32 bits, the values can be compared exactly.
    juce::AudioBuffer<float> original (6, 4);
    for (int c = 0; c < 6; ++c)
        for (int i = 0; i < 4; ++i)
            original.setSample (c, i, 0.1f * static_cast<float> (c + 1) * (i % 2 == 0 ? 1.0f : -1.0f));

    const auto file = folder.getChildFile ("surround.wav");
    writeWav (file, original, 44100.0, 32);
    juce::String error;
    const auto loaded = loadAudioFile (file, error);

    ASSERT_EQ (loaded.buffer.getNumChannels(), 6);
    for (int c = 0; c < 6; ++c)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (loaded.buffer.getSample (c, i), original.getSample (c, i)) << "channel " << c;
}

TEST_F (LoadAudioFileTest, FilesLongerThanTheLimitAreTooLong)
{
    const auto file = folder.getChildFile ("long.wav");
    // 128 is silence in unsigned 8-bit WAV. At one byte per frame this makes 2000 frames, twice
    // the limit passed below.
    writeRawWav (file, 1, 8, 1, std::vector<juce::uint8> (2000, 128));
    juce::String error;
    const auto loaded = loadAudioFile (file, error, 1000);

    EXPECT_EQ (error, FailureTexts::tooLongToConvolve (file.getFullPathName()));
    EXPECT_EQ (loaded.buffer.getNumSamples(), 0);

    // Four gigabytes of 8-bit frames, sparse on disk: more than an AudioBuffer can hold.
    const auto huge = folder.getChildFile ("huge.wav");
    writeRawWav (huge, 1, 8, 1, { 128, 128 }, 0xfffff000u);
    // Growing the file to 44 header bytes plus the claimed size makes the claim true without
    // writing the data. Otherwise the loader would settle for the two bytes present, as it does
    // for a recording cut short. The 4294963200 frames exceed the 2147483647 an int can count.
    ASSERT_EQ (truncate (huge.getFullPathName().toRawUTF8(), 44 + 0xfffff000ll), 0);
    juce::String unlimited;
    loadAudioFile (huge, unlimited);
    EXPECT_EQ (unlimited, FailureTexts::tooLongToConvolve (huge.getFullPathName()));
}

TEST_F (LoadAudioFileTest, AHeaderClaimingMoreThanTheFileHoldsLoadsWhatIsThere)
{
    // A recording cut short: its header was never updated.
    const auto file = folder.getChildFile ("cut.wav");
    // Unsigned bytes centred on 128: 192 is 64/128 = 0.5 and 64 is -64/128 = -0.5. The claimed
    // size is close to 4 GiB, yet the two samples present must load without an error.
    writeRawWav (file, 1, 8, 1, { 192, 64 }, 0xfffffff0u);
    juce::String error;
    const auto loaded = loadAudioFile (file, error);

    EXPECT_TRUE (error.isEmpty()) << error;
    ASSERT_EQ (loaded.buffer.getNumSamples(), 2);
    EXPECT_FLOAT_EQ (loaded.buffer.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (loaded.buffer.getSample (0, 1), -0.5f);
}

TEST_F (LoadAudioFileTest, EveryFormatOfTheBasicSetLoadsItsSamples)
{
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<juce::AudioFormat>()> format;
        int bits, channels;
        float tolerance;
    };
    // The name's extension has to match the format that writes the file. Vorbis is lossy, hence
    // its wide tolerance of 0.1; the others may differ by a few steps of their depth at most.
    const std::vector<Case> cases {
        { "mono.aiff", [] { return std::make_unique<juce::AiffAudioFormat>(); }, 16, 1, 1.0f / 16384 },
        { "stereo.aif", [] { return std::make_unique<juce::AiffAudioFormat>(); }, 24, 2, 1.0e-6f },
        { "stereo.flac", [] { return std::make_unique<juce::FlacAudioFormat>(); }, 16, 2, 1.0f / 16384 },
        { "eight.flac", [] { return std::make_unique<juce::FlacAudioFormat>(); }, 24, 8, 1.0e-6f },
        { "stereo.ogg", [] { return std::make_unique<juce::OggVorbisAudioFormat>(); }, 16, 2, 0.1f },
        { "many.wav", [] { return std::make_unique<juce::WavAudioFormat>(); }, 24, 32, 1.0e-6f },
    };

    for (const auto& c : cases)
    {
        auto original = makeNoise (c.channels, 4000, 3);
        original.applyGain (0.5f);
        const auto file = folder.getChildFile (c.name);
        {
            // The inner scope destroys the writer, and with it the stream, before the file is
            // loaded, so that the header and the last samples have reached the disk.
            const auto format = c.format();
            auto stream = file.createOutputStream();
            ASSERT_NE (stream, nullptr);
            // Asks for the last quality the format lists, or index 0 when it lists none.
            std::unique_ptr<juce::AudioFormatWriter> writer (
                format->createWriterFor (stream.get(), 44100.0, static_cast<unsigned> (c.channels), c.bits, {}, format->getQualityOptions().isEmpty() ? 0 : format->getQualityOptions().size() - 1));
            ASSERT_NE (writer, nullptr) << c.name;
            // The writer owns the stream once it exists. Letting go only after the check for null
            // leaves the stream with its unique_ptr when no writer could be made.
            stream.release();
            ASSERT_TRUE (writer->writeFromAudioSampleBuffer (original, 0, original.getNumSamples()));
        }

        juce::String error;
        const auto loaded = loadAudioFile (file, error);
        EXPECT_TRUE (error.isEmpty()) << c.name << ": " << error;
        ASSERT_EQ (loaded.buffer.getNumChannels(), c.channels) << c.name;
        // A lossy codec may hand back some frames more than it was given, so extra ones are
        // accepted and the first 4000 compared.
        ASSERT_GE (loaded.buffer.getNumSamples(), 4000) << c.name;
        EXPECT_EQ (loaded.sampleRate, 44100.0);

        double worst = 0.0;
        for (int ch = 0; ch < c.channels; ++ch)
            for (int i = 0; i < 4000; ++i)
                worst = std::max (worst, std::abs (static_cast<double> (loaded.buffer.getSample (ch, i)) - original.getSample (ch, i)));
        EXPECT_LE (worst, c.tolerance) << c.name;
    }
}

TEST_F (LoadAudioFileTest, ExtensibleRf64AndPaddedChunksLoadAsBefore)
{
    const std::vector<juce::uint8> frames { 0, 0, 0, 0, 0, 0x40, 0, 0, 0xc0 }; // 24-bit 0, 0.5 and -0.5
    // The tag 0xfffe moves the real format into an extension of 22 bytes: valid bits, channel
    // mask, then a GUID whose first two bytes hold the tag, here 1 for integer samples.
    const auto extensible = Bytes().raw (wavFormat (0xfffe, 1, 48000, 144000, 3, 24)).u16 (22).u16 (24).u32 (4).u16 (1).raw ({ 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 });
    const auto plain = wavFormat (1, 1, 48000, 144000, 3, 24);

    // The three samples take 9 bytes. In the RF64 file the data chunk's own size is the
    // placeholder 0xffffffff and the true 9 stands in the ds64 chunk. In the padded file, chunks
    // of 3 and 5 bytes come before the data, so a reader that ignored the pad byte would miss the
    // chunks behind them.
    const std::vector<std::pair<const char*, FileBuilder>> cases {
        { "extensible.wav", FileBuilder ("RIFF", "WAVE").chunk ("fmt ", extensible).chunk ("data", frames) },
        { "rf64.wav", FileBuilder ("RF64", "WAVE").chunk ("ds64", Bytes().u64 (0).u64 (9).u64 (3).u32 (0)).chunk ("fmt ", plain).chunk ("data", frames, 0xffffffff) },
        { "padded.wav", FileBuilder ("RIFF", "WAVE").chunk ("fmt ", plain).chunk ("note", Bytes().text ("odd")).chunk ("LIST", Bytes().text ("INFOa")).chunk ("data", frames) },
    };

    for (const auto& [name, builder] : cases)
    {
        const auto file = folder.getChildFile (name);
        builder.writeTo (file);
        juce::String error;
        const auto loaded = loadAudioFile (file, error);
        EXPECT_TRUE (error.isEmpty()) << name << ": " << error;
        EXPECT_EQ (loaded.bitDepth, 24) << name;
        ASSERT_EQ (loaded.buffer.getNumSamples(), 3) << name;
        EXPECT_FLOAT_EQ (loaded.buffer.getSample (0, 0), 0.0f) << name;
        EXPECT_NEAR (loaded.buffer.getSample (0, 1), 0.5f, 1.0e-6f) << name;
        EXPECT_NEAR (loaded.buffer.getSample (0, 2), -0.5f, 1.0e-6f) << name;
    }
}

namespace
{
// One mono file at 44100 Hz with the depth and samples it must load as. The name is the file's
// name too, so its extension matters.
struct EncodingCase
{
    const char* name;
    FileBuilder file;
    int bitDepth;
    std::vector<float> samples;
};

/** An extensible format chunk whose sub-format GUID names tag. */
std::vector<juce::uint8> extensibleFormat (unsigned tag, juce::uint32 bytesPerSecond, unsigned blockAlign, unsigned bits)
{
    return Bytes().raw (wavFormat (0xfffe, 1, 44100, bytesPerSecond, blockAlign, bits)).u16 (22).u16 (bits).u32 (4).u16 (tag).raw ({ 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71 });
}

FileBuilder monoWav (const std::vector<juce::uint8>& format, const std::vector<juce::uint8>& data)
{
    return FileBuilder ("RIFF", "WAVE").chunk ("fmt ", format).chunk ("data", data);
}

// RIFX is RIFF with big-endian numbers, so the format fields are written high byte first, and
// callers pass their samples in that order as well.
FileBuilder monoRifx (unsigned tag, unsigned blockAlign, unsigned bits, const std::vector<juce::uint8>& data)
{
    const auto format = Bytes().be16 (tag).be16 (1).be32 (44100).be32 (44100 * blockAlign).be16 (blockAlign).be16 (bits);
    return FileBuilder ("RIFX", "WAVE").chunk ("fmt ", format).chunk ("data", data);
}

constexpr float muLawPeak = 32124.0f / 32768.0f; // G.711's largest µ-law magnitude
constexpr float aLawPeak = 32256.0f / 32768.0f; // and A-law's; its smallest is 8

// The depth column is that of the decoded values, not of the stored bytes: companded 8-bit samples
// count as 16, and 64-bit floats as 32 because the buffer holds floats. In the 24-in-4 row full
// scale is 2^31, so 0x40000000 is 0.5 and 0xe0000000 is -0.25.
const std::vector<EncodingCase> encodings {
    { "rifx-16.wav", monoRifx (1, 2, 16, Bytes().be16 (0).be16 (0x4000).be16 (0xc000)), 16, { 0.0f, 0.5f, -0.5f } },
    { "rifx-float.wav", monoRifx (3, 4, 32, Bytes().bef32 (0.0f).bef32 (0.5f).bef32 (-0.25f)), 32, { 0.0f, 0.5f, -0.25f } },
    { "float64.wav", monoWav (wavFormat (3, 1, 44100, 352800, 8, 64), Bytes().f64 (0.0).f64 (0.5).f64 (-0.25)), 32, { 0.0f, 0.5f, -0.25f } },
    { "float64-extensible.wav", monoWav (extensibleFormat (3, 352800, 8, 64), Bytes().f64 (0.0).f64 (0.5).f64 (-0.25)), 32, { 0.0f, 0.5f, -0.25f } },
    { "mu-law.wav", monoWav (wavFormat (7, 1, 44100, 44100, 1, 8), { 0xff, 0x80, 0x00 }), 16, { 0.0f, muLawPeak, -muLawPeak } },
    { "a-law.wav", monoWav (wavFormat (6, 1, 44100, 44100, 1, 8), { 0xd5, 0xaa, 0x2a }), 16, { 8.0f / 32768.0f, aLawPeak, -aLawPeak } },
    { "mu-law-extensible.wav", monoWav (extensibleFormat (7, 44100, 1, 8), { 0xff, 0x80, 0x00 }), 16, { 0.0f, muLawPeak, -muLawPeak } },
    // A block align that disagrees with the channels and depth, while the byte rate agrees.
    { "block-align-wrong.wav", monoWav (wavFormat (1, 1, 44100, 88200, 4, 16), Bytes().u16 (0).u16 (0x4000).u16 (0xc000)), 16, { 0.0f, 0.5f, -0.5f } },
    // 24 bits in 4-byte containers under the plain tag: decoded by the container's width.
    { "24-in-4.wav", monoWav (wavFormat (1, 1, 44100, 176400, 4, 24), Bytes().u32 (0).u32 (0x40000000).u32 (0xe0000000)), 24, { 0.0f, 0.5f, -0.25f } },
    // Writers that leave out the pad byte after an odd-sized chunk.
    { "no-pad.aiff", FileBuilder ("FORM", "AIFF").chunk ("COMM", aiffCommon (1, 3, 16, 44100.0)).chunk ("NAME", Bytes().text ("odd")).chunk ("SSND", Bytes().be32 (0).be32 (0).be16 (0).be16 (0x4000).be16 (0xc000)).withoutPadBytes(), 16, { 0.0f, 0.5f, -0.5f } },
    { "no-pad.wav", FileBuilder ("RIFF", "WAVE").chunk ("fmt ", wavFormat (1, 1, 44100, 88200, 2, 16)).chunk ("note", Bytes().text ("odd")).chunk ("data", Bytes().u16 (0).u16 (0x4000).u16 (0xc000)).withoutPadBytes(), 16, { 0.0f, 0.5f, -0.5f } },
};

class EncodingTest : public TemporaryFolderTest
    , public ::testing::WithParamInterface<EncodingCase>
{
};
} // namespace

TEST_P (EncodingTest, ReadsItsSamplesAtTheDepthOfTheirDecodedPrecision)
{
    const auto& c = GetParam();
    const auto file = folder.getChildFile (c.name);
    c.file.writeTo (file);
    juce::String error;
    const auto loaded = loadAudioFile (file, error);

    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (loaded.bitDepth, c.bitDepth);
    EXPECT_EQ (loaded.sampleRate, 44100.0);
    ASSERT_EQ (loaded.buffer.getNumChannels(), 1);
    ASSERT_EQ (loaded.buffer.getNumSamples(), static_cast<int> (c.samples.size()));

    for (int i = 0; i < loaded.buffer.getNumSamples(); ++i)
        EXPECT_FLOAT_EQ (loaded.buffer.getSample (0, i), c.samples[static_cast<size_t> (i)]) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (Encodings, EncodingTest, ::testing::ValuesIn (encodings), [] (const auto& testCase) {
    // GoogleTest takes only letters, digits and underscores in test names, so mu-law.wav becomes
    // mulawwav. Two rows must not end up equal once the other characters are gone.
    return juce::String (testCase.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789").toStdString();
});

TEST_F (LoadAudioFileTest, IntegerPcmOfOneToSevenBitsReadsAsEight)
{
    for (int bits = 1; bits <= 7; ++bits)
    {
        // Unsigned bytes, the sample in the top bits, as 8-bit WAV stores them.
        const auto full = 1 << (bits - 1);
        // For 3 bits full is 4 and the values are 0, -4 and 3. Multiplied by 2^5 and moved up by
        // 128 they are stored as 128, 0 and 224, and 224 reads back as 96/128 = 3/4. With 1 bit
        // the largest value is 0, the same as silence.
        const std::vector<int> values { 0, -full, full - 1 };
        std::vector<juce::uint8> data;
        for (const auto v : values)
            data.push_back (static_cast<juce::uint8> (128 + v * (1 << (8 - bits))));

        const auto file = folder.getChildFile (juce::String (bits) + "bit.wav");
        writeRawWav (file, 1, bits, 1, data);
        juce::String error;
        const auto loaded = loadAudioFile (file, error);

        EXPECT_TRUE (error.isEmpty()) << bits << " bits: " << error;
        EXPECT_EQ (loaded.bitDepth, 8) << bits << " bits";
        ASSERT_EQ (loaded.buffer.getNumSamples(), 3) << bits << " bits";
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ (loaded.buffer.getSample (0, i), static_cast<float> (values[static_cast<size_t> (i)]) / static_cast<float> (full)) << bits << " bits";
    }
}

namespace
{
/** A plain WAV or AIFF encoding, as a table's row. */
struct PieceEncoding
{
    // Becomes part of a test's name, so it may hold only letters, digits and underscores.
    const char* name;
    bool aiff;
    unsigned tag; ///< 1 integer, 3 floating point (WAV only)
    unsigned bits;
};

// PieceFailureTest takes the 32-bit float row by its position, 4, because it needs samples that
// can hold a NaN. Keep that row in its place when adding others.
const std::vector<PieceEncoding> pieceEncodings {
    { "wav8", false, 1, 8 },
    { "wav16", false, 1, 16 },
    { "wav24", false, 1, 24 },
    { "wav32", false, 1, 32 },
    { "wavfloat32", false, 3, 32 },
    { "wavfloat64", false, 3, 64 },
    { "aiff16", true, 1, 16 },
    { "aiff24", true, 1, 24 },
};

/** The samples in the encoding's own byte order, frame by frame. */
std::vector<juce::uint8> encodeSamples (const juce::AudioBuffer<float>& samples, const PieceEncoding& encoding)
{
    const auto bytes = static_cast<int> (encoding.bits / 8);
    std::vector<juce::uint8> data;
    data.reserve (static_cast<size_t> (samples.getNumSamples() * samples.getNumChannels() * bytes));

    for (int f = 0; f < samples.getNumSamples(); ++f)
        for (int c = 0; c < samples.getNumChannels(); ++c)
        {
            const auto x = samples.getSample (c, f);
            juce::uint64 word = 0;

            // Floats are copied bit by bit, which lets a NaN through unchanged. Integers are
            // scaled by the largest positive value and rounded: at 16 bits, 0.5 * 32767 = 16383.5
            // becomes 16384. Negative results wrap around in the unsigned word, and their low
            // bytes are the two's complement wanted.
            if (encoding.tag == 3 && encoding.bits == 32)
                word = std::bit_cast<juce::uint32> (x);
            else if (encoding.tag == 3)
                word = std::bit_cast<juce::uint64> (static_cast<double> (x));
            else
                word = static_cast<juce::uint64> (std::llround (x * static_cast<double> ((juce::int64 { 1 } << (encoding.bits - 1)) - 1)));

            if (encoding.bits == 8)
                word += 128; // 8-bit WAV is unsigned

            // WAV stores the lowest byte first and AIFF the highest: a 16-bit AIFF sample is
            // shifted by 8, then by 0.
            for (int b = 0; b < bytes; ++b)
                data.push_back (static_cast<juce::uint8> (word >> (8 * (encoding.aiff ? bytes - 1 - b : b))));
        }
    return data;
}

/** A file of the samples whose sample data chunk claims declaredBytes (all there are when
    negative).
*/
FileBuilder pieceFile (const PieceEncoding& encoding, int numChannels, int numFrames, const std::vector<juce::uint8>& data, juce::int64 declaredBytes = -1)
{
    const auto channels = static_cast<unsigned> (numChannels);

    // The SSND chunk starts with two 4-byte fields, offset and block size, so its declared size is
    // 8 more than that of the samples. The frame count goes into COMM as well, so a caller that
    // overstates the size should overstate numFrames too.
    if (encoding.aiff)
        return FileBuilder ("FORM", "AIFF")
            .chunk ("COMM", aiffCommon (channels, static_cast<juce::uint32> (numFrames), encoding.bits, 48000.0))
            .chunk ("SSND", Bytes().be32 (0).be32 (0).raw (data), declaredBytes < 0 ? -1 : declaredBytes + 8);

    const auto blockAlign = channels * encoding.bits / 8;
    return FileBuilder ("RIFF", "WAVE")
        .chunk ("fmt ", wavFormat (encoding.tag, channels, 48000, 48000 * blockAlign, blockAlign, encoding.bits))
        .chunk ("data", data, declaredBytes);
}

/** Long enough for three pieces whatever the channels, and no whole number of them. */
int framesForThreePieces (int numChannels)
{
    // The division may drop part of a frame; the 5 extra frames make up for that, so the total
    // never falls below three times the minimum per piece.
    return static_cast<int> (3 * DecodePieces::minSamplesPerPiece / numChannels) + 5;
}

LoadedSource loadOn (ParallelFor* threads, const juce::File& file, juce::String& error)
{
    // The callback accepts the source's own shape, so nothing is cut or rearranged before the
    // comparison. A null threads decodes without a pool and serves as the reference.
    return loadSourceFile (
        file,
        error,
        maxResultLength,
        [] (int numChannels, juce::int64 numFrames) -> std::optional<BufferShape> { return BufferShape { numChannels, static_cast<int> (numFrames) }; },
        threads);
}

bool holdsTheSameBits (const LoadedSource& a, const LoadedSource& b)
{
    if (a.numChannels != b.numChannels || a.numFrames != b.numFrames)
        return false;

    // The shapes are known to match here, so one length serves both buffers. Comparing bytes is
    // stricter than comparing floats: 0.0 and -0.0 count as different, while a NaN equals the same
    // NaN.
    for (int c = 0; c < a.numChannels; ++c)
        if (std::memcmp (a.audio.buffer.getReadPointer (c), b.audio.buffer.getReadPointer (c), sizeof (float) * static_cast<size_t> (a.numFrames)) != 0)
            return false;
    return true;
}

// A pool of one thread is tried too, since it must behave just like having no pool.
const std::vector<int> threadCounts { 1, 2, 3, 8 };

class PieceDecodingTest : public TemporaryFolderTest
    , public ::testing::WithParamInterface<std::tuple<PieceEncoding, int>>
{
};
} // namespace

TEST_P (PieceDecodingTest, DecodesTheSameBitsOnAnyNumberOfThreads)
{
    const auto& [encoding, numChannels] = GetParam();
    const auto numFrames = framesForThreePieces (numChannels);
    const auto data = encodeSamples (makeNoise (numChannels, numFrames, 11), encoding);
    const auto frameBytes = static_cast<size_t> (numChannels) * encoding.bits / 8;

    // Whole, and cut short in the middle of a frame under a header that claims twice as much.
    const auto whole = folder.getChildFile (juce::String ("whole.") + (encoding.aiff ? "aiff" : "wav"));
    pieceFile (encoding, numChannels, numFrames, data).writeTo (whole);
    auto cutData = data;
    // Adds one byte less than a frame: 3 of 4 bytes for 16-bit stereo, and nothing for 8-bit mono,
    // where a frame is a single byte. The loader has to drop the incomplete frame, so both files
    // are expected to give numFrames.
    cutData.insert (cutData.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t> (frameBytes - 1));
    const auto cut = folder.getChildFile (juce::String ("cut.") + (encoding.aiff ? "aiff" : "wav"));
    pieceFile (encoding, numChannels, 2 * numFrames, cutData, static_cast<juce::int64> (2 * data.size())).writeTo (cut, true);

    for (const auto& file : { whole, cut })
    {
        juce::String alone;
        // Loaded without a pool, this sets the samples, rate, depth and error text that the
        // threaded loads must repeat.
        const auto reference = loadOn (nullptr, file, alone);
        ASSERT_TRUE (alone.isEmpty()) << alone;
        ASSERT_EQ (reference.numFrames, numFrames) << file.getFileName();

        for (const auto count : threadCounts)
        {
            ParallelFor threads (count);
            // Makes sure that the file really is split as soon as there are two threads. If it
            // were not, the comparison below would hold without testing any split.
            ASSERT_EQ (DecodePieces::plan (numFrames, numChannels, count).count > 1, count > 1);

            juce::String error;
            const auto loaded = loadOn (&threads, file, error);
            EXPECT_EQ (error, alone) << count << " threads";
            EXPECT_EQ (loaded.audio.sampleRate, reference.audio.sampleRate);
            EXPECT_EQ (loaded.audio.bitDepth, reference.audio.bitDepth);
            EXPECT_TRUE (holdsTheSameBits (loaded, reference)) << file.getFileName() << " on " << count << " threads";
        }
    }
}

// Eight encodings times three channel counts make 24 runs of each test, with names such as
// wav16x2.
INSTANTIATE_TEST_SUITE_P (EncodingsAndChannels, PieceDecodingTest, ::testing::Combine (::testing::ValuesIn (pieceEncodings), ::testing::Values (1, 2, 6)), [] (const auto& testCase) {
    return std::string (std::get<0> (testCase.param).name) + "x" + std::to_string (std::get<1> (testCase.param));
});

namespace
{
/** A stereo float source that goes wrong where a late piece, or an early one, decodes it. */
struct PieceFailureCase
{
    const char* name;
    int nanFrame; ///< where the right channel holds a NaN; none when negative
    double keptAfterCheck; ///< the share of the bytes still there once the header was checked
    // Builds the expected text from the source's path, so that a row names the kind of failure and
    // not its wording.
    juce::String (*expected) (const juce::String& path);
};

// In the last row two pieces fail for different reasons. The NaN lies near the start, yet the
// shrunken file decides the text, so the result must not depend on which piece comes first in the
// file or finishes first.
const std::vector<PieceFailureCase> pieceFailures {
    { "NanInALatePiece", framesForThreePieces (2) - 2, 1.0, FailureTexts::notFinite },
    { "ShrunkUnderALatePiece", -1, 0.8, FailureTexts::couldNotOpen },
    { "NanInAnEarlyPieceAndShrunkUnderALateOne", 10, 0.8, FailureTexts::couldNotOpen },
};

class PieceFailureTest : public ::testing::TestWithParam<PieceFailureCase>
{
};
} // namespace

TEST_P (PieceFailureTest, FailsWithTheTextOfOneThreadWhicheverPieceFindsIt)
{
    const auto& failure = GetParam();
    const auto numFrames = framesForThreePieces (2);
    auto samples = makeNoise (2, numFrames, 5);
    if (failure.nanFrame >= 0)
        samples.setSample (1, failure.nanFrame, std::numeric_limits<float>::quiet_NaN());

    // Shared ownership keeps the bytes alive for as long as an opener exists, since the streams
    // made from them read this memory in place.
    const auto bytes = std::make_shared<const std::vector<juce::uint8>> (pieceFile (pieceEncodings[4], 2, numFrames, encodeSamples (samples, pieceEncodings[4])).bytes());
    // A share of 0.8 ends the data beyond two thirds of the file, so the first two of three equal
    // pieces are still whole and the last one runs out of bytes.
    const auto kept = static_cast<size_t> (static_cast<double> (bytes->size()) * failure.keptAfterCheck);

    const auto load = [&] (ParallelFor* threads) {
        // The first stream is the header check's; every later one finds what is left of the file.
        auto opened = std::make_shared<std::atomic<int>> (0);
        // The count is shared by all copies of the opener and is atomic because pieces may open
        // their streams on different threads. It starts at 0 in each load, so each thread count
        // sees a complete header first.
        const AudioStreamOpener open = [bytes, kept, opened]() -> std::unique_ptr<juce::InputStream> {
            // The false tells the stream not to copy the bytes. The length it gets is what makes
            // the source look shorter from the second opening on.
            return std::make_unique<juce::MemoryInputStream> (bytes->data(), (*opened)++ == 0 ? bytes->size() : kept, false);
        };
        juce::String error;
        loadAudio (open, "source.wav", ".wav", error, maxResultLength, {}, threads);
        return error;
    };

    // The text from loading without a pool is checked against the table once; the threaded loads
    // then only have to match it.
    const auto alone = load (nullptr);
    EXPECT_EQ (alone, failure.expected ("source.wav"));

    for (const auto count : threadCounts)
    {
        ParallelFor threads (count);
        EXPECT_EQ (load (&threads), alone) << count << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P (Failures, PieceFailureTest, ::testing::ValuesIn (pieceFailures), [] (const auto& testCase) {
    return std::string (testCase.param.name);
});

// Replaces the source in the middle of a load and expects the old samples throughout. On POSIX
// systems a file that loses its name stays readable through descriptors already open, so a loader
// that keeps its file sees one take, whereas a piece that opened the path again would read the
// newer one.
TEST_P (PieceDecodingTest, ReadsOneVersionOfASourceRenamedOverWhileItIsRead)
{
    const auto& [encoding, numChannels] = GetParam();
    const auto numFrames = framesForThreePieces (numChannels);
    const auto extension = juce::String (encoding.aiff ? ".aiff" : ".wav");
    const auto source = folder.getChildFile ("take" + extension);
    const auto newer = folder.getChildFile ("newer" + extension);
    pieceFile (encoding, numChannels, numFrames, encodeSamples (makeNoise (numChannels, numFrames, 1), encoding)).writeTo (source);

    juce::String error;
    // Has to be loaded before the swap, because afterwards the path leads to the other take.
    const auto reference = loadOn (nullptr, source, error);
    ASSERT_TRUE (error.isEmpty()) << error;

    // Another take of the same shape lands on the name once the source has been opened, as an
    // editor's save does.
    ParallelFor threads (4);
    const auto loaded = loadSourceFile (
        source,
        error,
        maxResultLength,
        [&] (int channels, juce::int64 frames) -> std::optional<BufferShape> {
            // The shape callback serves as the hook between reading the header and decoding the
            // samples. The new take has the same encoding, channels and length and differs only in
            // its noise seed, 2 instead of 1, so a mixture would show up in the samples and not in
            // the shape.
            pieceFile (encoding, numChannels, numFrames, encodeSamples (makeNoise (numChannels, numFrames, 2), encoding)).writeTo (newer);
            EXPECT_TRUE (newer.moveFileTo (source));
            return BufferShape { channels, static_cast<int> (frames) };
        },
        &threads);

    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_TRUE (holdsTheSameBits (loaded, reference)) << "the output would mix two versions of the source";
}
