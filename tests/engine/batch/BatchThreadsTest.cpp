/*
 * Checks that the number of threads changes how a batch is run but not what it produces. One mixed
 * batch, with sources that fail among those that succeed, is run on one thread as the reference
 * and then on several, and files, errors, progress and reports are compared in order. Two further
 * tests look at the limits: a memory limit that leaves room for one source at a time, and a thread
 * request far beyond the work at hand.
 */
#include "TestFiles.h"

#include "base/FailureTexts.h"
#include "batch/MemoryBudget.h"
#include "convolve/OverlapAddConvolver.h"
#include "tarvox/ConvolutionEngine.h"

using namespace tarvox;

namespace
{
/** What a batch did, as far as anyone outside it can tell. */
struct BatchOutcome
{
    int written = 0;
    juce::StringArray errors;
    std::vector<double> progress;
    juce::StringArray filesReported;
    std::vector<juce::MemoryBlock> outputs;
};

struct ThreadsCase
{
    const char* name;
    bool maintainRelativeLevel;
    // Becomes the first of the batch's two memory limits: zero leaves no room for results in
    // memory, and 2^40 bytes is far more than these sources need.
    juce::int64 budgetBytes;
};

void PrintTo (const ThreadsCase& c, std::ostream* os)
{
    *os << c.name;
}

/** Sources of several lengths, rates, depths and channel counts, a missing one, one that is
    no audio and one whose output cannot be written, for a stereo IR.
*/
class ThreadCountTest : public TemporaryFolderTest
    , public ::testing::WithParamInterface<ThreadsCase>
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        ir = folder.getChildFile ("ir.wav");
        writeWav (ir, makeNoise (2, 700, 3), 48000.0, 24);

        struct Source
        {
            const char* name;
            int channels, length, bits;
            double rate;
            float level;
        };

        for (const auto& s : { Source { "a.wav", 1, 30000, 16, 44100.0, 0.3f },
                               Source { "b.wav", 2, 5000, 24, 48000.0, 0.9f },
                               Source { "c.wav", 2, 120000, 32, 96000.0, 0.1f },
                               Source { "d.wav", 1, 1, 8, 22050.0, 0.5f },
                               Source { "e.wav", 2, 64000, 24, 48000.0, 0.6f },
                               // Long enough to be read and written in pieces on every thread.
                               Source { "f.wav", 2, 400000, 24, 44100.0, 0.4f } })
        {
            // The seed comes from the file name, so each source has its own noise and it stays the
            // same from one test run to the next.
            auto buffer = makeNoise (s.channels, s.length, juce::String (s.name).hashCode());
            buffer.applyGain (s.level);
            writeWav (folder.getChildFile (s.name), buffer, s.rate, s.bits);
        }

        folder.getChildFile ("text.wav").replaceWithText ("not audio");
    }

    BatchOutcome run (int threads)
    {
        // Each thread count gets its own folder, so a run can neither find nor replace the files
        // of an earlier one.
        const auto out = folder.getChildFile ("out" + juce::String (threads));
        out.createDirectory();
        out.getChildFile ("conv_e.wav").createDirectory(); // a folder cannot be replaced by a file

        std::vector<FilePair> pairs;
        // The failing sources stand between good ones, at places 1, 3 and 6, so that a thread
        // finishing early has a chance to upset the order of errors and reports.
        for (const auto* name : { "a.wav", "missing.wav", "b.wav", "text.wav", "c.wav", "d.wav", "e.wav", "f.wav" })
            pairs.push_back ({ folder.getChildFile (name), out.getChildFile (juce::String ("conv_") + name) });

        BatchOutcome outcome;
        BatchOptions options;
        // The second limit, the physical memory, is fixed at 2^40 bytes rather than read from the
        // machine, so the plan does not depend on where the test runs.
        options.limits = { GetParam().budgetBytes, juce::int64 { 1 } << 40 };
        options.threads = threads;
        options.fileWrittenCallback = [&] (const WrittenFile& file) { outcome.filesReported.add (file.outputFile.getFileName()); };
        outcome.written = ConvolutionEngine::processBatch (
            pairs,
            ir,
            GetParam().maintainRelativeLevel,
            outcome.errors,
            [&] (double p) { outcome.progress.push_back (p); },
            options);

        for (const auto& pair : pairs)
        {
            // Added before the file is looked for, so that a failed pair leaves an empty block and
            // outputs keep the same indices as pairs.
            outcome.outputs.emplace_back();
            if (pair.outputFile.existsAsFile())
                pair.outputFile.loadFileAsData (outcome.outputs.back());
        }

        // The conv_e.wav listed here is the folder made above, still in place after the failed
        // write. The missing source and the text file leave no output behind.
        EXPECT_EQ (listFileNames (out), juce::StringArray ({ "conv_a.wav", "conv_b.wav", "conv_c.wav", "conv_d.wav", "conv_e.wav", "conv_f.wav" })) << "no temporary file left";
        // The errors name the folder of this run; the rest of each line must match.
        for (auto& line : outcome.errors)
            line = line.replace (out.getFullPathName(), "OUT");
        return outcome;
    }

    juce::File ir;
};
} // namespace

