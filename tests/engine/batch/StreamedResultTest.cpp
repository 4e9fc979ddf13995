/*
 * Runs each batch twice, once with results held in memory and once streamed, and requires the same
 * files, errors and figures from both. The run method builds a batch in a named folder and
 * collects an Outcome, and expectSame compares two of them. The parameterised test repeats this
 * for several output options and thread counts, and further tests use extreme levels and a source
 * with a sample that is not a number. The last test asks MemoryBudget directly when it chooses to
 * stream and how much memory that takes.
 */
#include "TestFiles.h"
#include "base/FailureTexts.h"
#include "batch/MemoryBudget.h"
#include "tarvox/ConvolutionEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace tarvox;

namespace
{
constexpr juce::int64 plenty = juce::int64 { 1 } << 40;

/** Results read and spilled a wave at a time must be those made whole in memory, byte for
    byte, on any road through the writers: these options take each of them.
*/
struct StreamedCase
{
    const char* name;
    // May be empty, which leaves the batch's options as run sets them.
    std::function<void (BatchOptions&)> apply;
};

// Must stay in the namespace of StreamedCase, where GoogleTest looks for it; failures then show
// the case's name instead of raw bytes.
void PrintTo (const StreamedCase& c, std::ostream* os)
{
    *os << c.name;
}

/** What a batch gave: each output's bytes and its figures. */
struct Outcome
{
    std::vector<juce::MemoryBlock> files;
    // In the order in which the batch reported them, while files follows the order of the sources.
    std::vector<WrittenFile> written;
    juce::StringArray errors;
};

class StreamedResultTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        ir = folder.getChildFile ("ir.wav");
        writeWav (ir, makeNoise (2, 3000, 1), 44100.0, 24);
        writeWav (folder.getChildFile ("a.wav"), makeNoise (2, 300000, 2), 44100.0, 24);
        // An odd number of frames, mono and 16 bits, against the stereo 24-bit a.wav, so one batch
        // mixes depths, channel counts and lengths. The results have 302 999 and 253 000 frames.
        writeWav (folder.getChildFile ("b.wav"), makeNoise (1, 250001, 3), 44100.0, 16);
    }

    /** The batch with every result held (budget plenty) or every result streamed (none). */
    Outcome run (const juce::String& name, std::vector<juce::String> sources, bool streamed, int threads, const std::function<void (BatchOptions&)>& apply = {})
    {
        const auto out = folder.getChildFile (name);
        out.createDirectory();
        std::vector<FilePair> pairs;
        for (const auto& source : sources)
            pairs.push_back ({ folder.getChildFile (source), out.getChildFile ("conv_" + source) });

        Outcome outcome;
        BatchOptions options;
        // A budget of zero leaves no room to hold a result, while the physical limit stays at
        // plenty so that no source is refused for its size.
        options.limits = MemoryLimits { streamed ? 0 : plenty, plenty };
        options.threads = threads;
        // Refers to the local outcome, which is alive until processBatch has returned.
        options.fileWrittenCallback = [&outcome] (const WrittenFile& file) { outcome.written.push_back (file); };
        if (apply)
            apply (options);

        ConvolutionEngine::processBatch (pairs, ir, true, outcome.errors, {}, options);

        // Adds a block even if the output is missing, so index i stands for the same source in
        // both outcomes.
        for (const auto& pair : pairs)
            pair.outputFile.loadFileAsData (outcome.files.emplace_back());
        return outcome;
    }

    void expectSame (const Outcome& streamed, const Outcome& whole, const juce::String& what)
    {
        SCOPED_TRACE (what.toStdString());
        EXPECT_EQ (streamed.errors, whole.errors);
        // An ASSERT here, because the loop below indexes both vectors by the size of one. It
        // returns from this helper only, not from the calling test.
        ASSERT_EQ (streamed.files.size(), whole.files.size());
        for (size_t i = 0; i < whole.files.size(); ++i)
        {
            // Two empty blocks compare through a null pointer; a missing output is empty on both sides.
            const auto same = streamed.files[i].getSize() == whole.files[i].getSize() && (whole.files[i].isEmpty() || streamed.files[i] == whole.files[i]);
            EXPECT_TRUE (same) << "output " << i << " differs";
        }

        ASSERT_EQ (streamed.written.size(), whole.written.size());
        for (size_t i = 0; i < whole.written.size(); ++i)
        {
            // The figures are compared for equality and not within a tolerance, as streaming must
            // not change even the last bit.
            EXPECT_EQ (streamed.written[i].clippedSamples, whole.written[i].clippedSamples) << i;
            EXPECT_EQ (streamed.written[i].gain, whole.written[i].gain) << i;
            EXPECT_EQ (streamed.written[i].peak, whole.written[i].peak) << i;
            EXPECT_TRUE (juce::exactlyEqual (streamed.written[i].loudness, whole.written[i].loudness)) << i;
        }
    }

    juce::File ir;
};

class StreamedRoadTest : public StreamedResultTest
    , public ::testing::WithParamInterface<StreamedCase>
{
};
} // namespace

