/*
 * Runs whole convolution batches on real files in a temporary folder and checks the written audio,
 * the error lines, the progress reports and the callbacks. The fixtures write sources and impulse
 * responses, and the tests or their helpers hand these to ConvolutionEngine::processBatch as pairs
 * of source and output. The outputs are then read back as samples, or compared byte for byte with
 * those of another run that must give the same result. With normalising on, the expected peak is
 * 0.99, reached by one gain for the batch or by one for each file. A batch first convolves its
 * sources and then writes its outputs, and many expectations rest on that order.
 */
#include "TestFiles.h"

#include "base/FailureTexts.h"
#include "base/Peak.h"
#include "batch/MemoryBudget.h"
#include "convolve/OverlapAddConvolver.h"
#include "read/AudioLoading.h"
#include "tarvox/ConvolutionEngine.h"

#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvox;

namespace
{
// The impulse response is a single sample of 1, so convolving leaves a source as it is and each
// expected level follows from the source's peak and the gain alone. A test may point ir at another
// file before it calls run. The helper clears progress but not errors, so a test that checks the
// lines of a second run clears them itself.
class ProcessBatchTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        ir = folder.getChildFile ("ir.wav");
        writeWav (ir, makeBuffer (1, { 1.0f }), 44100.0, 32);
    }

    /** A mono 32-bit source of constant magnitude peak. */
    FilePair makeSource (const juce::String& name, float peak, double sampleRate = 44100.0)
    {
        const auto source = folder.getChildFile (name);
        // The second sample is half the peak with its sign turned, which lets a test read the gain
        // from sample 1 as well: once the peak is brought to 0.99, that sample is -0.495.
        writeWav (source, makeBuffer (1, { peak, -peak / 2.0f, 0.0f }), sampleRate, 32);
        return { source, folder.getChildFile ("conv_" + name) };
    }

    int run (const std::vector<FilePair>& pairs, bool maintainRelativeLevel = true)
    {
        progress.clear();
        return ConvolutionEngine::processBatch (pairs, ir, maintainRelativeLevel, errors, [this] (double p) { progress.push_back (p); });
    }

    static LoadedAudio load (const juce::File& file)
    {
        juce::String error;
        return loadAudioFile (file, error);
    }

    static float peakOf (const juce::File& file) { return Peak::of (load (file).buffer); }

    void expectProgress (const std::vector<double>& expected) const
    {
        // A wrong number of reports ends the helper here, so the loop below cannot index past the
        // end of progress.
        ASSERT_EQ (progress.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR (progress[i], expected[i], 1.0e-3) << "report " << i;
    }

    juce::File ir;
    juce::StringArray errors;
    std::vector<double> progress;
};
} // namespace

TEST_F (ProcessBatchTest, ReportsProgressThroughBothPhases)
{
    std::vector<FilePair> pairs;
    for (auto name : { "a.wav", "b.wav", "c.wav", "d.wav" })
        pairs.push_back (makeSource (name, 0.5f));

    EXPECT_EQ (run (pairs), 4);
    // Convolving fills the first half and writing the second. With four pairs each step is 0.5 / 4
    // = 0.125, and the finished batch reports 1.0 once more after the last file has brought it
    // there.
    expectProgress ({ 0.0, 0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1.0, 1.0 });

    pairs[1].sourceFile = folder.getChildFile ("missing.wav");
    EXPECT_EQ (run (pairs), 3);
    // The missing source still takes its step of 0.125 in the first half, but the second half is
    // shared among the three results that are left, so its steps are 0.5 / 3.
    expectProgress ({ 0.0, 0.125, 0.25, 0.375, 0.5, 0.5 + 0.5 / 3, 0.5 + 1.0 / 3, 1.0, 1.0 });
}

TEST_F (ProcessBatchTest, SharedGainKeepsTheLevelsApart)
{
    const auto a = makeSource ("a.wav", 0.5f), b = makeSource ("b.wav", 0.25f);

    EXPECT_EQ (run ({ a, b }, true), 2);
    // The louder result sets the gain for both: 0.99 / 0.5 = 1.98, which takes the other one from
    // 0.25 to 0.495 and keeps the ratio of two to one.
    EXPECT_NEAR (peakOf (a.outputFile), 0.99f, 1.0e-6f);
    EXPECT_NEAR (peakOf (b.outputFile), 0.495f, 1.0e-6f);
    EXPECT_TRUE (errors.isEmpty());
}

TEST_F (ProcessBatchTest, PerFileGainBringsEachResultToTarget)
{
    const auto a = makeSource ("a.wav", 0.5f), b = makeSource ("b.wav", 0.25f), exact = makeSource ("exact.wav", 0.99f);

    EXPECT_EQ (run ({ a, b, exact }, false), 3);
    EXPECT_NEAR (peakOf (a.outputFile), 0.99f, 1.0e-6f);
    EXPECT_NEAR (peakOf (b.outputFile), 0.99f, 1.0e-6f);
    // Halving a float is exact, so this sample can be compared without a tolerance, which might
    // hide a gain that was rounded slightly away from 1.
    EXPECT_EQ (load (exact.outputFile).buffer.getSample (0, 1), -0.495f) << "a peak of exactly 0.99 gets a gain of 1";
}

TEST_F (ProcessBatchTest, SilentResultsStaySilentAndAreWritten)
{
    for (const auto maintainRelativeLevel : { true, false })
    {
        const auto quiet = makeSource ("quiet.wav", 0.0f), loud = makeSource ("loud.wav", 0.1f);

        EXPECT_EQ (run ({ quiet, loud }, maintainRelativeLevel), 2);
        EXPECT_EQ (peakOf (quiet.outputFile), 0.0f);
        // The silent result does not hold back the gain in either mode: the loud one gets 0.99 /
        // 0.1 = 9.9.
        EXPECT_NEAR (peakOf (loud.outputFile), 0.99f, 1.0e-6f);

        // Here even the shared peak is 0, and no finite gain would bring that to 0.99. The file
        // must still be written and counted, with zeros in it rather than infinities or NaNs.
        EXPECT_EQ (run ({ quiet }, maintainRelativeLevel), 1) << "an all-silent batch";
        EXPECT_EQ (peakOf (quiet.outputFile), 0.0f);
    }
    EXPECT_TRUE (errors.isEmpty());
}

