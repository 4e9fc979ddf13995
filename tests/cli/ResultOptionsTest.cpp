/*
 * Runs the program with the options that shape its results and compares the files it writes with
 * values worked out separately: a direct convolution in double, the formula for decibels, or the
 * bytes of another run. Each test writes its own sources and IR into the test folder, starts the
 * program through run and reads the outputs back with load or readOutputs. The last tests go a
 * step further: the program makes a sweep, the test builds a recording from it, and the program
 * measures the response from that recording.
 */
#include "CliProcess.h"
#include "ReferenceConvolution.h"
#include "TestFiles.h"
#include "base/Peak.h"
#include "read/AudioLoading.h"
#include "shape/IrResampler.h"

#include <cmath>
#include <map>
#include <optional>

using namespace tarvox;

namespace
{
/** A small, seeded version of each benchmark workload: its sources' and IR's channels, depths
    and kinds, a second or less of each.
*/
struct Workload
{
    const char* name;
    // Lengths are in frames per channel, so the 30000 frames of "reverb" last about 0.68 s at
    // 44100 Hz. The field "sources" counts files, each with the given channels, length and bits.
    int sources, channels, length, bits, irChannels, irLength, irBits;
    // One rate for the sources and the IR, so these batches do not touch on differing rates.
    double rate;
};

// Between them the rows cover mono and stereo, a single source and several, and sources of 16, 24
// and 32 bits.
constexpr Workload workloads[] = {
    { "reverb", 3, 2, 30000, 24, 2, 13000, 24, 44100.0 },
    { "long", 1, 2, 96000, 24, 2, 24000, 24, 48000.0 },
    { "cabinet", 5, 1, 20000, 16, 1, 1024, 24, 44100.0 },
    { "measurement", 1, 1, 48000, 32, 1, 24000, 32, 48000.0 },
};

/** Noise under a decay, at the level of a recorded IR. */
juce::AudioBuffer<float> makeDecayingNoise (int channels, int length, juce::int64 seed)
{
    auto buffer = makeNoise (channels, length, seed);

    // The decay reaches exp(-6.9), about 0.001, at the end, so the noise falls by some 60 dB over
    // the buffer whatever its length. The factor 0.3 sets the level at the start.
    for (int c = 0; c < channels; ++c)
        for (int n = 0; n < length; ++n)
            buffer.setSample (c, n, buffer.getSample (c, n) * 0.3f * std::exp (-6.9f * static_cast<float> (n) / static_cast<float> (length)));

    return buffer;
}

// Unlike a fixture that prepares its audio up front, this one makes only the two folders, so a
// test can rely on no source or IR being there until it writes one.
class ResultOptionsTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        capture = folder.getChildFile ("capture");
        output = folder.getChildFile ("out");
        ASSERT_TRUE (capture.createDirectory().wasOk());
        ASSERT_TRUE (output.createDirectory().wasOk());
    }

    CliRun run (const std::vector<std::string>& arguments) { return CliProcess (folder, capture, arguments).wait(); }

    /** The sources' names of the workload, written into the test folder with its IR. */
    std::vector<std::string> writeWorkload (const Workload& w)
    {
        // The name is the same for each workload, so the IR of the one before is replaced.
        writeWav (folder.getChildFile ("ir.wav"), makeDecayingNoise (w.irChannels, w.irLength, 7), w.rate, w.irBits);
        std::vector<std::string> names;

        for (int i = 0; i < w.sources; ++i)
        {
            names.push_back ("source" + std::to_string (i + 1) + ".wav");
            // Each source has its own seed, and none of them is the IR's 7, so no two files of a
            // workload hold the same noise.
            auto source = makeNoise (w.channels, w.length, 100 + i);
            // The levels climb from 0.2 in steps of 0.1, up to 0.6 for the fifth source of
            // "cabinet". With unequal peaks, a change in how the batch's gain is chosen would show
            // in the outputs.
            source.applyGain (0.2f + 0.1f * static_cast<float> (i));
            writeWav (folder.getChildFile (names.back()), source, w.rate, w.bits);
        }

        return names;
    }

    /** Every file of the output folder, by name. */
    std::map<juce::String, juce::MemoryBlock> readOutputs (const juce::File& outputFolder) const
    {
        std::map<juce::String, juce::MemoryBlock> files;

        // Indexing the map makes the entry before the file is loaded, so a file that failed to
        // load still counts by name, with an empty block.
        for (const auto& name : listFileNames (outputFolder))
            outputFolder.getChildFile (name).loadFileAsData (files[name]);

        return files;
    }

    // Works on a copy of the first list and puts the second behind it. Calls nest as with (base,
    // with (options, sources)), which keeps the sources at the end of the command line.
    static std::vector<std::string> with (std::vector<std::string> arguments, const std::vector<std::string>& more)
    {
        arguments.insert (arguments.end(), more.begin(), more.end());
        return arguments;
    }

    // The error text is not passed on, so the tests check the length of the buffer, or compare its
    // samples, to notice a failed load.
    LoadedAudio load (const juce::String& name) const
    {
        juce::String error;
        return loadAudioFile (output.getChildFile (name), error);
    }

    juce::File capture, output;
};
} // namespace