TEST_P (StreamedRoadTest, GivesTheBytesAndFiguresOfTheResultMadeWhole)
{
    // The reference is made once, on one thread, and both streamed runs are compared with it.
    const auto whole = run ("whole", { "a.wav", "b.wav" }, false, 1, GetParam().apply);
    ASSERT_EQ (whole.written.size(), 2u) << whole.errors.joinIntoString ("\n");

    for (const auto threads : { 1, 3 })
        expectSame (run ("streamed" + juce::String (threads), { "a.wav", "b.wav" }, true, threads, GetParam().apply), whole, juce::String (threads) + " threads");
}

INSTANTIATE_TEST_SUITE_P (Roads,
                          StreamedRoadTest,
                          ::testing::Values (StreamedCase { "WavAtTheSourcesDepth", {} },
                                             StreamedCase { "SixteenBitsDithered", [] (BatchOptions& o) { o.outputFormat.depth = OutputFormat::Depth::int16; o.dither = true; } },
                                             StreamedCase { "Flac", [] (BatchOptions& o) { o.outputFormat.container = OutputFormat::Container::flac; } },
                                             StreamedCase { "AFixedGainThatClips", [] (BatchOptions& o) { o.normalise = false; o.gainDb = 30.0; } },
                                             StreamedCase { "ToALoudness", [] (BatchOptions& o) { o.targetLoudness = -23.0; } }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (StreamedResultTest, AFloatSourceOfAnUnsafeLevelIsConvolvedAgainAtASafeOne)
{
    // Far above any float sum's reach once convolved, and far below it: the level is known
    // only once the whole source was read.
    for (const auto level : { 0x1p60f, 0x1p-60f })
    {
        auto loud = makeNoise (2, 300000, 4);
        loud.applyGain (level);
        // Written at 32 bits to keep the level; at 24 bits the quiet source would round to
        // silence.
        writeWav (folder.getChildFile ("loud.wav"), loud, 44100.0, 32);
        const auto whole = run ("whole", { "loud.wav", "a.wav" }, false, 2);
        ASSERT_EQ (whole.written.size(), 2u) << whole.errors.joinIntoString ("\n");
        expectSame (run ("streamed", { "loud.wav", "a.wav" }, true, 2), whole, juce::String (level));
    }
}

TEST_F (StreamedResultTest, ASourceThatIsNotANumberPartWayFailsAsWholeAndTheOthersAreWritten)
{
    auto broken = makeNoise (2, 300000, 5);
    // Two thirds of the way through the second channel, so a streamed source has good samples
    // ahead of the bad one.
    broken.setSample (1, 200000, std::numeric_limits<float>::quiet_NaN());
    writeWav (folder.getChildFile ("broken.wav"), broken, 44100.0, 32);

    const auto streamed = run ("streamed", { "a.wav", "broken.wav", "b.wav" }, true, 2);
    EXPECT_EQ (streamed.errors, juce::StringArray ("broken.wav: " + FailureTexts::notFinite (folder.getChildFile ("broken.wav").getFullPathName())));
    EXPECT_EQ (listFileNames (folder.getChildFile ("streamed")), juce::StringArray ({ "conv_a.wav", "conv_b.wav" }));
    // The error names the source's path and not the output folder, so the texts of the two runs
    // can be equal. The missing output of broken.wav is an empty block in both.
    expectSame (streamed, run ("whole", { "a.wav", "broken.wav", "b.wav" }, false, 2), "beside the batch made whole");
}

TEST (StreamedPlanTest, StreamsAStreamableSourceTheBudgetCannotHoldOrLongerThanItsWorkInMemoryThatDoesNotGrowWithItsLength)
{
    const MemoryBudget none ({ 0, plenty }, 4), roomy ({ plenty, plenty }, 4);

    for (const auto* budget : { &none, &roomy })
    {
        SCOPED_TRACE (budget == &none ? "no budget" : "a roomy budget");
        // With 2 × (172 800 000 + 99 999) samples of 4 bytes, the hour's result takes about 1.38
        // GB, so the peak must stay below about 173 MB. The half hour must need the same peak,
        // which shows that it does not depend on the length.
        const auto halfAnHour = budget->plan (2, 48000 * 1800, 2, 100'000, true), anHour = budget->plan (2, 48000 * 3600, 2, 100'000, true);
        EXPECT_TRUE (anHour.streamed);
        EXPECT_FALSE (anHour.resultHeld);
        EXPECT_EQ (anHour.peakBytes, halfAnHour.peakBytes);
        EXPECT_LT (anHour.peakBytes, anHour.resultBytes / 8);
        EXPECT_LE (anHour.peakBytes, juce::int64 { 512 } << 20);
        // The last argument says whether the source can be streamed; without it even an hour under
        // no budget is not.
        EXPECT_FALSE (budget->plan (2, 48000 * 3600, 2, 100'000, false).streamed);
    }

    // A result shorter than the streamed road's working memory is held where the budget allows.
    const auto twoMinutes = roomy.plan (2, 48000 * 120, 2, 100'000, true);
    EXPECT_FALSE (twoMinutes.streamed);
    EXPECT_TRUE (twoMinutes.resultHeld);
    EXPECT_TRUE (none.plan (2, 48000 * 120, 2, 100'000, true).streamed);
}