TEST_F (ProcessBatchTest, AUnityImpulseResponsePassesEveryIntegerLevelExactlyAndSilenceStaysZero)
{
    struct Case
    {
        OutputFormat::Container container;
        OutputFormat::Depth depth;
        int bits;
    };

    for (const auto& c : { Case { OutputFormat::Container::wav, OutputFormat::Depth::int16, 16 },
                           Case { OutputFormat::Container::wav, OutputFormat::Depth::int24, 24 },
                           Case { OutputFormat::Container::flac, OutputFormat::Depth::int16, 16 },
                           Case { OutputFormat::Container::flac, OutputFormat::Depth::int24, 24 } })
    {
        // The number of steps on one side of zero: 32768 for 16 bits and 8388608 for 24. Each
        // level below is a whole number of steps, and divided by this power of two it fits a
        // float's 24-bit significand exactly, so the source holds no rounding of its own.
        const auto scale = std::ldexp (1.0, c.bits - 1);
        // The levels include both ends of the integer range, which is not symmetrical: for 16 bits
        // they run from -32768 to 32767. The values just beyond half scale, 16385 and -16385, are
        // odd numbers that would show a lost lowest bit.
        const std::vector<double> levels { 0.0, 1.0, -1.0, scale / 2 + 1, scale - 1, -scale, -scale / 2 - 1, 12345.0 };
        std::vector<float> samples;
        for (const auto level : levels)
            samples.push_back (static_cast<float> (level / scale));

        const auto source = folder.getChildFile ("levels.wav");
        writeWav (source, makeBuffer (1, samples), 44100.0, 32);
        BatchOptions options;
        // Any gain other than 1 would move the samples off the integer grid, and the exact
        // comparison below would fail.
        options.normalise = false;
        options.outputFormat = { c.container, c.depth };
        const auto output = folder.getChildFile ("out" + options.outputFormat.fileExtension());
        errors.clear();
        ASSERT_EQ (ConvolutionEngine::processBatch ({ { source, output } }, ir, true, errors, {}, options), 1) << errors.joinIntoString ("\n");

        const auto written = load (output);
        ASSERT_EQ (written.buffer.getNumSamples(), static_cast<int> (levels.size()));
        for (size_t i = 0; i < levels.size(); ++i)
            EXPECT_EQ (written.buffer.getSample (0, static_cast<int> (i)) * scale, levels[i]) << c.bits << " bits, " << options.outputFormat.fileExtension();
    }
}

TEST_F (ProcessBatchTest, ReplacesAWriteProtectedOutputAsTheWindowAlwaysDidKeepingItsPermissions)
{
    const auto pair = makeSource ("a.wav", 0.5f);
    ASSERT_TRUE (pair.outputFile.replaceWithText ("the previous take"));
    // The mode takes write permission from the file itself while its folder stays writable. The
    // batch must replace the file all the same and give the new one this mode.
    ASSERT_EQ (chmod (pair.outputFile.getFullPathName().toRawUTF8(), 0444), 0);

    EXPECT_EQ (run ({ pair }), 1) << errors.joinIntoString ("\n");
    EXPECT_NE (pair.outputFile.loadFileAsString(), "the previous take");
    // The word struct is needed because the function stat hides the type of the same name.
    struct stat status
    {};
    ASSERT_EQ (stat (pair.outputFile.getFullPathName().toRawUTF8(), &status), 0);
    // The mask drops the file type, which st_mode holds in its higher bits, and keeps the
    // permission, set-ID and sticky bits.
    EXPECT_EQ (status.st_mode & 07777, 0444u);
}

TEST_F (ProcessBatchTest, ListsLoadFailuresBeforeWriteFailures)
{
    auto good = makeSource ("good.wav", 0.5f);
    auto unwritable = makeSource ("unwritable.wav", 0.5f);
    // The folder named here does not exist and the batch is not to create it, so this source
    // convolves normally and fails only when its output is due.
    unwritable.outputFile = folder.getChildFile ("nowhere/conv_unwritable.wav");
    const auto missing = folder.getChildFile ("missing.wav");
    const auto empty = folder.getChildFile ("empty.wav");
    writeWav (empty, juce::AudioBuffer<float> (1, 0));

    EXPECT_EQ (run ({ good, unwritable, { missing, folder.getChildFile ("x.wav") }, { empty, folder.getChildFile ("y.wav") } }), 1);
    // The unwritable pair stands second in the list but comes last here: outputs are written after
    // the sources have been through the first phase, so load failures are found earlier. Within
    // the load failures the order of the pairs is kept.
    EXPECT_EQ (errors, juce::StringArray ("missing.wav: " + FailureTexts::couldNotOpen (missing.getFullPathName()), "empty.wav: ", "conv_unwritable.wav: " + FailureTexts::couldNotCreateOutput (unwritable.outputFile.getFullPathName())));
}