// The benchmark's four kinds of batch, small and seeded: with every new option spelled out at
// its default, the outputs and everything printed are those of a run that names none of them.
// Built with -DTARVOX_REFERENCE_CLI=<a tarvox-cli of another build>, the same holds against it.
TEST_F (ResultOptionsTest, EveryOptionAtItsDefaultLeavesTheBenchmarkOutputsByteIdentical)
{
    for (const auto& workload : workloads)
    {
        SCOPED_TRACE (workload.name);
        const auto sources = writeWorkload (workload);
        const std::vector<std::string> plain { "--ir", "ir.wav", "--output-dir", "plain" };
        ASSERT_TRUE (folder.getChildFile ("plain").createDirectory().wasOk());
        ASSERT_TRUE (folder.getChildFile ("defaults").createDirectory().wasOk());

        const auto plainRun = run (with (plain, sources));
        // Each value here has to be the program's default. An option added later is covered by
        // this test only once it stands in this list with its default.
        const auto defaultsRun = run (with ({ "--ir", "ir.wav", "--output-dir", "defaults", "--mix", "100", "--bits", "source", "--format", "wav", "--shard", "1/1", "--align", "start", "--target", "none" }, sources));

        ASSERT_EQ (plainRun.exitStatus, 0) << plainRun.err;
        EXPECT_EQ (defaultsRun.exitStatus, 0);
        EXPECT_EQ (defaultsRun.out, plainRun.out);
        EXPECT_EQ (defaultsRun.err, plainRun.err);
        const auto expected = readOutputs (folder.getChildFile ("plain"));
        // Checked before the comparison, since two empty folders would also compare as equal.
        EXPECT_EQ (expected.size(), sources.size());
        EXPECT_TRUE (readOutputs (folder.getChildFile ("defaults")) == expected);

#ifdef TARVOX_REFERENCE_CLI
        const auto referenceFolder = folder.getChildFile ("reference");
        ASSERT_TRUE (referenceFolder.createDirectory().wasOk());
        // Full paths, because this program is started directly and not through CliProcess, so
        // relative names need not lead to the test folder.
        juce::StringArray reference { TARVOX_REFERENCE_CLI, "--ir", folder.getChildFile ("ir.wav").getFullPathName(), "--output-dir", referenceFolder.getFullPathName() };
        for (const auto& name : sources)
            reference.add (folder.getChildFile (name).getFullPathName());
        juce::ChildProcess referenceRun;
        ASSERT_TRUE (referenceRun.start (reference, juce::ChildProcess::wantStdOut));
        // Reading the output to its end waits for the other program to finish writing it, so this
        // has to come before its folder is compared.
        EXPECT_EQ (referenceRun.readAllProcessOutput(), plainRun.out);
        EXPECT_TRUE (readOutputs (referenceFolder) == expected);
        referenceFolder.deleteRecursively();
#endif

        // The next workload uses the same folder names. Left in place, the outputs of source2.wav
        // and source3.wav from "reverb" would be counted for "long", which has one source.
        folder.getChildFile ("plain").deleteRecursively();
        folder.getChildFile ("defaults").deleteRecursively();
    }
}

TEST_F (ResultOptionsTest, FlacOutputsDecodeBackToTheSamplesOfTheWavOutputs)
{
    writeWav (folder.getChildFile ("ir.wav"), makeDecayingNoise (2, 500, 3), 44100.0, 24);
    writeWav (folder.getChildFile ("take.wav"), makeNoise (2, 5000, 4), 44100.0, 24);

    for (const auto* bits : { "16", "24" })
    {
        SCOPED_TRACE (bits);
        ASSERT_EQ (run ({ "--ir", "ir.wav", "--output-dir", "out", "--bits", bits, "take.wav" }).exitStatus, 0);
        // The two runs differ in format alone and write conv_take.wav and conv_take.flac, so the
        // second leaves the first one's output in place for the comparison.
        ASSERT_EQ (run ({ "--ir", "ir.wav", "--output-dir", "out", "--bits", bits, "--format", "flac", "take.wav" }).exitStatus, 0);

        const auto wav = load ("conv_take.wav");
        const auto flac = load ("conv_take.flac");
        // A full convolution is as long as both inputs together less one frame: 5000 + 500 - 1 =
        // 5499.
        ASSERT_EQ (flac.buffer.getNumSamples(), 5499);
        EXPECT_EQ (flac.bitDepth, juce::String (bits).getIntValue());

        // FLAC is lossless, so the samples are compared for equality; any tolerance would hide a
        // difference in rounding between the two writers.
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < 5499; ++n)
                ASSERT_EQ (flac.buffer.getSample (c, n), wav.buffer.getSample (c, n)) << c << ", " << n;
    }
}

TEST_F (ResultOptionsTest, FloatingPointFlacIsRefusedBeforeAnythingIsRead)
{
    // Both files are valid, so the pair of options is the one thing left to refuse.
    writeWav (folder.getChildFile ("ir.wav"), makeBuffer (1, { 1.0f }), 44100.0, 24);
    writeWav (folder.getChildFile ("take.wav"), makeBuffer (1, { 0.5f }), 44100.0, 24);

    const auto refused = run ({ "--ir", "ir.wav", "--output-dir", "out", "--bits", "32f", "--format", "flac", "take.wav" });

    EXPECT_EQ (refused.exitStatus, 2);
    EXPECT_EQ (refused.err, "tarvox-cli: FLAC holds no floating-point samples: choose --bits 16 or 24 for FLAC, or WAV for 32f.\nTry 'tarvox-cli --help'.\n");
    EXPECT_TRUE (listFileNames (output).isEmpty());
}