TEST_P (ThreadCountTest, WritesTheSameFilesAndReportsTheSameWhateverTheThreads)
{
    // The reference is checked against fixed expectations first; otherwise all runs could agree on
    // the same wrong result. Of eight pairs three fail, which leaves five written.
    const auto one = run (1);
    EXPECT_EQ (one.written, 5);
    EXPECT_EQ (one.filesReported, juce::StringArray ({ "conv_a.wav", "conv_b.wav", "conv_c.wav", "conv_d.wav", "conv_f.wav" }));
    // Stops the test here if the count is off, because the lines below index into the list. The
    // order expected is that of the pairs: missing.wav, text.wav, then e.wav.
    ASSERT_EQ (one.errors.size(), 3) << one.errors.joinIntoString ("\n");
    EXPECT_TRUE (one.errors[0].startsWith ("missing.wav: "));
    EXPECT_TRUE (one.errors[1].startsWith ("text.wav: "));
    EXPECT_EQ (one.errors[2], "conv_e.wav: " + FailureTexts::couldNotCreateOutput ("OUT/conv_e.wav"));

    // Fifteen is more than the eight pairs, so that run has threads to spare for work within a
    // source.
    for (const int threads : { 2, 3, 15 })
    {
        SCOPED_TRACE (juce::String (threads) + " threads");
        const auto many = run (threads);
        EXPECT_EQ (many.written, one.written);
        EXPECT_EQ (many.errors, one.errors);
        // Compares each progress value and its position exactly, so the callback must be given the
        // same sequence however the work is divided.
        EXPECT_EQ (many.progress, one.progress);
        EXPECT_EQ (many.filesReported, one.filesReported);
        for (size_t i = 0; i < one.outputs.size(); ++i)
        {
            // An output that was never written is an empty block, which the framework's
            // comparison may not be given.
            const auto& a = many.outputs[i];
            const auto& b = one.outputs[i];
            EXPECT_TRUE (a.getSize() == b.getSize() && (a.isEmpty() || a == b)) << "output " << i;
        }
    }
}

// The budget of 600000 bytes falls between the sizes of the results. At four bytes a sample, the
// 5000 stereo frames of b.wav take 40000 bytes, while the 400000 of f.wav take 3200000.
INSTANTIATE_TEST_SUITE_P (Batches,
                          ThreadCountTest,
                          ::testing::Values (ThreadsCase { "SharedGainInMemory", true, juce::int64 { 1 } << 40 },
                                             ThreadsCase { "OwnGainsInMemory", false, juce::int64 { 1 } << 40 },
                                             ThreadsCase { "SharedGainSpilled", true, 0 },
                                             ThreadsCase { "OwnGainsPartlySpilled", false, 600000 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

namespace
{
class SmallMemoryTest : public TemporaryFolderTest
{
};
} // namespace

TEST_F (SmallMemoryTest, RunsFewerSourcesAtOnceRatherThanFailingThem)
{
    const auto ir = folder.getChildFile ("ir.wav");
    writeWav (ir, makeNoise (1, 500, 1), 44100.0, 24);
    std::vector<FilePair> pairs;
    for (int i = 0; i < 6; ++i)
    {
        const auto source = folder.getChildFile ("s" + juce::String (i) + ".wav");
        writeWav (source, makeNoise (1, 40000, i + 10), 44100.0, 24);
        pairs.push_back ({ source, folder.getChildFile ("conv_" + source.getFileName()) });
    }

    // Just the memory for one source at a time, with every result streamed to its spill file.
    constexpr int threads = 4;
    // The numbers repeat the files written above: one channel of 40000 samples and a one-channel
    // IR of 500. They must change together, as must the thread count, or the limit no longer sits
    // exactly at the edge tested below.
    const auto oneAtATime = MemoryBudget ({ 0, juce::int64 { 1 } << 40 }, threads).plan (1, 40000, 1, 500, true).peakBytes;
    BatchOptions options;
    options.limits = { 0, oneAtATime };
    options.threads = threads;
    juce::StringArray errors;

    // Four threads are allowed but memory suffices for one source, so the six only succeed if
    // sources wait for one another.
    EXPECT_EQ (ConvolutionEngine::processBatch (pairs, ir, true, errors, {}, options), 6);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");

    // One byte less, and no source fits even alone.
    options.limits->physicalBytes = oneAtATime - 1;
    // Keeps messages of the first run out of the count below, where each of the six sources must
    // add exactly one.
    errors.clear();
    EXPECT_EQ (ConvolutionEngine::processBatch (pairs, ir, true, errors, {}, options), 0);
    EXPECT_EQ (errors.size(), 6);
}

namespace
{
class ThreadLimitTest : public TemporaryFolderTest
{
};
} // namespace

TEST_F (ThreadLimitTest, StartsNoMoreThreadsThanThereIsWorkFor)
{
    const auto ir = folder.getChildFile ("ir.wav");
    const auto source = folder.getChildFile ("short.wav");
    writeWav (ir, makeNoise (2, 2000, 1), 48000.0, 24);
    writeWav (source, makeNoise (2, 48000, 2), 48000.0, 24);
    // Linux keeps one folder per running thread of the process here, so counting folders counts
    // threads, including those the batch did not start.
    const auto threadsNow = [] { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); };
    // Taken before the batch so that threads already running can be subtracted. With 1 before and
    // a default of 4, up to 5 may be seen.
    const auto before = threadsNow();
    int most = 0;
    BatchOptions options;
    options.threads = 500;
    juce::StringArray errors;

    // The progress callback runs while the batch is under way, which makes it the place to sample
    // the thread count. The highest sample is kept.
    EXPECT_EQ (ConvolutionEngine::processBatch (
                   { { source, folder.getChildFile ("conv_short.wav") } },
                   ir,
                   true,
                   errors,
                   [&] (double) { most = std::max (most, threadsNow()); },
                   options),
               1);
    EXPECT_LE (most - before, OverlapAddConvolver::defaultNumThreads()) << "threads running beside the test's own during the batch";
}