TEST_F (ProcessBatchTest, TellsEachFailedPairWithItsPlaceAndTheReasonOfItsLine)
{
    // Two missing sources of one name, and an output that cannot be written.
    auto unwritable = makeSource ("unwritable.wav", 0.5f);
    unwritable.outputFile = folder.getChildFile ("nowhere/conv_unwritable.wav");
    const auto missing = folder.getChildFile ("missing.wav"), missingToo = folder.getChildFile ("sub/missing.wav");
    std::vector<std::pair<size_t, juce::String>> told;
    BatchOptions options;
    // An error line gives just the file's name, which is the same for both missing sources. The
    // index into the pair list is what tells them apart.
    options.pairFailedCallback = [&told] (size_t pair, const juce::String& reason) { told.emplace_back (pair, reason); };

    const std::vector<FilePair> pairs { { missing, folder.getChildFile ("x.wav") }, makeSource ("good.wav", 0.5f), unwritable, { missingToo, folder.getChildFile ("y.wav") } };
    EXPECT_EQ (ConvolutionEngine::processBatch (pairs, ir, true, errors, {}, options), 1);
    EXPECT_EQ (errors, juce::StringArray ("missing.wav: " + FailureTexts::couldNotOpen (missing.getFullPathName()), "missing.wav: " + FailureTexts::couldNotOpen (missingToo.getFullPathName()), "conv_unwritable.wav: " + FailureTexts::couldNotCreateOutput (unwritable.outputFile.getFullPathName())));
    // The indices come in the order of the error lines, 0 and 3 from loading and then 2 from
    // writing, not in ascending order. The reason is the text of the line without the file name in
    // front.
    EXPECT_EQ (told, (std::vector<std::pair<size_t, juce::String>> { { 0, FailureTexts::couldNotOpen (missing.getFullPathName()) }, { 3, FailureTexts::couldNotOpen (missingToo.getFullPathName()) }, { 2, FailureTexts::couldNotCreateOutput (unwritable.outputFile.getFullPathName()) } }));
}

TEST_F (ProcessBatchTest, AnEmptyListStillReadsTheIr)
{
    EXPECT_EQ (run ({}), 0);
    expectProgress ({ 0.0, 1.0 });
    EXPECT_TRUE (errors.isEmpty());

    // The return value is 0 with or without a readable impulse response, since there is nothing to
    // write. Only the error line shows that the file was looked at.
    ir = folder.getChildFile ("no-ir.wav");
    EXPECT_EQ (run ({}), 0);
    EXPECT_EQ (errors, juce::StringArray ("IR: " + FailureTexts::couldNotOpen (ir.getFullPathName())));
}

TEST_F (ProcessBatchTest, AFailedIrEndsTheBatchAtOnce)
{
    const auto a = makeSource ("a.wav", 0.5f);
    ir = folder.getChildFile ("missing-ir.wav");

    EXPECT_EQ (run ({ a }), 0);
    EXPECT_EQ (errors, juce::StringArray ("IR: " + FailureTexts::couldNotOpen (ir.getFullPathName())));
    // The opening report is the only one. A batch that ends on its impulse response does not go on
    // to 1.0, unlike the empty batch, which does finish.
    expectProgress ({ 0.0 });
    EXPECT_FALSE (a.outputFile.exists());

    errors.clear();
    // This time the file exists but holds no frames, which must end the batch just as a missing
    // one does.
    writeWav (ir, juce::AudioBuffer<float> (1, 0));
    EXPECT_EQ (run ({ a }), 0);
    EXPECT_EQ (errors, juce::StringArray ("IR: "));
}

TEST_F (ProcessBatchTest, TheSameOutputTwiceEndsWithTheSecondResult)
{
    auto first = makeSource ("first.wav", 0.5f);
    auto second = makeSource ("second.wav", 0.25f);
    second.outputFile = first.outputFile;

    EXPECT_EQ (run ({ first, second }, false), 2);
    EXPECT_NEAR (load (first.outputFile).buffer.getSample (0, 1), -0.495f, 1.0e-6f);
    EXPECT_TRUE (errors.isEmpty());
}

TEST_F (ProcessBatchTest, AnEmptyPrefixReplacesEachSourceWithItsResult)
{
    auto a = makeSource ("a.wav", 0.5f);
    // Source and output are one file, so the source has to be read before its result takes its
    // place. The shared gain of 1.98 then shows in the replaced files, as 0.99 and 0.495.
    a.outputFile = a.sourceFile;
    auto b = makeSource ("b.wav", 0.25f);
    b.outputFile = b.sourceFile;

    EXPECT_EQ (run ({ a, b }), 2);
    EXPECT_NEAR (peakOf (a.sourceFile), 0.99f, 1.0e-6f);
    EXPECT_NEAR (peakOf (b.sourceFile), 0.495f, 1.0e-6f);
}

TEST_F (ProcessBatchTest, OutputsTakeTheSourcesRateAndDepth)
{
    const auto source = folder.getChildFile ("s.wav");
    // The source and the impulse response differ in rate, depth and channel count, so each
    // property of the output shows where it came from. The rate and depth follow the source, while
    // a mono source with a stereo impulse response gives a stereo result.
    writeWav (source, makeNoise (1, 100, 4), 96000.0, 16);
    writeWav (ir, makeNoise (2, 20, 5), 44100.0, 24);
    const auto out = folder.getChildFile ("conv_s.wav");

    EXPECT_EQ (run ({ { source, out } }), 1);
    const auto result = load (out);
    EXPECT_EQ (result.sampleRate, 96000.0);
    EXPECT_EQ (result.bitDepth, 16);
    EXPECT_EQ (result.buffer.getNumChannels(), 2);
    // A full convolution has 100 + 20 - 1 = 119 frames. The length also shows that the impulse
    // response is taken frame for frame despite its other rate: brought to 96 kHz, its 20 frames
    // would become about 44.
    EXPECT_EQ (result.buffer.getNumSamples(), 119);
    EXPECT_TRUE (errors.isEmpty());
}

TEST_F (ProcessBatchTest, ASourceTooLongToConvolveFailsAlone)
{
    // One frame more than the longest result allows, sparse on disk.
    const auto huge = folder.getChildFile ("huge.wav");
    // The conversion comes before the addition, so that the sum is unsigned and cannot overflow a
    // signed integer.
    const auto frames = static_cast<juce::uint32> (maxResultLength) + 1;
    writeRawWav (huge, 1, 8, 1, { 128, 128 }, frames);
    // Lengthens the file to the 44 bytes of its header plus one byte for each 8-bit mono frame.
    // The added part is a hole that takes up almost no disk space on file systems with sparse
    // files.
    ASSERT_EQ (truncate (huge.getFullPathName().toRawUTF8(), 44 + static_cast<off_t> (frames)), 0);
    const auto a = makeSource ("a.wav", 0.5f);

    EXPECT_EQ (run ({ { huge, folder.getChildFile ("conv_huge.wav") }, a }), 1);
    EXPECT_EQ (errors, juce::StringArray ("huge.wav: " + FailureTexts::tooLongToConvolve (huge.getFullPathName())));
    EXPECT_TRUE (a.outputFile.existsAsFile());
}

