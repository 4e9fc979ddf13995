/*
 * Requests a stop at different moments and checks what is left on disk. The batch tests ask from
 * inside the progress callback, then expect finished outputs to be loadable, the other outputs to
 * hold their previous text, and no further progress report. Two smaller tests stop a convolution
 * from its own block callback and start a file write with the stop already requested. The write
 * must report a failure and leave the old file alone.
 */
#include "TestFiles.h"

#include "convolve/OverlapAddConvolver.h"
#include "read/AudioLoading.h"
#include "tarvox/ConvolutionEngine.h"
#include "write/WavWriter.h"

#include <unistd.h>

using namespace tarvox;

namespace
{
constexpr juce::int64 plenty = juce::int64 { 1 } << 40;

struct Case
{
    const char* name;
    // Four sources are convolved and then written, and each of these eight steps adds 0.125: 0.5
    // means all are convolved and 0.75 that two are written. Eighths are exact in a double, so the
    // callback can compare with ==.
    double stopAt; // the progress report during which the stop is requested
    int written;
    juce::int64 budget;
};

/** Four sources whose outputs each replace a previous file. */
class StoppedBatchTest : public TemporaryFolderTest
    , public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        ir = folder.getChildFile ("ir.wav");
        writeWav (ir, makeNoise (2, 500, 1), 44100.0, 16);
        out = folder.getChildFile ("out");
        ASSERT_TRUE (out.createDirectory().wasOk());

        for (int i = 0; i < 4; ++i)
        {
            const auto source = folder.getChildFile ("s" + juce::String (i) + ".wav");
            writeWav (source, makeNoise (1, 20000, i + 2), 44100.0, 16);
            pairs.push_back ({ source, out.getChildFile ("conv_s" + juce::String (i) + ".wav") });
            // Plain text rather than audio, so an output the batch never reached can be told from
            // one it wrote.
            pairs.back().outputFile.replaceWithText ("previous " + juce::String (i));
        }
    }

    juce::File ir, out;
    std::vector<FilePair> pairs;
};
} // namespace

TEST_P (StoppedBatchTest, EndsAtTheNextCheckLeavingTheOtherOutputsAsTheyWere)
{
    const auto& c = GetParam();
    std::stop_source stop;
    std::vector<double> progress;
    juce::StringArray errors;

    const auto written = ConvolutionEngine::processBatch (
        pairs,
        ir,
        true,
        errors,
        [&] (double fraction) {
            progress.push_back (fraction);
            if (fraction == c.stopAt)
                stop.request_stop();
        },
        BatchOptions { MemoryLimits { c.budget, plenty }, stop.get_token() });

    EXPECT_EQ (written, c.written);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    EXPECT_EQ (progress.back(), c.stopAt) << "no report after the stop";
    EXPECT_EQ (listFileNames (out), juce::StringArray ({ "conv_s0.wav", "conv_s1.wav", "conv_s2.wav", "conv_s3.wav" }));
    // The process must hold no open file without a name in the output folder, which a listing of
    // names would not show.
    EXPECT_EQ (countUnnamedFilesOpenIn (out, getpid()), 0);

    for (int i = 0; i < 4; ++i)
    {
        juce::String error;
        // Outputs are written in the order of the pairs, so the first c.written are new, each with
        // 20000 + 500 - 1 = 20499 frames.
        if (i < c.written)
            EXPECT_EQ (loadAudioFile (pairs[static_cast<size_t> (i)].outputFile, error).buffer.getNumSamples(), 20499) << i;
        else
            EXPECT_EQ (pairs[static_cast<size_t> (i)].outputFile.loadFileAsString(), "previous " + juce::String (i));
    }
}

INSTANTIATE_TEST_SUITE_P (StopPoints,
                          StoppedBatchTest,
                          ::testing::Values (Case { "BeforeTheImpulseResponse", 0.0, 0, plenty },
                                             Case { "AfterTheFirstSource", 0.125, 0, plenty },
                                             Case { "AfterTheFirstSourceSpilled", 0.125, 0, 0 },
                                             Case { "BeforeTheFirstWrite", 0.5, 0, 0 },
                                             Case { "AfterTheSecondWrite", 0.75, 2, plenty },
                                             Case { "AfterTheThirdWriteSpilled", 0.875, 3, 0 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (StopRequestTest, EndsAConvolutionBetweenWavesOfBlocks)
{
    const auto ir = makeNoise (1, 1000, 3);
    const auto source = makeNoise (1, 1 << 20, 4);
    std::stop_source stop;
    OverlapAddConvolver convolver (ir, { 1, stop.get_token() });
    juce::int64 delivered = 0;
    int blocks = 0;

    convolver.process (source, [&] (int, juce::int64, const float*, int count) {
        delivered += count;
        // Requested from within the second delivery, while the convolver is still at work.
        if (++blocks == 2)
            stop.request_stop();
    });

    // The wave under way when the stop came is still delivered, and nothing after it.
    EXPECT_LT (delivered, source.getNumSamples() / 2);
}

class StoppedWriteTest : public TemporaryFolderTest
{
};

TEST_F (StoppedWriteTest, GivesUpAndLeavesThePreviousFileAndNothingElse)
{
    const auto target = folder.getChildFile ("conv_a.wav");
    ASSERT_TRUE (target.replaceWithText ("the previous take"));
    std::stop_source stop;
    // Requested before the write begins, so the writer finds the stop at its first check.
    stop.request_stop();

    EXPECT_TRUE (WavWriter::write (makeNoise (2, 100000, 5), { target, 44100.0, 24, 1.0f }, stop.get_token()).isNotEmpty());
    EXPECT_EQ (target.loadFileAsString(), "the previous take");
    EXPECT_EQ (listFileNames (folder), juce::StringArray ("conv_a.wav"));
    EXPECT_EQ (countUnnamedFilesOpenIn (folder, getpid()), 0);
}
