/*
 * Runs the command line program on sound files in WAV, W64 and CAF containers and checks that the
 * container changes nothing in the audio. Inputs are written through libsndfile, the program runs
 * as a process of its own, and its outputs are compared either as raw bytes or as samples decoded
 * by readBack. Every run gets its own output folder, so that the results of several runs can be
 * held against each other afterwards.
 */
#include "CliProcess.h"
#include "TestFiles.h"

#include <sndfile.h>

#include <vector>

namespace
{
/** A sound file as libsndfile reads it back: its format and its samples, interleaved, as the
    integers of their depth left-justified in 32 bits, or the bits of their floats.
*/
struct ReadBack
{
    // The format word of SF_INFO: container, encoding and byte order in one integer. It stays 0
    // when the file could not be opened.
    int format = 0;
    int channels = 0;
    sf_count_t frames = 0;
    std::vector<int> samples;
};

// A file that cannot be opened gives an empty ReadBack instead of a failure, so a caller has to
// check the frames or the format before it relies on the samples.
ReadBack readBack (const juce::File& file)
{
    ReadBack read;
    SF_INFO info {};
    auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);

    if (sound == nullptr)
        return read;

    read.format = info.format;
    read.channels = info.channels;
    read.frames = info.frames;
    read.samples.resize (static_cast<size_t> (info.frames * info.channels));

    // Floats are read unconverted into the integers' storage, which has the same width. Comparing
    // two vectors then compares bits, with no scaling or rounding in between.
    if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT)
        sf_readf_float (sound, reinterpret_cast<float*> (read.samples.data()), info.frames);
    else
        sf_readf_int (sound, read.samples.data(), info.frames);

    sf_close (sound);
    return read;
}

/** Writes buffer with libsndfile in format, as a recorder of that format would. */
void writeSound (const juce::File& file, const juce::AudioBuffer<float>& buffer, int format, double rate = 48000.0)
{
    SF_INFO info {};
    info.samplerate = static_cast<int> (rate);
    info.channels = buffer.getNumChannels();
    info.format = format;
    auto* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    // With no handle to ask, sf_strerror takes null and tells why the last open failed. The
    // assertion leaves only this function: the calling test goes on.
    ASSERT_NE (sound, nullptr) << sf_strerror (nullptr);

    // libsndfile takes whole frames, while the buffer keeps its channels apart. Two channels are
    // laid out as channel 0 and 1 of frame 0, then channel 0 and 1 of frame 1.
    std::vector<float> interleaved;
    for (int f = 0; f < buffer.getNumSamples(); ++f)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            interleaved.push_back (buffer.getSample (c, f));

    sf_writef_float (sound, interleaved.data(), buffer.getNumSamples());
    sf_close (sound);
}

class ContainerFormatTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        capture = folder.getChildFile ("capture");
        ASSERT_TRUE (capture.createDirectory().wasOk());
    }

    // The arguments are taken by value, so a caller can use its list again for another run. The
    // process has ended when this returns, and its outputs can be read; judging the exit status is
    // left to the caller.
    CliRun run (std::vector<std::string> arguments, const char* outputFolder)
    {
        EXPECT_TRUE (folder.getChildFile (outputFolder).createDirectory().wasOk());
        arguments.insert (arguments.end(), { "--output-dir", outputFolder });
        return CliProcess (folder, capture, arguments).wait();
    }

    // A file that cannot be read gives an empty block, and two empty blocks compare equal. A
    // caller must make sure by size or exit status that there is something to compare.
    juce::MemoryBlock bytesOf (const juce::String& path) const
    {
        juce::MemoryBlock bytes;
        folder.getChildFile (path).loadFileAsData (bytes);
        return bytes;
    }

    juce::File capture;
};
} // namespace

// A W64 or CAF source, with a W64 or CAF impulse response, is the same audio as a WAV file of
// its samples: the outputs are those of the WAV twins, byte for byte.
TEST_F (ContainerFormatTest, W64AndCafSourcesAndImpulseResponsesGiveTheOutputsOfTheirWavTwins)
{
    // The encoding is that of the source alone, as the impulse response is written as float in
    // every case. The byte order reaches only the CAF files.
    struct Case
    {
        const char* name;
        int encoding;
        int endian;
    };

    auto source = makeNoise (2, 9000, 3);
    source.applyGain (0.4f);
    auto ir = makeNoise (2, 700, 4);
    ir.applyGain (0.2f);

    for (const auto& [name, encoding, endian] : { Case { "pcm16", SF_FORMAT_PCM_16, SF_ENDIAN_FILE },
                                                  Case { "pcm24", SF_FORMAT_PCM_24, SF_ENDIAN_FILE },
                                                  Case { "float", SF_FORMAT_FLOAT, SF_ENDIAN_FILE },
                                                  Case { "pcm24BigEndian", SF_FORMAT_PCM_24, SF_ENDIAN_BIG },
                                                  Case { "floatLittleEndian", SF_FORMAT_FLOAT, SF_ENDIAN_LITTLE } })
    {
        SCOPED_TRACE (name);
        const juce::String stem (name);

        for (const auto& [extension, major] : { std::pair { "wav", SF_FORMAT_WAV }, std::pair { "w64", SF_FORMAT_W64 }, std::pair { "caf", SF_FORMAT_CAF } })
        {
            // Only CAF holds samples of either byte order.
            const auto order = major == SF_FORMAT_CAF ? endian : SF_ENDIAN_FILE;
            writeSound (folder.getChildFile (stem + "." + extension), source, major | encoding | order);
            writeSound (folder.getChildFile (stem + "-ir." + extension), ir, major | SF_FORMAT_FLOAT | order);
        }

        // The twin run uses WAV for both inputs. The other two cross the containers, W64 with CAF
        // and CAF with W64, so that each is tried both as source and as impulse response.
        const auto twin = run ({ "--ir", (stem + "-ir.wav").toStdString(), (stem + ".wav").toStdString() }, (stem + "-wav").toRawUTF8());
        const auto w64 = run ({ "--ir", (stem + "-ir.caf").toStdString(), (stem + ".w64").toStdString() }, (stem + "-w64").toRawUTF8());
        const auto caf = run ({ "--ir", (stem + "-ir.w64").toStdString(), (stem + ".caf").toStdString() }, (stem + "-caf").toRawUTF8());

        ASSERT_EQ (twin.exitStatus, 0) << twin.err;
        EXPECT_EQ (w64.exitStatus, 0) << w64.err;
        EXPECT_EQ (caf.exitStatus, 0) << caf.err;

        // Without --format the output is a WAV file whatever the container of the source, so all
        // three runs give the same file name in different folders.
        const auto expected = bytesOf (stem + "-wav/conv_" + stem + ".wav");
        // Keeps the comparisons below from passing on blocks that are empty because nothing was
        // written.
        ASSERT_GT (expected.getSize(), 104u);
        EXPECT_TRUE (bytesOf (stem + "-w64/conv_" + stem + ".wav") == expected);
        EXPECT_TRUE (bytesOf (stem + "-caf/conv_" + stem + ".wav") == expected);
    }
}