TEST_F (ProcessBatchTest, RunningOutOfMemoryFailsOneSourceAndTheBatchGoesOn)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator aborts instead of failing an allocation";
#endif
    // A source of 2^25 samples needs 128 MB for its result. A child that may use 100 MB more
    // than it has cannot hold it, nor the source beside it, as a result made whole (here,
    // with the IR brought to the source's rate) must; a plain result is read and spilled a
    // wave at a time instead, in a few MB. With 400 MB even the whole road fits. On one
    // thread, so that no helper's stack or working arrays count.
    const auto big = folder.getChildFile ("big.wav");
    writeWav (big, makeNoise (1, 1 << 25, 8), 44100.0, 8);
    const auto small = makeSource ("small.wav", 0.5f);
    const auto report = folder.getChildFile ("errors.txt");
    const auto bigOutput = folder.getChildFile ("conv_big.wav");

    // Pairs a memory allowance with the way the result is made. The last field tells whether the
    // big source is expected to succeed; the small one must be written in each case.
    struct Case
    {
        rlim_t headroomMiB;
        bool wholeResult, fits;
    };

    for (const auto& [headroomMiB, wholeResult, fits] : { Case { 100, true, false }, Case { 400, true, true }, Case { 100, false, true } })
    {
        SCOPED_TRACE (juce::String (headroomMiB) + " MiB more, " + (wholeResult ? "made whole" : "streamed"));
        // Removes what an earlier case may have written, so that the check for the file's
        // existence speaks of this case alone.
        bigOutput.deleteFile();
        // The memory limit is set in a child process, so it ends with the child and does not touch
        // the test program or the tests that follow.
        const auto child = fork();
        ASSERT_GE (child, 0);

        if (child == 0)
        {
            // The first number in statm is the size of the process's address space in pages.
            // RLIMIT_AS limits that same size in bytes, so the limit is what the child already has
            // plus the allowance, which the shift by 20 turns from MiB into bytes.
            rlim_t pages = 0;
            std::ifstream ("/proc/self/statm") >> pages;
            const auto limit = pages * static_cast<rlim_t> (getpagesize()) + (headroomMiB << 20);
            const rlimit asLimit { limit, limit };
            setrlimit (RLIMIT_AS, &asLimit);

            // The child has its own copy of memory, so nothing it stores or checks would reach the
            // parent. It passes the number of written files back as its exit status and its error
            // lines through a file.
            juce::StringArray childErrors;
            BatchOptions oneThread;
            oneThread.threads = 1;
            oneThread.resampleIr = wholeResult;
            const auto written = ConvolutionEngine::processBatch ({ { big, bigOutput }, small }, ir, true, childErrors, {}, oneThread);
            report.replaceWithText (childErrors.joinIntoString ("\n"));
            // Ends the child without running destructors or exit handlers, and without returning
            // into the test framework. Otherwise the child would go on as a second test program
            // and could clean up the folder that the parent still uses.
            _exit (written);
        }

        int status = 0;
        ASSERT_EQ (waitpid (child, &status, 0), child);
        // A child killed by a signal has no exit status to read, so this has to hold before the
        // count is taken from it.
        ASSERT_TRUE (WIFEXITED (status)) << "the child crashed instead of reporting";
        EXPECT_EQ (WEXITSTATUS (status), fits ? 2 : 1);
        EXPECT_EQ (report.loadFileAsString(), fits ? juce::String() : "big.wav: " + FailureTexts::notEnoughMemoryToConvolve (big.getFullPathName()));
        EXPECT_EQ (bigOutput.exists(), fits);
        if (! fits)
        {
            // The failed source has no part in the shared gain, so the small one sets it alone:
            // 0.5 times 1.98.
            EXPECT_NEAR (peakOf (small.outputFile), 0.99f, 1.0e-6f) << "normalised as usual";
        }
    }
}

namespace
{
// The bytes one result takes as float samples: 2 channels of 62999 frames at 4 bytes each, 503992
// in all. It must match the lengths that SetUp writes, as the budgets in the tests are multiples
// of it.
constexpr juce::int64 oneResult = 2 * (60000 + 3000 - 1) * 4;
// 2^40 bytes, far beyond what these batches need, so that this limit does not take effect.
constexpr juce::int64 plenty = juce::int64 { 1 } << 40;

/** Three long stereo sources of different levels against a stereo IR, with outputs. */
class SpillingBatchTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        ir = folder.getChildFile ("ir.wav");
        writeWav (ir, makeNoise (2, 3000, 1), 48000.0, 24);

        const std::vector<std::pair<const char*, float>> sources { { "a.wav", 0.9f }, { "b.wav", 0.2f }, { "c.wav", 0.5f } };
        for (const auto& [name, level] : sources)
        {
            // The seed comes from the file's name, so each source has its own noise but the same
            // noise in each run, which byte comparisons between runs depend on.
            auto buffer = makeNoise (2, 60000, juce::String (name).hashCode());
            buffer.applyGain (level);
            writeWav (folder.getChildFile (name), buffer, 48000.0, 24);
        }
    }

    /** Runs the batch into its own folder and gives the outputs' bytes, in pair order. */
    std::vector<juce::MemoryBlock> run (const juce::String& outputName, juce::int64 budget, bool maintainRelativeLevel)
    {
        const auto out = folder.getChildFile (outputName);
        out.createDirectory();
        std::vector<FilePair> pairs;
        for (const auto* name : { "a.wav", "b.wav", "c.wav" })
            pairs.push_back ({ folder.getChildFile (name), out.getChildFile (juce::String ("conv_") + name) });

        progress.clear();
        seenWhileConvolving.clear();
        unnamedWhileConvolving = 0;
        const auto written = ConvolutionEngine::processBatch (
            pairs,
            ir,
            maintainRelativeLevel,
            errors,
            [&] (double p) {
                progress.push_back (p);
                // This report comes when the last source has been convolved and no output has been
                // written yet, the moment at which the results that did not fit the budget lie on
                // disk. The files in the output folder are listed by name, and those without a
                // name are counted through this process's open files.
                if (p == 0.5)
                {
                    seenWhileConvolving = listFileNames (out);
                    unnamedWhileConvolving = countUnnamedFilesOpenIn (out, getpid());
                }
            },
            BatchOptions { MemoryLimits { budget, plenty } });
        EXPECT_EQ (written, 3);

        std::vector<juce::MemoryBlock> outputs;
        for (const auto& pair : pairs)
        {
            outputs.emplace_back();
            pair.outputFile.loadFileAsData (outputs.back());
        }
        // By now the spill files must be gone as well, so the folder holds the three outputs and
        // nothing else.
        EXPECT_EQ (listFileNames (out), juce::StringArray ({ "conv_a.wav", "conv_b.wav", "conv_c.wav" })) << "no temporary file left";
        return outputs;
    }

    juce::File ir;
    juce::StringArray errors, seenWhileConvolving;
    int unnamedWhileConvolving = 0;
    std::vector<double> progress;
};

} // namespace