// The definition under test is gain * (wet * convolved + (1 - wet) * dry), with wet as the mix
// divided by 100 and the gain as 10^(dB/20). The test works it out in double from the same samples
// the program reads.
TEST_F (ResultOptionsTest, MixAndFixedGainMatchTheirDefinitionsInDouble)
{
    const auto ir = makeDecayingNoise (1, 40, 5);
    const auto source = makeNoise (2, 300, 6);
    writeWav (folder.getChildFile ("ir.wav"), ir, 44100.0, 32);
    writeWav (folder.getChildFile ("take.wav"), source, 44100.0, 32);

    struct Case
    {
        std::vector<std::string> options;
        double wet, gain;
    };

    // -6 dB is a factor of about 0.501 and 6 dB one of about 1.995. With a mix of 0 the output is
    // the dry source under the gain alone, followed by silence.
    for (const auto& [options, wet, gain] : { Case { { "--mix", "30" }, 0.3, 1.0 }, Case { { "--mix", "0", "--gain", "-6" }, 0.0, std::pow (10.0, -6.0 / 20.0) }, Case { { "--gain", "6" }, 1.0, std::pow (10.0, 6.0 / 20.0) } })
    {
        // Without --no-normalise the program would choose a gain of its own, and --gain would be
        // refused.
        ASSERT_EQ (run (with ({ "--ir", "ir.wav", "--output-dir", "out", "--no-normalise" }, with (options, { "take.wav" }))).exitStatus, 0);
        const auto result = load ("conv_take.wav");
        ASSERT_EQ (result.buffer.getNumSamples(), 339);

        for (int c = 0; c < 2; ++c)
        {
            // The IR is mono, so its one channel is convolved with each channel of the source.
            const auto wetPart = directConvolution (source.getReadPointer (c), 300, ir.getReadPointer (0), 40);

            for (int n = 0; n < 339; ++n)
            {
                // The dry signal ends after 300 frames, while the result runs on to 300 + 40 - 1 =
                // 339. The last 39 frames hold the IR's tail alone.
                const auto dry = n < 300 ? static_cast<double> (source.getSample (c, n)) : 0.0;
                EXPECT_NEAR (result.buffer.getSample (c, n), gain * (wet * wetPart[static_cast<size_t> (n)] + (1.0 - wet) * dry), 2.0e-6) << c << ", " << n;
            }
        }
    }
}

// Here --peak sets the level that normalising aims for: -6 dB is 10^(-6/20), about 0.5012,
// whatever the level of the source and IR.
TEST_F (ResultOptionsTest, APeakInDbfsIsTheLevelOfTheLoudestSample)
{
    writeWav (folder.getChildFile ("ir.wav"), makeDecayingNoise (1, 100, 8), 44100.0, 32);
    writeWav (folder.getChildFile ("take.wav"), makeNoise (1, 1000, 9), 44100.0, 32);

    ASSERT_EQ (run ({ "--ir", "ir.wav", "--output-dir", "out", "--peak", "-6", "take.wav" }).exitStatus, 0);

    EXPECT_NEAR (Peak::of (load ("conv_take.wav").buffer), std::pow (10.0, -6.0 / 20.0), 1.0e-6);
}

// An IR of a single 1.0 leaves the source unchanged, so the test can count the samples over full
// scale from the source and compare that with the report.
TEST_F (ResultOptionsTest, TheReportCountsTheSamplesThatClipAndNamesEveryFailure)
{
    auto source = makeNoise (1, 200, 10);
    writeWav (folder.getChildFile ("ir.wav"), makeBuffer (1, { 1.0f }), 48000.0, 24);
    writeWav (folder.getChildFile ("take.wav"), source, 48000.0, 24);

    // A gain of 6 dB nearly doubles the level, so samples beyond about 0.501 clip. gone.wav is
    // never written, which gives the report a failed row next to the good one.
    const auto result = run ({ "--ir", "ir.wav", "--output-dir", "out", "--no-normalise", "--gain", "6", "--report", "report.csv", "take.wav", "gone.wav" });
    EXPECT_EQ (result.exitStatus, 1);

    // The result is the source itself; the gain is 10^(6/20) rounded to a float.
    const auto written = load ("conv_take.wav");
    const auto gain = static_cast<double> (static_cast<float> (std::pow (10.0, 6.0 / 20.0)));
    int clipped = 0;
    for (int n = 0; n < 200; ++n)
        clipped += std::abs (static_cast<double> (source.getSample (0, n)) * gain) > 1.0 ? 1 : 0;
    // Guards the test itself: with no clipped sample, a report that wrote 0 throughout would pass.
    ASSERT_GT (clipped, 0);
    EXPECT_EQ (Peak::of (written.buffer), 1.0f) << "clipped to full scale";

    const auto lines = juce::StringArray::fromLines (folder.getChildFile ("report.csv").loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "source,output,status,frames,channels,rate,peak before gain,gain applied,clipped samples");
    // Splits at the commas outside quotes into the nine columns of the header, so the indexes
    // below follow the header's order.
    const auto row = juce::StringArray::fromTokens (lines[1], ",", "\"");
    ASSERT_EQ (row.size(), 9);
    EXPECT_EQ (row[0], folder.getChildFile ("take.wav").getFullPathName());
    EXPECT_EQ (row[1], output.getChildFile ("conv_take.wav").getFullPathName());
    EXPECT_EQ (row[2], "written");
    EXPECT_EQ (row[3], "200");
    EXPECT_EQ (row[4], "1");
    EXPECT_EQ (row[5], "48000");
    // The peak is measured before the gain, so it is the peak of the source and not the clipped
    // 1.0 of the written file.
    EXPECT_NEAR (row[6].getDoubleValue(), Peak::of (source), 1.0e-6);
    EXPECT_NEAR (row[7].getDoubleValue(), gain, 1.0e-6);
    EXPECT_EQ (row[8], juce::String (clipped));
    // The row ends in six commas: a failed job leaves the six columns after its status empty.
    EXPECT_EQ (lines[2], folder.getChildFile ("gone.wav").getFullPathName() + "," + output.getChildFile ("conv_gone.wav").getFullPathName() + ",failed: Could not open file: " + folder.getChildFile ("gone.wav").getFullPathName() + ",,,,,,");
}

