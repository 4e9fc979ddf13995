/*
 * Tests the loudness meter on sines of known level, then the batch path that uses it to choose
 * gains. The batch tests write two sources 20 dB apart, convolve them with a unit impulse, and
 * measure the output files again with the same meter. Each run also reports through a callback, so
 * the tests can compare the loudness and limiting reported for a file with what was written. A
 * batch either gives each file its own gain or shares one among them.
 */
#include "shape/Loudness.h"
#include "TestFiles.h"
#include "read/AudioLoading.h"
#include "tarvox/ConvolutionEngine.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvox;

namespace
{
// dbfs sets the peak of the sine, not its RMS: -23 gives an amplitude of about 0.071. All channels
// carry the same samples, and a fractional frame count is cut down.
juce::AudioBuffer<float> sine (int channels, double rate, double seconds, double frequency, double dbfs)
{
    juce::AudioBuffer<float> buffer (channels, static_cast<int> (rate * seconds));
    const auto amplitude = std::pow (10.0, dbfs / 20.0);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (c, i, static_cast<float> (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / rate)));
    return buffer;
}
} // namespace

TEST (LoudnessTest, MeasuresTheReferenceSinesOfEbuTech3341)
{
    // A 1 kHz sine at -23 dBFS in both channels reads -23.0 LUFS, -33 dBFS -33.0 LUFS; one
    // channel alone is 3 LU quieter than both; silence has no loudness.
    for (const auto rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        EXPECT_NEAR (Loudness::integrated (sine (2, rate, 20.0, 1000.0, -23.0), rate), -23.0, 0.1);
        EXPECT_NEAR (Loudness::integrated (sine (2, rate, 20.0, 1000.0, -33.0), rate), -33.0, 0.1);
        EXPECT_NEAR (Loudness::integrated (sine (1, rate, 20.0, 1000.0, -23.0), rate), -26.0, 0.1);
        // 48000 frames last over a second at both rates, longer than the meter's standard 400 ms
        // block, so the infinite result comes from the silence and not from a signal too short to
        // measure.
        juce::AudioBuffer<float> silence (2, 48000);
        silence.clear();
        EXPECT_EQ (Loudness::integrated (silence, rate), -std::numeric_limits<double>::infinity());
    }
}

namespace
{
/** Sources through a one-sample IR of 1.0, written as floats, so that the outputs are the
    sources with their gains.
*/
class LoudnessBatchTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        // The base class goes first, since the lines below write into folder.
        TemporaryFolderTest::SetUp();
        writeWav (folder.getChildFile ("ir.wav"), makeBuffer (1, { 1.0f }), 48000.0, 32);
        writeWav (folder.getChildFile ("quiet.wav"), sine (2, 48000.0, 10.0, 1000.0, -40.0), 48000.0, 32);
        writeWav (folder.getChildFile ("loud.wav"), sine (2, 48000.0, 10.0, 1000.0, -20.0), 48000.0, 32);
        options.outputFormat.depth = OutputFormat::Depth::float32;
        options.targetLoudness = -23.0;
        // A ceiling of full scale stays out of the way here: at -23 LUFS these sines peak near -23
        // dBFS.
        options.targetPeak = 1.0f;
        // Entries are keyed by output name, so a later run in the same test overwrites those of
        // the run before.
        options.fileWrittenCallback = [this] (const WrittenFile& file) { written[file.outputFile.getFileName()] = file; };
    }

    // The rate is fixed because the sources and the IR are all written at 48000 Hz.
    double loudnessOf (const juce::String& name) const
    {
        juce::String error;
        return Loudness::integrated (loadAudioFile (folder.getChildFile (name), error).buffer, 48000.0);
    }

    // Returns the number that processBatch gives back, which the tests expect to be 2, one for
    // each source. With shared set, one gain serves both files.
    int run (bool shared)
    {
        juce::StringArray errors;
        return ConvolutionEngine::processBatch ({ { folder.getChildFile ("quiet.wav"), folder.getChildFile ("out_quiet.wav") }, { folder.getChildFile ("loud.wav"), folder.getChildFile ("out_loud.wav") } },
                                                folder.getChildFile ("ir.wav"),
                                                shared,
                                                errors,
                                                {},
                                                options);
    }

    BatchOptions options;
    std::map<juce::String, WrittenFile> written;
};
} // namespace

TEST_F (LoudnessBatchTest, BringsEachFileOrTheLoudestOfTheBatchToTheTarget)
{
    ASSERT_EQ (run (false), 2);
    EXPECT_NEAR (loudnessOf ("out_quiet.wav"), -23.0, 0.05);
    EXPECT_NEAR (loudnessOf ("out_loud.wav"), -23.0, 0.05);
    // The reported loudness is that of the result before its gain: -40 here, although the file
    // itself now measures -23.
    EXPECT_NEAR (written["out_quiet.wav"].loudness, -40.0, 0.1);
    EXPECT_NEAR (written["out_loud.wav"].loudness, -20.0, 0.1);
    EXPECT_FALSE (written["out_quiet.wav"].peakLimited);

    // Measured in their spill files, the results come to the same.
    options.limits = MemoryLimits { 0, juce::int64 { 1 } << 40 };
    ASSERT_EQ (run (false), 2);
    EXPECT_NEAR (loudnessOf ("out_quiet.wav"), -23.0, 0.05);
    EXPECT_NEAR (written["out_loud.wav"].loudness, -20.0, 0.1);
    options.limits.reset();

    // One gain: the loudest at the target, the other 20 LU below it still.
    ASSERT_EQ (run (true), 2);
    // The loud file sets the shared gain at -23 - (-20) = -3 dB, which takes the quiet one from
    // -40 to -43.
    EXPECT_NEAR (loudnessOf ("out_loud.wav"), -23.0, 0.05);
    EXPECT_NEAR (loudnessOf ("out_quiet.wav"), -43.0, 0.1);
}

TEST_F (LoudnessBatchTest, ThePeakCeilingHoldsAGainThatWouldPassIt)
{
    // -5 LUFS asks the quiet sine for 35 dB; its peak at -40 dBFS would pass -6 dBFS.
    options.targetLoudness = -5.0;
    options.targetPeak = static_cast<float> (std::pow (10.0, -6.0 / 20.0));
    // Unlimited, the quiet sine would peak near -5 dBFS, so the ceiling cuts its gain to about 34
    // dB.
    ASSERT_EQ (run (false), 2);

    juce::String error;
    const auto quiet = loadAudioFile (folder.getChildFile ("out_quiet.wav"), error);
    EXPECT_NEAR (quiet.buffer.getMagnitude (0, quiet.buffer.getNumSamples()), options.targetPeak, 1.0e-4);
    EXPECT_TRUE (written["out_quiet.wav"].peakLimited);
    EXPECT_NEAR (loudnessOf ("out_quiet.wav"), -6.0, 0.1) << "a 1 kHz sine in both channels is as loud as its peak";
}