TEST_F (SpillingBatchTest, WritesTheSameFilesWhateverTheBudget)
{
    for (const bool shared : { true, false })
    {
        SCOPED_TRACE (shared ? "one shared gain" : "a gain per file");
        // With room for all three results nothing is spilled, and this run's bytes and progress
        // are the reference for the tighter budgets below.
        const auto inMemory = run (shared ? "memory-shared" : "memory-own", plenty, shared);
        const auto inMemoryProgress = progress;
        EXPECT_TRUE (seenWhileConvolving.isEmpty());
        EXPECT_EQ (unnamedWhileConvolving, 0);

        // The budgets hold none, one and two of the three equal results. The odd byte in the last
        // one, 1007985 in all, is not enough for a third, so 3, 2 and 1 results have to be
        // spilled.
        for (const auto budget : { juce::int64 { 0 }, oneResult, 2 * oneResult + 1 })
        {
            SCOPED_TRACE ("budget " + juce::String (budget));
            const auto spilled = run ("budget" + juce::String (budget) + (shared ? "s" : "o"), budget, shared);
            EXPECT_EQ (spilled, inMemory);
            // The reports are compared exactly, as spilling may not add, drop or move a step.
            EXPECT_EQ (progress, inMemoryProgress);

            // While the outputs wait, only the spilled results are on disk: without a name where
            // the file system allows it, otherwise under a short telling one.
            const auto spilledCount = budget == 0 ? 3 : budget == oneResult ? 2
                                                                            : 1;
            ASSERT_EQ (seenWhileConvolving.size() + unnamedWhileConvolving, spilledCount) << seenWhileConvolving.joinIntoString (", ");
            // The fixed parts take 13 and 4 characters, so a length of 23 leaves 6 characters
            // between them to tell the files apart.
            for (const auto& name : seenWhileConvolving)
                EXPECT_TRUE (name.startsWith ("tarvox-spill-") && name.endsWith (".f32") && name.length() == 23) << name;
        }
    }
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
}

TEST_F (SpillingBatchTest, LeavesNothingBehindWhenAnOutputCannotBeWritten)
{
    const auto out = folder.getChildFile ("out");
    out.createDirectory();
    const auto blocked = out.getChildFile ("conv_b.wav");
    blocked.createDirectory(); // a folder where the output should go cannot be replaced by a file
    std::vector<FilePair> pairs;
    for (const auto* name : { "a.wav", "b.wav", "c.wav" })
        pairs.push_back ({ folder.getChildFile (name), out.getChildFile (juce::String ("conv_") + name) });

    // A budget of 0 spills each result, including the one whose output is blocked, so its spill
    // file has to be removed although it never becomes an output.
    EXPECT_EQ (ConvolutionEngine::processBatch (pairs, ir, true, errors, {}, BatchOptions { MemoryLimits { 0, plenty } }), 2);
    ASSERT_EQ (errors.size(), 1);
    EXPECT_TRUE (errors[0] == "conv_b.wav: " + FailureTexts::couldNotCreateOutput (blocked.getFullPathName())) << errors[0];
    // The blocked name is in the list because the folder itself still stands there. A spill file
    // left over from the failed pair would show up as a fourth entry.
    EXPECT_EQ (listFileNames (out), juce::StringArray ({ "conv_a.wav", "conv_b.wav", "conv_c.wav" }));
    EXPECT_TRUE (blocked.isDirectory());
}

namespace
{
/** A loud result bound for spilling whose folder appears only once every source is convolved,
    so that its spill file cannot be created, with or without the memory to hold it instead.
*/
struct UnspillableCase
{
    const char* name;
    bool memoryAllows;
};

// GoogleTest finds this function through the namespace of its argument and uses it to print the
// parameter. Without it, a failure would show the raw bytes of the struct.
void PrintTo (const UnspillableCase& c, std::ostream* os)
{
    *os << c.name;
}

// Takes the sources and the run helper from SpillingBatchTest and adds the parameter. That base is
// already a GoogleTest fixture, so just the parameter interface is mixed in.
class UnspillableResultTest : public SpillingBatchTest
    , public ::testing::WithParamInterface<UnspillableCase>
{
};
} // namespace