TEST_F (ResultOptionsTest, DitherRepeatsForASeedChangesWithItAndLeavesFloatsAlone)
{
    writeWav (folder.getChildFile ("ir.wav"), makeDecayingNoise (1, 300, 11), 44100.0, 24);
    // a.wav and b.wav hold the same noise, made from one seed. Any difference between their
    // outputs must therefore come from the dither.
    writeWav (folder.getChildFile ("a.wav"), makeNoise (2, 4000, 12), 44100.0, 24);
    writeWav (folder.getChildFile ("b.wav"), makeNoise (2, 4000, 12), 44100.0, 24);

    // Runs the batch with both files and returns the bytes of one output. Each call overwrites the
    // outputs of the call before, so the bytes are copied out at once. The check is an EXPECT
    // because gtest's ASSERT macros return without a value and cannot stand in a function that
    // returns one.
    const auto bytesOf = [this] (const std::vector<std::string>& options, const char* name) {
        EXPECT_EQ (run (with ({ "--ir", "ir.wav", "--output-dir", "out" }, with (options, { "a.wav", "b.wav" }))).exitStatus, 0);
        juce::MemoryBlock bytes;
        output.getChildFile (name).loadFileAsData (bytes);
        return bytes;
    };

    const auto plain = bytesOf ({ "--bits", "16" }, "conv_a.wav");
    const auto dithered = bytesOf ({ "--bits", "16", "--dither" }, "conv_a.wav");
    EXPECT_NE (dithered, plain);
    // Seed 1 gives the same bytes as no seed at all, so 1 is the default.
    EXPECT_EQ (bytesOf ({ "--bits", "16", "--dither", "--dither-seed", "1" }, "conv_a.wav"), dithered);
    EXPECT_NE (bytesOf ({ "--bits", "16", "--dither", "--dither-seed", "2" }, "conv_a.wav"), dithered);
    // Same samples, same seed, another place in the batch. With one noise sequence for all files,
    // these two outputs would be equal.
    EXPECT_NE (bytesOf ({ "--bits", "16", "--dither" }, "conv_b.wav"), dithered) << "a file's dither follows its place";

    // A float output has no last bit to dither.
    EXPECT_EQ (bytesOf ({ "--bits", "32f", "--dither" }, "conv_a.wav"), bytesOf ({ "--bits", "32f" }, "conv_a.wav"));
}

// The source is at 48000 Hz and the IR at 44100 Hz. The length of the result shows which way was
// taken, as a converted IR has more frames.
TEST_F (ResultOptionsTest, TheIrIsResampledToEachSourcesRateOnlyWhenAsked)
{
    writeWav (folder.getChildFile ("ir.wav"), makeDecayingNoise (1, 4410, 13), 44100.0, 24);
    writeWav (folder.getChildFile ("take.wav"), makeNoise (1, 1000, 14), 48000.0, 24);

    const auto asIs = run ({ "--ir", "ir.wav", "--output-dir", "out", "take.wav" });
    // The whole of the error output is compared, so the note must appear once and nothing else
    // with it.
    EXPECT_EQ (asIs.err, "Note: take.wav is at 48000 Hz and the impulse response at 44100 Hz; the impulse response is applied as it is (--resample-ir converts it).\n");
    EXPECT_EQ (load ("conv_take.wav").buffer.getNumSamples(), 1000 + 4410 - 1);

    const auto resampled = run ({ "--ir", "ir.wav", "--output-dir", "out", "--resample-ir", "take.wav" });
    EXPECT_EQ (resampled.err, "");
    // The IR's 4410 frames last 0.1 s, which is 4800 frames at 48000 Hz. That gives 5799 frames in
    // place of the 5409 above.
    EXPECT_EQ (load ("conv_take.wav").buffer.getNumSamples(), 1000 + 4800 - 1);
}