// --format w64 and --format caf hold exactly the samples the WAV road writes, at every depth,
// and the same file on one thread as on several.
TEST_F (ContainerFormatTest, W64AndCafOutputsHoldTheSamplesOfTheWavRoad)
{
    // The WAV source has sourceEncoding; the other two are what the outputs must have. With
    // "source" the depth follows the 8-bit source, which is unsigned in W64 but signed in CAF.
    struct Case
    {
        const char* bits;
        int sourceEncoding, w64Encoding, cafEncoding;
    };

    auto source = makeNoise (2, 12000, 5);
    source.applyGain (0.3f);
    writeWav (folder.getChildFile ("ir.wav"), makeNoise (2, 900, 6), 48000.0, 32);

    for (const auto& [bits, sourceEncoding, w64Encoding, cafEncoding] : { Case { "source", SF_FORMAT_PCM_U8, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_S8 },
                                                                          Case { "16", SF_FORMAT_PCM_24, SF_FORMAT_PCM_16, SF_FORMAT_PCM_16 },
                                                                          Case { "24", SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_24 },
                                                                          Case { "32f", SF_FORMAT_PCM_16, SF_FORMAT_FLOAT, SF_FORMAT_FLOAT } })
    {
        const juce::String depth (bits);
        SCOPED_TRACE (bits);
        writeSound (folder.getChildFile ("take-" + depth + ".wav"), source, SF_FORMAT_WAV | sourceEncoding);
        const std::vector<std::string> job { "--ir", "ir.wav", "--bits", bits, ("take-" + depth + ".wav").toStdString() };

        const auto wav = run (job, ("wav-" + depth).toRawUTF8());
        // The folder name joins format, jobs and depth, as in "w644-24" for W64 on 4 jobs at 24
        // bits. The comparisons below build the same names again.
        auto withFormat = [&] (const char* format, const char* jobs) {
            auto arguments = job;
            arguments.insert (arguments.end(), { "--format", format, "--jobs", jobs });
            return run (arguments, (juce::String (format) + jobs + "-" + depth).toRawUTF8());
        };

        ASSERT_EQ (wav.exitStatus, 0) << wav.err;
        const auto expected = readBack (folder.getChildFile ("wav-" + depth + "/conv_take-" + depth + ".wav"));
        // A full convolution of 12000 frames with 900 lasts 12899. An output that could not be
        // read has 0 frames and stops the test here.
        ASSERT_EQ (expected.frames, 12000 + 900 - 1);

        for (const auto& [format, encoding, major] : { std::tuple { "w64", w64Encoding, SF_FORMAT_W64 }, std::tuple { "caf", cafEncoding, SF_FORMAT_CAF } })
        {
            SCOPED_TRACE (format);
            const auto onOne = withFormat (format, "1"), onSeveral = withFormat (format, "4");
            ASSERT_EQ (onOne.exitStatus, 0) << onOne.err;
            ASSERT_EQ (onSeveral.exitStatus, 0) << onSeveral.err;

            const auto name = "conv_take-" + depth + "." + format;
            const auto read = readBack (folder.getChildFile (juce::String (format) + "1-" + depth + "/" + name));
            // The whole format word is compared, so an unexpected bit for the byte order would
            // fail as well.
            EXPECT_EQ (read.format, major | encoding);
            EXPECT_EQ (read.channels, 2);
            // Samples left-justified in 32 bits make the signedness of 8-bit files vanish: an
            // unsigned byte of 129 and a signed byte of 1 both read as 16777216.
            EXPECT_TRUE (read.samples == expected.samples);
            EXPECT_TRUE (bytesOf (juce::String (format) + "1-" + depth + "/" + name) == bytesOf (juce::String (format) + "4-" + depth + "/" + name));
        }
    }
}