TEST_P (UnspillableResultTest, StillCountsForTheSharedGainAndFailsAsAWriteFailure)
{
    // An ordinary run of the same three sources gives the bytes to expect. It has no missing pair,
    // so its results stand at 0, 1 and 2 where the batch below has them at 0, 2 and 3.
    const auto inMemory = run ("memory", plenty, true);
    // This folder is not created yet. The first pair's result therefore has nowhere to spill while
    // the sources are convolved, but its output can be written once the callback has made the
    // folder.
    const auto later = folder.getChildFile ("later");
    const auto out = folder.getChildFile ("out");
    out.createDirectory();
    const auto missing = folder.getChildFile ("missing.wav");
    const std::vector<FilePair> pairs { { folder.getChildFile ("a.wav"), later.getChildFile ("conv_a.wav") },
                                        { missing, out.getChildFile ("conv_missing.wav") },
                                        { folder.getChildFile ("b.wav"), out.getChildFile ("conv_b.wav") },
                                        { folder.getChildFile ("c.wav"), out.getChildFile ("conv_c.wav") } };

    // Just the memory to convolve any one source into a spill file, with nothing held.
    const MemoryBudget nothingHeld ({ 0, plenty }, OverlapAddConvolver::defaultNumThreads());
    // The sizes are those of the fixture's files: 2 channels of 60000 frames against 2 of 3000.
    // The larger of the two plans is taken, so that the limit falls below neither of them.
    const auto spillOnly = std::max (nothingHeld.plan (2, 60000, 2, 3000).peakBytes, nothingHeld.plan (2, 60000, 2, 3000, true).peakBytes);
    errors.clear();
    const auto written = ConvolutionEngine::processBatch (
        pairs,
        ir,
        true,
        errors,
        [&] (double p) {
            // All four pairs, the missing one included, have had their turn when this report
            // comes. Making the folder sooner would give the loud result a place to spill to.
            if (p == 0.5)
                later.createDirectory();
        },
        BatchOptions { MemoryLimits { 0, GetParam().memoryAllows ? plenty : spillOnly } });

    const auto missingLine = "missing.wav: " + FailureTexts::couldNotOpen (missing.getFullPathName());
    if (GetParam().memoryAllows)
    {
        EXPECT_EQ (written, 3);
        EXPECT_EQ (errors, juce::StringArray (missingLine));
        juce::MemoryBlock a;
        pairs[0].outputFile.loadFileAsData (a);
        EXPECT_EQ (a, inMemory[0]) << "held in memory instead";
    }
    else
    {
        EXPECT_EQ (written, 2);
        // The loud source was read and convolved, so its failure counts as one of writing and is
        // listed after the missing source, although its pair comes first.
        EXPECT_EQ (errors, juce::StringArray (missingLine, "conv_a.wav: " + FailureTexts::couldNotCreateOutput (pairs[0].outputFile.getFullPathName())));
        EXPECT_EQ (listFileNames (later), juce::StringArray());
    }

    // The loud result must set the shared gain even where its samples were given up. If its peak
    // were forgotten, the gain would come from the next loudest source and both files would be
    // louder than in the reference run.
    for (const size_t i : { 2u, 3u })
    {
        juce::MemoryBlock bytes;
        pairs[i].outputFile.loadFileAsData (bytes);
        EXPECT_EQ (bytes, inMemory[i - 1]) << pairs[i].outputFile.getFileName() << " normalised with the loudest result's peak";
    }
    EXPECT_EQ (listFileNames (out), juce::StringArray ({ "conv_b.wav", "conv_c.wav" }));
}