TEST_F (ResultOptionsTest, TrimmingTheIrAndKeepingTheLengthShortenTheResult)
{
    // Three impulses in silence: the main one at frame 50, one at half its level at frame 120, and
    // a last one 80 dB down at frame 199. At -20 dB the first two lie above the limit and the last
    // below it.
    std::vector<float> ir (200, 0.0f);
    ir[50] = 1.0f;
    ir[120] = 0.5f;
    ir[199] = 0.0001f;
    writeWav (folder.getChildFile ("ir.wav"), makeBuffer (1, ir), 48000.0, 32);
    const auto source = makeNoise (1, 1000, 15);
    writeWav (folder.getChildFile ("take.wav"), source, 48000.0, 32);

    struct Case
    {
        std::vector<std::string> options;
        int length;
    };

    // The start cut leaves the impulse at frame 0; the tail cut keeps frame 120 and 480 frames
    // (10 ms at 48 kHz) of fade, which here is more than the IR has.
    for (const auto& [options, length] : { Case { { "--ir-trim-start", "-20" }, 1000 + 150 - 1 },
                                           Case { { "--ir-trim-start", "-20", "--ir-trim-tail", "-20" }, 1000 + 150 - 1 },
                                           Case { { "--keep-length" }, 1000 } })
    {
        ASSERT_EQ (run (with ({ "--ir", "ir.wav", "--output-dir", "out", "--no-normalise" }, with (options, { "take.wav" }))).exitStatus, 0);
        const auto result = load ("conv_take.wav");
        ASSERT_EQ (result.buffer.getNumSamples(), length);
        // With the start cut the main impulse sits at frame 0 and the next at frame 70, so frame
        // 10 of the result is frame 10 of the source. With --keep-length alone the impulse stays
        // at frame 50, and frame 10 is still silent.
        EXPECT_NEAR (result.buffer.getSample (0, 10), options[0] == "--keep-length" ? 0.0 : source.getSample (0, 10), 1.0e-6);
    }
}

// The four IR channels are, in order, left to left, left to right, right to left and right to
// right. Output "out" is the left input through channel out plus the right input through channel 2
// + out.
TEST_F (ResultOptionsTest, TrueStereoSumsBothInputsIntoEachOutput)
{
    const auto ir = makeDecayingNoise (4, 64, 16);
    const auto source = makeNoise (2, 500, 17);
    writeWav (folder.getChildFile ("ir.wav"), ir, 44100.0, 32);
    writeWav (folder.getChildFile ("take.wav"), source, 44100.0, 32);

    ASSERT_EQ (run ({ "--ir", "ir.wav", "--output-dir", "out", "--no-normalise", "--true-stereo", "take.wav" }).exitStatus, 0);
    const auto result = load ("conv_take.wav");
    ASSERT_EQ (result.buffer.getNumChannels(), 2);
    // 500 + 64 - 1 frames.
    ASSERT_EQ (result.buffer.getNumSamples(), 563);

    for (int out = 0; out < 2; ++out)
    {
        const auto fromLeft = directConvolution (source.getReadPointer (0), 500, ir.getReadPointer (out), 64);
        const auto fromRight = directConvolution (source.getReadPointer (1), 500, ir.getReadPointer (2 + out), 64);

        for (int n = 0; n < 563; ++n)
            ASSERT_NEAR (result.buffer.getSample (out, n), fromLeft[static_cast<size_t> (n)] + fromRight[static_cast<size_t> (n)], 1.0e-5) << out << ", " << n;
    }
}

TEST_F (ResultOptionsTest, ANonWavSourceIsReadAndItsOutputTakesTheOutputFormatsExtension)
{
    writeWav (folder.getChildFile ("ir.wav"), makeBuffer (1, { 1.0f }), 44100.0, 24);
    writeWav (folder.getChildFile ("take.wav"), makeBuffer (1, { 0.5f, -0.25f }), 44100.0, 24);
    // This run makes the FLAC source for the next one. An empty prefix and "." as the folder place
    // take.flac beside take.wav, which stays because the extension differs.
    ASSERT_EQ (run ({ "--ir", "ir.wav", "--output-dir", ".", "--prefix", "", "--format", "flac", "take.wav" }).exitStatus, 0);
    ASSERT_TRUE (folder.getChildFile ("take.flac").existsAsFile());

    // No --format here, so the output is a WAV file although the source is FLAC.
    const auto result = run ({ "--ir", "ir.wav", "--output-dir", "out", "take.flac" });

    EXPECT_EQ (result.exitStatus, 0);
    EXPECT_EQ (result.out, "1 of 1 files convolved successfully.\n");
    EXPECT_EQ (listFileNames (output), juce::StringArray ({ "conv_take.wav" })) << "the FLAC source's output takes the WAV name";
}

// The cases are values out of range, values that cannot be read, options that need another one and
// options that rule each other out. Neither ir.wav nor take.wav is written in this test, so the
// expected message also shows that the options are checked before the files.
TEST_F (ResultOptionsTest, OptionsThatCannotBeMetAreUsageMistakes)
{
    struct Case
    {
        std::vector<std::string> options;
        const char* mistake;
    };

    // The last case gives a value that starts with a dash. It is still taken as the level of
    // --ir-trim-tail and then refused, not read as another option.
    for (const auto& [options, mistake] : {
             Case { { "--mix", "101" }, "option '--mix' needs a percentage from 0 to 100, not '101'" },
             Case { { "--mix", "half" }, "option '--mix' needs a percentage from 0 to 100, not 'half'" },
             Case { { "--peak", "1" }, "option '--peak' needs a level in dB from -400 to 0, not '1'" },
             Case { { "--gain", "3" }, "option '--gain' needs --no-normalise" },
             Case { { "--no-normalise", "--peak", "-1" }, "options '--peak' and '--no-normalise' exclude each other" },
             Case { { "--bits", "32" }, "option '--bits' needs 16, 24, 32f or source, not '32'" },
             Case { { "--format", "mp3" }, "option '--format' needs wav, flac, w64 or caf, not 'mp3'" },
             Case { { "--dither-seed", "4" }, "option '--dither-seed' needs --dither" },
             Case { { "--ir-trim-tail", "-x" }, "option '--ir-trim-tail' needs a level in dB from -400 to 0, not '-x'" },
         })
    {
        const auto result = run (with ({ "--ir", "ir.wav", "--output-dir", "out" }, with (options, { "take.wav" })));
        EXPECT_EQ (result.exitStatus, 2) << mistake;
        EXPECT_EQ (result.err, juce::String ("tarvox-cli: ") + mistake + "\nTry 'tarvox-cli --help'.\n");
    }
}