// The last argument names each test after its case instead of its index. GoogleTest accepts only
// letters, digits and underscores in such names, and they must be unique.
INSTANTIATE_TEST_SUITE_P (Memory,
                          UnspillableResultTest,
                          ::testing::Values (UnspillableCase { "HeldInMemory", true }, UnspillableCase { "KeptAsAPeakOnly", false }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

namespace
{
/** Noise on the 16-bit grid at a level of 2^exponent, exact at any of the levels used here,
    denormal ones included.
*/
juce::AudioBuffer<float> gridNoise (int numChannels, int numSamples, juce::int64 seed, int exponent)
{
    auto buffer = makeNoise (numChannels, numSamples, seed);

    // A sample of 0.3 becomes 9830.4, is rounded to 9830 and then scaled by 2^(exponent - 15). The
    // limit of 32767 matters at an exponent of 128, where 32768 would give 2^128 and overflow to
    // infinity while 32767 still fits. At an exponent of -132 one step is 2^-147, still a multiple
    // of the smallest denormal number, 2^-149, so nothing is rounded there.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, std::ldexp (juce::jlimit (-32767.0f, 32767.0f, std::round (buffer.getSample (c, i) * 32768.0f)), exponent - 15));

    return buffer;
}

/** The levels of a batch's signals, as powers of two. */
struct Levels
{
    std::vector<int> sources;
    int ir = 0;
};

/** A batch whose sources or IR lie at levels where float arithmetic overflows or loses its
    precision to denormal numbers, and the same signals at ordinary levels, in the same ratios
    to each other: both must give the same bytes.
*/
struct ExtremeLevelCase
{
    const char* name;
    // Applies to the sources alone; the impulse response is written with 32 bits in each case.
    int sourceBitDepth;
    // Both must name the same number of sources with the same distances between them, as 128 and
    // 126 against 0 and -2. Outputs are compared by their place in the list, and a changed
    // distance would change their levels under a shared gain.
    Levels extreme, ordinary;
};

void PrintTo (const ExtremeLevelCase& c, std::ostream* os)
{
    *os << c.name;
}

// Runs one set of signals at chosen levels and keeps what the batch reported. The noise seeds
// depend on a signal's place alone, so two runs of a case differ by powers of two and nothing
// else. The members written and loudestPeak describe the latest run, so a test that compares two
// runs copies them in between.
class ExtremeLevelTest : public TemporaryFolderTest
    , public ::testing::WithParamInterface<ExtremeLevelCase>
{
protected:
    /** Writes the batch's signals at these levels, runs it and gives the outputs. */
    std::vector<juce::MemoryBlock> runAt (const Levels& levels, const juce::String& name, bool maintainRelativeLevel)
    {
        const auto in = folder.getChildFile (name);
        in.createDirectory();
        const auto ir = in.getChildFile ("ir.wav");
        writeWav (ir, gridNoise (1, 300, 7, levels.ir), 44100.0, 32);

        std::vector<FilePair> pairs;
        for (size_t i = 0; i < levels.sources.size(); ++i)
        {
            const auto source = in.getChildFile ("s" + juce::String (static_cast<int> (i)) + ".wav");
            writeWav (source, gridNoise (2, 2000, static_cast<juce::int64> (i), levels.sources[i]), 44100.0, GetParam().sourceBitDepth);
            pairs.push_back ({ source, in.getChildFile ("conv_" + source.getFileName()) });
        }

        juce::StringArray errors;
        BatchOptions options;
        written.clear();
        // Collects the figures in the order in which files are reported. The test below matches
        // them to the sources by index, so that order has to be the order of the pairs.
        options.fileWrittenCallback = [this] (const WrittenFile& file) { written.push_back (file); };
        EXPECT_EQ (ConvolutionEngine::processBatch (pairs, ir, maintainRelativeLevel, errors, {}, options), static_cast<int> (pairs.size()));
        EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");

        std::vector<juce::MemoryBlock> outputs (pairs.size());
        for (size_t i = 0; i < pairs.size(); ++i)
            pairs[i].outputFile.loadFileAsData (outputs[i]);

        juce::String error;
        // Reads the first output only, which is why a case with several sources lists its loudest
        // one first.
        loudestPeak = Peak::of (loadAudioFile (pairs[0].outputFile, error).buffer);
        return outputs;
    }

    float loudestPeak = 0.0f;
    std::vector<WrittenFile> written;
};
} // namespace

TEST_P (ExtremeLevelTest, GivesTheNormalisedResultOfOrdinaryLevels)
{
    for (const bool shared : { true, false })
    {
        SCOPED_TRACE (shared ? "one shared gain" : "a gain per file");
        const auto ordinary = runAt (GetParam().ordinary, shared ? "ordinary-shared" : "ordinary-own", shared);
        // Makes sure that the reference itself is normalised. Without this check two equally wrong
        // runs would agree with each other.
        EXPECT_NEAR (loudestPeak, 0.99f, 1.0e-3f) << "the first source is the loudest";
        const auto extreme = runAt (GetParam().extreme, shared ? "extreme-shared" : "extreme-own", shared);

        ASSERT_EQ (extreme.size(), ordinary.size());
        // Scaling by a power of two changes a float's exponent and not its digits, so once the
        // gain has taken the scale out again, the results must be alike to the last bit. A
        // difference means that a value overflowed or lost digits on the way.
        for (size_t i = 0; i < extreme.size(); ++i)
            EXPECT_TRUE (extreme[i] == ordinary[i]) << "output " << i;
    }
}

TEST_P (ExtremeLevelTest, ReportsTheResultsOwnPeakAndTheGainItGot)
{
    const auto& levels = GetParam();

    for (const bool shared : { true, false })
    {
        SCOPED_TRACE (shared ? "one shared gain" : "a gain per file");
        runAt (levels.ordinary, shared ? "ordinary-shared" : "ordinary-own", shared);
        const auto ordinary = written;
        runAt (levels.extreme, shared ? "extreme-shared" : "extreme-own", shared);
        ASSERT_EQ (written.size(), ordinary.size());

        for (size_t i = 0; i < written.size(); ++i)
        {
            // Every level is a power of two, so the figures differ by the same power.
            const auto shift = levels.extreme.sources[i] - levels.ordinary.sources[i] + levels.extreme.ir - levels.ordinary.ir;
            const auto peak = std::ldexp (static_cast<double> (ordinary[i].peak), shift);
            // A shift of 128 can put the true peak beyond the largest float. The reported peak is
            // compared just where a float can hold the expected one.
            if (peak <= std::numeric_limits<float>::max())
            {
                EXPECT_NEAR (written[i].peak / peak, 1.0, 1.0e-5) << "output " << i;
            }
            // Peak times gain must stay the same, so the gain moves by the opposite power. The
            // expected value is worked out in double because a factor of 2^130 is out of a float's
            // range.
            EXPECT_NEAR (written[i].gain / std::ldexp (static_cast<double> (ordinary[i].gain), -shift), 1.0, 1.0e-5) << "output " << i;
        }
    }
}

// A float keeps its full precision down to 2^-126 and ends just under 2^128. The exponents -129,
// -130 and -132 lie below the first bound, and samples at 128 reach up to the second. The cases
// with two sources also check that a quarter of the level stays a quarter under a shared gain.
INSTANTIATE_TEST_SUITE_P (Levels,
                          ExtremeLevelTest,
                          ::testing::Values (ExtremeLevelCase { "DenormalFloatSource", 32, { { -130 }, 0 }, { { 0 }, 0 } },
                                             ExtremeLevelCase { "DenormalFloatSourcesKeepTheirRatio", 32, { { -130, -132 }, 0 }, { { 0, -2 }, 0 } },
                                             ExtremeLevelCase { "SixteenBitSourceWithAnIrNear1e39", 16, { { 0 }, -129 }, { { 0 }, 0 } },
                                             ExtremeLevelCase { "FloatSourceNear3e38", 32, { { 128 }, 0 }, { { 0 }, 0 } },
                                             ExtremeLevelCase { "FloatSourcesNear3e38KeepTheirRatio", 32, { { 128, 126 }, 0 }, { { 0, -2 }, 0 } }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

namespace
{
LoadedAudio load (const juce::File& file)
{
    juce::String error;
    return loadAudioFile (file, error);
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Two impulse responses that differ just in level are applied to a mono and a stereo source.
// Whatever differs between the results of one source must therefore come from the way the gain is
// chosen.
class SeveralImpulseResponsesTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        // The second IR is the first at half the level: its results must be exactly half too.
        auto loud = makeNoise (2, 3000, 1);
        auto soft = loud;
        soft.applyGain (0.5f);
        writeWav (folder.getChildFile ("loud.wav"), loud, 48000.0, 32);
        writeWav (folder.getChildFile ("soft.wav"), soft, 48000.0, 32);
        writeWav (folder.getChildFile ("a.wav"), makeNoise (1, 20000, 2), 48000.0, 24);
        writeWav (folder.getChildFile ("b.wav"), makeNoise (2, 7000, 3), 48000.0, 16);
        // Float output keeps halved samples exact. At 16 or 24 bits each result would be rounded
        // to its own grid, and the comparison of one with half of the other would fail.
        options.outputFormat.depth = OutputFormat::Depth::float32;
    }

    /** Every source with every IR, the IR's jobs one after the other. */
    std::vector<FilePair> everyPair (const juce::String& outputPrefix) const
    {
        std::vector<FilePair> pairs;
        // The third field of a pair is its place in the list that irs returns. This order puts the
        // pairs of the loud impulse response at 0 and 1 and those of the soft one at 2 and 3,
        // which the tests rely on when they pick pairs by index.
        for (size_t ir = 0; ir < 2; ++ir)
            for (const auto* source : { "a.wav", "b.wav" })
                pairs.push_back ({ folder.getChildFile (source), folder.getChildFile (outputPrefix + juce::String (ir) + "_" + source), ir });
        return pairs;
    }

    std::vector<juce::File> irs() const { return { folder.getChildFile ("loud.wav"), folder.getChildFile ("soft.wav") }; }

    BatchOptions options;
};
} // namespace

TEST_F (SeveralImpulseResponsesTest, OneSharedGainKeepsTheIrsRelativeLevelsAndOwnGainsMakeThemAlike)
{
    for (const bool shared : { true, false })
    {
        SCOPED_TRACE (shared ? "one gain" : "own gains");
        const auto prefix = juce::String (shared ? "shared" : "own");
        juce::StringArray errors;
        ASSERT_EQ (ConvolutionEngine::processBatch (everyPair (prefix), irs(), shared, errors, {}, options), 4) << errors.joinIntoString ("\n");

        for (const auto* source : { "a.wav", "b.wav" })
        {
            const auto loud = load (folder.getChildFile (prefix + "0_" + source));
            const auto soft = load (folder.getChildFile (prefix + "1_" + source));
            ASSERT_EQ (loud.buffer.getNumSamples(), soft.buffer.getNumSamples());
            // Under one gain the soft result is exactly half the loud one. With its own gain it
            // has half the peak and gets twice the gain, and as both are factors of two, the
            // samples must be equal without any tolerance.
            for (int c = 0; c < loud.buffer.getNumChannels(); ++c)
                for (int i = 0; i < loud.buffer.getNumSamples(); ++i)
                    ASSERT_EQ (soft.buffer.getSample (c, i), shared ? loud.buffer.getSample (c, i) * 0.5f : loud.buffer.getSample (c, i)) << source << " at " << i;
        }
    }
}

TEST_F (SeveralImpulseResponsesTest, GivesEachJobTheBytesOfABatchOfItsIrAloneOnAnyNumberOfThreads)
{
    // With own gains each job stands alone, so a batch of one IR must give the same file.
    juce::StringArray errors;
    ConvolutionEngine::processBatch ({ { folder.getChildFile ("b.wav"), folder.getChildFile ("alone.wav") } }, folder.getChildFile ("soft.wav"), false, errors, {}, options);

    // The run with one thread has to come first, since its file for the first source is the
    // reference that the later rounds are compared with.
    for (const int threads : { 1, 3, 15 })
    {
        options.threads = threads;
        const auto prefix = "t" + juce::String (threads) + "_";
        ASSERT_EQ (ConvolutionEngine::processBatch (everyPair (prefix), irs(), false, errors, {}, options), 4) << errors.joinIntoString ("\n");
        EXPECT_TRUE (bytesOf (folder.getChildFile (prefix + "1_b.wav")) == bytesOf (folder.getChildFile ("alone.wav"))) << threads << " threads";
        EXPECT_TRUE (bytesOf (folder.getChildFile (prefix + "0_a.wav")) == bytesOf (folder.getChildFile ("t1_0_a.wav"))) << threads << " threads";
    }
}

TEST_F (SeveralImpulseResponsesTest, AnIrThatCannotBeReadFailsItsOwnPairsAndTheOthersAreWrittenAsWithoutIt)
{
    const auto missing = folder.getChildFile ("missing.wav");
    const auto reason = FailureTexts::couldNotOpen (missing.getFullPathName());
    std::vector<std::pair<size_t, juce::String>> told;
    options.pairFailedCallback = [&told] (size_t pair, const juce::String& why) { told.emplace_back (pair, why); };

    juce::StringArray errors;
    const auto pairs = everyPair ("x");
    EXPECT_EQ (ConvolutionEngine::processBatch (pairs, { irs()[0], missing }, true, errors, {}, options), 2);
    EXPECT_EQ (errors, juce::StringArray ("IR: " + reason)) << "its line once, and none for its pairs";
    // Pairs 2 and 3 are those that name the second impulse response. Each is told with the reason
    // although the error list has a single line for both, so a caller can still mark every pair
    // that failed.
    EXPECT_EQ (told, (std::vector<std::pair<size_t, juce::String>> { { 2, reason }, { 3, reason } }));
    EXPECT_FALSE (folder.getChildFile ("x1_a.wav").exists() || folder.getChildFile ("x1_b.wav").exists());

    // The other IR's pairs are those of a batch without the IR that could not be read.
    options.pairFailedCallback = {};
    // Both sources are run again because the shared gain depends on the louder result of the two.
    // The second pair gets a new output name, so that the first batch's file is still there to
    // compare with.
    ASSERT_EQ (ConvolutionEngine::processBatch ({ pairs[0], { pairs[1].sourceFile, folder.getChildFile ("alone_b.wav"), 0 } }, { irs()[0] }, true, errors, {}, options), 2);
    EXPECT_TRUE (bytesOf (folder.getChildFile ("x0_b.wav")) == bytesOf (folder.getChildFile ("alone_b.wav")));

    // Where every pair's IR cannot be read, nothing is left to convolve.
    errors.clear();
    // These pairs keep their index of 1, so the list still needs an entry before the missing file.
    // The first impulse response can be read, but no pair uses it, and the batch ends with 0 files
    // and the one line.
    EXPECT_EQ (ConvolutionEngine::processBatch ({ pairs[2], pairs[3] }, { irs()[0], missing }, true, errors, {}, options), 0);
    EXPECT_EQ (errors, juce::StringArray ("IR: " + reason));
}