namespace
{
/** What -v said of a file's loudness: before and after its gain, and whether the ceiling held it. */
struct VerboseLoudness
{
    double before = 0.0, after = 0.0;
    bool held = false;
};

// Looks for the line that starts with "Wrote", the output's full path and a colon, and that has a
// loudness in it. Without such a line the result is empty, which the callers assert on before they
// use it.
std::optional<VerboseLoudness> loudnessLineOf (const juce::String& out, const juce::File& output)
{
    for (const auto& line : juce::StringArray::fromLines (out))
        if (line.startsWith ("Wrote " + output.getFullPathName() + ": ") && line.contains (", loudness "))
        {
            // getDoubleValue reads the number at the start of the text and stops at whatever
            // follows. The first value therefore comes right after ", loudness " and the second
            // after "then ".
            const auto numbers = line.fromFirstOccurrenceOf (", loudness ", false, false);
            return VerboseLoudness { numbers.getDoubleValue(), numbers.fromFirstOccurrenceOf ("then ", false, false).getDoubleValue(), line.endsWith ("(held by the peak ceiling)") };
        }
    return std::nullopt;
}
} // namespace

TEST_F (ResultOptionsTest, LoudnessNormalisesEachFileAndTheReportAndVerboseSayBeforeAndAfter)
{
    // A 1 kHz sine in both channels is as loud, in LUFS, as its peak in dBFS.
    const auto sineAt = [] (double dbfs) {
        // Five seconds in two channels. With the sine in one channel alone the loudness would read
        // about 3 LU lower and no longer match the peak.
        juce::AudioBuffer<float> buffer (2, 48000 * 5);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (c, i, static_cast<float> (std::pow (10.0, dbfs / 20.0) * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0)));
        return buffer;
    };
    writeWav (folder.getChildFile ("ir.wav"), makeBuffer (1, { 1.0f }), 48000.0, 32);
    writeWav (folder.getChildFile ("soft.wav"), sineAt (-40.0), 48000.0, 32);
    writeWav (folder.getChildFile ("hot.wav"), sineAt (-10.0), 48000.0, 32);

    // Each file on its own, under a ceiling that holds both below the target.
    const auto result = run ({ "--ir", "ir.wav", "--output-dir", "out", "--loudness", "-23", "--peak", "-30", "--per-file-gain", "-v", "--report", "r.csv", "soft.wav", "hot.wav" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    // The target of -23 would need +17 dB for the soft file and -13 dB for the hot one. The
    // ceiling of -30 dBFS allows +10 dB and -20 dB, so both end at -30 and both count as held.
    for (const auto& [name, level] : { std::pair { "conv_soft.wav", -40.0 }, std::pair { "conv_hot.wav", -10.0 } })
    {
        const auto said = loudnessLineOf (result.out, output.getChildFile (name));
        ASSERT_TRUE (said.has_value()) << result.out;
        EXPECT_NEAR (said->before, level, 0.02) << name;
        EXPECT_NEAR (said->after, -30.0, 0.02) << name << ": at the ceiling's loudness, as a sine is as loud as its peak";
        EXPECT_TRUE (said->held) << name;
    }

    const auto rows = juce::StringArray::fromLines (folder.getChildFile ("r.csv").loadFileAsString().trimEnd());
    ASSERT_EQ (rows.size(), 3);
    // With --loudness the report has three more columns, placed after the usual ones so that those
    // keep their positions.
    EXPECT_TRUE (rows[0].endsWith (",clipped samples,loudness before,loudness after,peak limited")) << rows[0];
    EXPECT_TRUE (rows[1].endsWith (",yes")) << rows[1];

    // One gain for both: the louder at the target, the other 30 LU below it.
    const auto shared = run ({ "--ir", "ir.wav", "--output-dir", "out", "--loudness", "-23", "-v", "soft.wav", "hot.wav" });
    // The louder file sets the shared gain: from -10 to -23 is -13 dB, and the same -13 dB takes
    // the soft file from -40 to -53.
    const auto hot = loudnessLineOf (shared.out, output.getChildFile ("conv_hot.wav")), soft = loudnessLineOf (shared.out, output.getChildFile ("conv_soft.wav"));
    ASSERT_TRUE (hot.has_value() && soft.has_value()) << shared.out;
    EXPECT_NEAR (hot->after, -23.0, 0.005);
    EXPECT_NEAR (soft->after, -53.0, 0.02);
    EXPECT_FALSE (hot->held);

    const auto refused = run ({ "--ir", "ir.wav", "--output-dir", "out", "--loudness", "-23", "--no-normalise", "soft.wav" });
    // A loudness target is a way of normalising, so it cannot go together with --no-normalise.
    EXPECT_EQ (refused.exitStatus, 2);
}

// The program writes a sweep and its inverse filter, the test mixes a known response out of copies
// of the sweep, and --deconvolve has to give that response back: a direct sound and one
// reflection.
TEST_F (ResultOptionsTest, ASweepAndItsInverseMeasureASystemFromARecording)
{
    auto result = run ({ "sweep", "--rate", "48000", "--seconds=2", "--from", "40", "--to", "16000", "sweep.wav" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    juce::String error;
    const auto sweep = loadAudioFile (folder.getChildFile ("sweep.wav"), error).buffer;
    // Two seconds at 48000 Hz.
    ASSERT_EQ (sweep.getNumSamples(), 96000);
    // The inverse is found later by its name, the sweep's with "-inverse" added, in the same
    // folder.
    ASSERT_TRUE (folder.getChildFile ("sweep-inverse.wav").existsAsFile());

    // A system that delays by nothing and answers with half the level, a reflection after 100 ms.
    juce::AudioBuffer<float> recording (1, 96000 + 24000);
    recording.clear();
    recording.addFrom (0, 0, sweep, 0, 0, 96000, 0.5f);
    // 4800 frames are the 100 ms. The 24000 spare frames of the recording hold the end of this
    // delayed copy.
    recording.addFrom (0, 4800, sweep, 0, 0, 96000, 0.25f);
    writeWav (folder.getChildFile ("room.wav"), recording, 48000.0, 32);

    result = run ({ "--deconvolve", "sweep.wav", "--ir-length", "0.2", "--no-normalise", "--output-dir", "out", "room.wav" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    const auto measured = loadAudioFile (output.getChildFile ("conv_room.wav"), error).buffer;
    // 0.2 s at 48000 Hz.
    ASSERT_EQ (measured.getNumSamples(), 9600);
    // An impulse of gain one in the sweep's band: its height is the share of the spectrum the
    // band covers.
    const auto* samples = measured.getReadPointer (0);
    // Subtracting the start turns the pointer to the largest absolute sample into its index, which
    // must be 0.
    EXPECT_EQ (std::max_element (samples, samples + 9600, [] (float a, float b) { return std::abs (a) < std::abs (b); }) - samples, 0) << "the direct sound at the start";
    // The sweep covers 40 to 16000 Hz of the 24000 Hz below half the rate, a share of 0.665. At
    // half the level the expected height is about 0.33.
    EXPECT_NEAR (measured.getSample (0, 0), 0.5f * (16000.0f - 40.0f) / 24000.0f, 0.03f);
    // As a ratio the share of the band cancels out, leaving 0.25 / 0.5.
    EXPECT_NEAR (measured.getSample (0, 4800) / measured.getSample (0, 0), 0.5f, 0.01f) << "the reflection where it was, at its level";
    EXPECT_LT (std::abs (measured.getSample (0, 2400)), 0.005f) << "silence between";

    // Without --ir-length, as long as the recording less the sweep.
    result = run ({ "--deconvolve", "sweep.wav", "--output-dir", "out", "room.wav" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    // 120000 frames of recording less 96000 of sweep.
    EXPECT_EQ (loadAudioFile (output.getChildFile ("conv_room.wav"), error).buffer.getNumSamples(), 24000);

    // room.wav exists but has no room-inverse.wav beside it, so the second case gets past the
    // check for the sweep and fails at the one for its inverse.
    const struct
    {
        std::vector<std::string> arguments;
        juce::String err;
    } refusals[] {
        { { "--deconvolve", "nosweep.wav", "--output-dir", "out", "room.wav" }, "Error: Sweep not found: " + folder.getChildFile ("nosweep.wav").getFullPathName() + "\n" },
        { { "--deconvolve", "room.wav", "--output-dir", "out", "room.wav" }, "Error: Inverse filter not found beside the sweep: " + folder.getChildFile ("room-inverse.wav").getFullPathName() + " ('tarvox-cli sweep' writes it)\n" },
        { { "sweep", "--from", "100", "--to", "30000", "x.wav" }, "tarvox-cli sweep: The sweep must rise from at least 1 Hz to at most half the sample rate.\n" },
    };
    for (const auto& refusal : refusals)
    {
        result = run (refusal.arguments);
        EXPECT_EQ (result.exitStatus, 2);
        EXPECT_EQ (result.err, refusal.err);
    }
}

// The response is what remains after the sweep's length is taken off the recording, so a recording
// of exactly the sweep's length has nothing to give and fails like a shorter one. That failure
// must not stop the other recording in the batch.
TEST_F (ResultOptionsTest, ARecordingNoLongerThanTheSweepFailsThatFileAlone)
{
    ASSERT_EQ (run ({ "sweep", "--rate", "48000", "--seconds=1", "sweep.wav" }).exitStatus, 0);
    juce::String error;
    auto sweep = loadAudioFile (folder.getChildFile ("sweep.wav"), error).buffer;
    ASSERT_EQ (sweep.getNumSamples(), 48000);

    // A recording with room for the response after the sweep, beside one without.
    juce::AudioBuffer<float> room (1, 48000 + 4800);
    // Cleared first, as the buffer's samples are not set when it is made; the last 4800 frames
    // then stay silent as the room after the sweep.
    room.clear();
    room.copyFrom (0, 0, sweep, 0, 0, 48000);
    writeWav (folder.getChildFile ("room.wav"), room, 48000.0, 32);

    struct Case
    {
        const char* name;
        int frames; ///< of the sweep, at its rate
        double rate;
        std::vector<std::string> options;
    };

    // At 44.1 kHz and converted, the sweep is 44100 frames long.
    for (const auto& [name, frames, rate, options] : { Case { "just.wav", 48000, 48000.0, {} },
                                                       Case { "cut.wav", 30000, 48000.0, {} },
                                                       Case { "just.wav", 48000, 48000.0, { "--ir-length", "0.05" } },
                                                       Case { "converted.wav", 48000, 44100.0, { "--resample-ir" } } })
    {
        // just.wav occurs twice, so the option is added to tell the two cases apart.
        SCOPED_TRACE (std::string (name) + (options.empty() ? "" : " " + options[0]));
        // The inner buffer refers to the first "frames" frames of the sweep without copying them.
        // It needs write pointers for that, which is why sweep is not const.
        const auto recording = IrResampler::toRate (juce::AudioBuffer<float> (sweep.getArrayOfWritePointers(), 1, frames), 48000.0, rate, frames).buffer;
        // For converted.wav this is 48000 * 44100 / 48000 = 44100 frames, as long as the sweep
        // once it is converted to the same rate. Comparing the recording with the sweep's 48000
        // unconverted frames would judge it by the wrong length.
        ASSERT_EQ (recording.getNumSamples(), static_cast<int> (frames * rate / 48000.0));
        writeWav (folder.getChildFile (name), recording, rate, 32);
        // Emptied for each case, or a conv_room.wav left by the one before would pass for this
        // run's output.
        ASSERT_TRUE (output.deleteRecursively() && output.createDirectory().wasOk());

        const auto result = run (with ({ "--deconvolve", "sweep.wav", "--output-dir", "out", "--report", "r.csv" }, with (options, { name, "room.wav" })));
        // Status 1, since room.wav in the same batch is measured and written.
        EXPECT_EQ (result.exitStatus, 1);
        const juce::String reason ("The recording is not longer than the sweep: record some silence after it");
        EXPECT_EQ (result.err, juce::String (name) + ": " + reason + "\n");
        EXPECT_TRUE (folder.getChildFile ("r.csv").loadFileAsString().contains (",failed: " + reason + ",")) << folder.getChildFile ("r.csv").loadFileAsString();
        EXPECT_EQ (listFileNames (output), juce::StringArray ({ "conv_room.wav" })) << "nothing written for it, the other recording written";
    }
}

// The same system is recorded at the sweep's own rate and at another one. Comparing how much
// energy strays from the direct sound in each shows what the conversion of the sweep's inverse
// adds.
TEST_F (ResultOptionsTest, ARecordingAtAnotherRateIsMeasuredAsCleanlyWhenTheIrIsConverted)
{
    ASSERT_EQ (run ({ "sweep", "--rate", "48000", "--seconds=1", "--from", "40", "--to", "16000", "sweep.wav" }).exitStatus, 0);
    juce::String error;
    const auto sweep = loadAudioFile (folder.getChildFile ("sweep.wav"), error).buffer;
    ASSERT_EQ (sweep.getNumSamples(), 48000);

    // A system that answers with half the level and nothing else, recorded at either rate with a
    // quarter of a second after the sweep: the share of the measured response's energy a
    // millisecond after its direct sound, which the band's edges leave above 0.
    std::map<double, double> energyAfter;

    for (const auto rate : { 48000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        // Stands for a device that played the sweep and recorded it at its own rate, so the
        // recording holds the sweep at that rate. Its length has to be asked for, as it differs
        // from 48000 at 44100 Hz.
        const auto sweepAtRate = IrResampler::toRate (sweep, 48000.0, rate, 48000).buffer;
        const auto sweepLength = sweepAtRate.getNumSamples();
        // A quarter of a second is 12000 frames at 48000 Hz and 11025 at 44100 Hz; the measured
        // response must have that length.
        juce::AudioBuffer<float> recording (1, sweepLength + static_cast<int> (rate / 4));
        recording.clear();
        recording.addFrom (0, 0, sweepAtRate, 0, 0, sweepLength, 0.5f);
        writeWav (folder.getChildFile ("room.wav"), recording, rate, 32);

        // The option is given at both rates, so the two runs differ in the recording alone.
        const auto result = run ({ "--deconvolve", "sweep.wav", "--resample-ir", "--output-dir", "out", "room.wav" });
        ASSERT_EQ (result.exitStatus, 0) << result.err;
        const auto measured = load ("conv_room.wav").buffer;
        ASSERT_EQ (measured.getNumSamples(), static_cast<int> (rate / 4)) << "as long as the recording less the sweep at its rate";

        const auto* samples = measured.getReadPointer (0);
        EXPECT_EQ (std::max_element (samples, samples + measured.getNumSamples(), [] (float a, float b) { return std::abs (a) < std::abs (b); }) - samples, 0) << "the direct sound at the start";

        double all = 0.0, after = 0.0;
        for (int n = 0; n < measured.getNumSamples(); ++n)
        {
            all += samples[n] * samples[n];
            // One millisecond is 48 frames at 48000 Hz and, cut to a whole number, 44 at 44100 Hz.
            // Frames before that count as the direct sound.
            if (n >= static_cast<int> (rate / 1000))
                after += samples[n] * samples[n];
        }
        // A share of the total and not a sum, so the two rates can be compared although their
        // responses differ in length.
        energyAfter[rate] = after / all;
    }

    // The first limit is absolute: under 1 percent of the energy may lie outside the first
    // millisecond. The second is relative to it, and lets the converted measurement have at most
    // half as much again.
    EXPECT_LT (energyAfter[48000.0], 0.01);
    EXPECT_LT (energyAfter[44100.0], 1.5 * energyAfter[48000.0]) << "as clean as at the sweep's own rate";
}
