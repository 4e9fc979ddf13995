/*
 * Interrupts a running batch at a chosen moment and checks what it leaves behind: its exit status
 * and message, the outputs already replaced, and the files that had to stay as they were. The
 * fixture fills the folders and notes their file names, start launches the program, and waitFor
 * watches the process from outside until the moment comes. After the signal a test has to wait for
 * the process to end before expectOnlyFinishedOutputs looks at the folders, or files could still
 * change between its checks.
 */
#include "CliProcess.h"
#include "TestFiles.h"
#include "read/AudioLoading.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

using namespace tarvox;

namespace
{
constexpr int numSources = 12;

enum class Moment
{
    reading, ///< while a source's file is open
    convolving, ///< after a source's file was read and closed
    writing ///< once the first output has replaced its previous file
};

struct Case
{
    // Becomes the last part of the test's name, so it must be unique and hold only letters, digits
    // and underscores.
    const char* name;
    Moment moment;
    int signal;
    bool spilled; // every result waits in a spill file
    bool named; // the file system refuses unnamed files
};

// The text differs for each output, so a file holding another one's previous content does not pass
// as untouched.
juce::String previousTake (int i)
{
    return "the previous take " + juce::String (i);
}

/** A batch big enough to be caught in each of its phases, and an output folder holding a
    previous file for every output, a hidden file and an unrelated one.
*/
class InterruptionTest : public TemporaryFolderTest
    , public ::testing::WithParamInterface<Case>
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        sources = folder.getChildFile ("sources");
        output = folder.getChildFile ("out");
        capture = folder.getChildFile ("capture");
        for (const auto& f : { sources, output, capture })
            ASSERT_TRUE (f.createDirectory().wasOk());

        // The impulse response lies among the sources, which is why openSources has to leave it
        // out by name.
        writeWav (sources.getChildFile ("ir.wav"), makeNoise (2, 96000, 1), 48000.0, 16);
        for (int i = 0; i < numSources; ++i)
        {
            writeWav (sources.getChildFile ("s" + juce::String (i) + ".wav"), makeNoise (1, 960000, i + 2), 48000.0, 16);
            output.getChildFile ("conv_s" + juce::String (i) + ".wav").replaceWithText (previousTake (i));
        }
        output.getChildFile (".keep").replaceWithText ("hidden");
        output.getChildFile ("notes.txt").replaceWithText ("unrelated");
        // Listed once everything is in place. Each output replaces a file that already exists, so
        // a finished or interrupted batch must leave the same names, and a forgotten temporary
        // file shows up as an extra one.
        sourceNames = listFileNames (sources);
        outputNames = listFileNames (output);
    }

    std::unique_ptr<CliProcess> start (bool spilled, bool named, bool slowReplacements = false)
    {
        std::vector<std::string> arguments { "--ir", "sources/ir.wav", "--output-dir", "out" };
        // A budget of 0 leaves no room for results in memory, so each one goes to a spill file.
        if (spilled)
            arguments.insert (arguments.end(), { "--memory-budget", "0" });
        for (int i = 0; i < numSources; ++i)
            arguments.push_back ("sources/s" + std::to_string (i) + ".wav");

        // A stop while writing must land while outputs still wait: each replacement takes a while,
        // as on a slow disk, or a fast machine would have replaced them all by the signal.
        std::vector<std::string> environment;
        // The library is preloaded only for runs that need one of the two behaviours.
        // AddressSanitizer refuses to start when another library is loaded ahead of its runtime,
        // hence the option that turns this check off.
        if (named || slowReplacements)
            environment = { std::string ("LD_PRELOAD=") + TARVOX_FAULT_SHIM_PATH, "ASAN_OPTIONS=verify_asan_link_order=0" };
        if (named)
            environment.push_back ("TARVOX_REFUSE_TMPFILE=1");
        if (slowReplacements)
            environment.push_back ("TARVOX_SLOW_RENAME_MS=40");

        return std::make_unique<CliProcess> (folder, capture, arguments, environment);
    }

    /** The sources the process has open. */
    juce::StringArray openSources (CliProcess& process)
    {
        juce::StringArray open;
        for (const auto& path : listOpenFiles (process.getId()))
            if (const juce::File file (path); file.getParentDirectory() == sources && file.getFileName() != "ir.wav")
                open.addIfNotAlreadyThere (path);
        return open;
    }

    /** Polls the process until it reaches the moment; false if it ended first. Any source will
        do, as the sources are read side by side, each only briefly.
    */
    bool waitFor (CliProcess& process, Moment moment)
    {
        const auto firstOutput = output.getChildFile ("conv_s0.wav");
        // Sources found open in earlier rounds. If s0 and s1 were open before and now only s1 is,
        // s0 has been read and closed, which is the convolving moment.
        juce::StringArray seen;

        for (;;)
        {
            // Without this check the loop would never end for a batch that finishes or fails
            // before the moment is seen.
            if (! process.isRunning())
                return false;

            const auto open = openSources (process);

            switch (moment)
            {
                case Moment::reading:
                    if (! open.isEmpty())
                        return true;
                    break;
                case Moment::convolving:
                    for (const auto& path : seen)
                        if (! open.contains (path))
                            return true;
                    break;
                case Moment::writing:
                    // The previous file holds 19 ASCII characters, so 19 bytes; any other size
                    // means that it has been replaced.
                    if (firstOutput.getSize() != previousTake (0).length())
                        return true;
                    break;
            }

            seen.addArray (open);
            seen.removeDuplicates (false);
            // A source is open only briefly, and a longer pause between two looks could miss it
            // altogether.
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }

    /** The outputs written, which must be the first ones, in order, and complete; every other
        file as it was, byte for byte, and nothing else in either folder.
    */
    int expectOnlyFinishedOutputs()
    {
        EXPECT_EQ (listFileNames (sources), sourceNames);
        EXPECT_EQ (listFileNames (output), outputNames);
        EXPECT_EQ (output.getChildFile (".keep").loadFileAsString(), "hidden");
        EXPECT_EQ (output.getChildFile ("notes.txt").loadFileAsString(), "unrelated");

        int written = 0;
        for (int i = 0; i < numSources; ++i)
        {
            const auto file = output.getChildFile ("conv_s" + juce::String (i) + ".wav");
            if (file.loadFileAsString() == previousTake (i))
                continue;

            // Holds only while no earlier output was skipped. If outputs 0 and 2 were written but
            // not 1, written is still 1 when i is 2, and this fails.
            EXPECT_EQ (written, i) << "conv_s" << i << " written before an earlier output";
            juce::String error;
            // A complete output has 1055999 frames, the full convolution of source and impulse
            // response; a file cut short would have fewer.
            EXPECT_EQ (loadAudioFile (file, error).buffer.getNumSamples(), 960000 + 96000 - 1) << error;
            ++written;
        }
        return written;
    }

    juce::File sources, output, capture;
    juce::StringArray sourceNames, outputNames;
};

// Any signal other than SIGINT and SIGTERM is called SIGHUP, so a case with a new signal needs a
// branch here.
const char* nameOf (int signal)
{
    return signal == SIGINT ? "SIGINT" : signal == SIGTERM ? "SIGTERM"
                                                           : "SIGHUP";
}
} // namespace

TEST_P (InterruptionTest, StopsCleansUpAndExitsWithTheSignalsStatus)
{
    const auto& c = GetParam();
    const auto process = start (c.spilled, c.named, c.moment == Moment::writing);
    // The message is evaluated only when the assertion fails, so its wait does not hold up the
    // signal in the normal course.
    ASSERT_TRUE (waitFor (*process, c.moment)) << "the batch ended before the moment came: " << process->wait().err;
    ::kill (process->getId(), c.signal);
    const auto run = process->wait();

    EXPECT_EQ (run.endingSignal, 0) << "ended by the signal instead of stopping";
    // These are the statuses a shell reports for a process ended by the signal, such as 130 for
    // SIGINT and 143 for SIGTERM. The check of endingSignal above tells the two endings apart.
    EXPECT_EQ (run.exitStatus, 128 + c.signal);
    EXPECT_TRUE (run.out.isEmpty()) << run.out;

    const auto written = expectOnlyFinishedOutputs();
    // Before the writing moment no output may have been replaced. During it the number depends on
    // timing, so it is checked only against the message below.
    if (c.moment != Moment::writing)
    {
        EXPECT_EQ (written, 0);
    }
    EXPECT_EQ (run.err, "Interrupted by " + juce::String (nameOf (c.signal)) + ": " + juce::String (written) + " of " + juce::String (numSources) + " files written, the others left as they were.\n");
}

// Each moment is tried both with and without spilling. The refusal of unnamed files is tried while
// convolving and writing only.
INSTANTIATE_TEST_SUITE_P (Moments,
                          InterruptionTest,
                          ::testing::Values (Case { "ReadingSigint", Moment::reading, SIGINT, false, false },
                                             Case { "ConvolvingSigterm", Moment::convolving, SIGTERM, false, false },
                                             Case { "WritingSighup", Moment::writing, SIGHUP, false, false },
                                             Case { "ReadingSpilledSigterm", Moment::reading, SIGTERM, true, false },
                                             Case { "ConvolvingSpilledSigint", Moment::convolving, SIGINT, true, false },
                                             Case { "WritingSpilledSigint", Moment::writing, SIGINT, true, false },
                                             Case { "ConvolvingSpilledNamedSighup", Moment::convolving, SIGHUP, true, true },
                                             Case { "WritingSpilledNamedSigterm", Moment::writing, SIGTERM, true, true },
                                             Case { "WritingNamedSigint", Moment::writing, SIGINT, false, true }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Borrows the folders and waitFor for a plain TEST_F. No parameter is set here, so GetParam must
// not be called.
class MadeFolderTest : public InterruptionTest
{
};

TEST_F (MadeFolderTest, FoldersMadeByMkdirGoAgainWhenTheBatchIsInterruptedBeforeWritingIntoThem)
{
    for (const auto signal : { SIGINT, SIGTERM })
    {
        SCOPED_TRACE (nameOf (signal));
        // Put together here because start always names the existing folder "out", while this run
        // needs a folder that --mkdir has to make.
        std::vector<std::string> arguments { "--ir", "sources/ir.wav", "--output-dir", "made/deep", "--mkdir" };
        for (int i = 0; i < numSources; ++i)
            arguments.push_back ("sources/s" + std::to_string (i) + ".wav");

        CliProcess process (folder, capture, arguments);
        ASSERT_TRUE (waitFor (process, Moment::reading)) << "the batch ended before it read: " << process.wait().err;
        ::kill (process.getId(), signal);
        const auto run = process.wait();

        EXPECT_EQ (run.exitStatus, 128 + signal) << run.err;
        // Both levels were made by the batch, so the upper one has to go as well. The next
        // signal's run uses the same names and counts on that.
        EXPECT_FALSE (folder.getChildFile ("made").exists()) << "the folders made are gone";
    }
}

class KilledBatchTest : public InterruptionTest
{
};

TEST_F (KilledBatchTest, SigkillWhileResultsWaitLeavesNothingWhereFilesCanBeUnnamed)
{
    // O_TMPFILE asks for a file without a name in the very folder where the waiting results are
    // counted below. Named spill files would outlive a SIGKILL, so the test makes sense only where
    // this succeeds.
    const auto probe = ::open (output.getFullPathName().toRawUTF8(), O_TMPFILE | O_RDWR, 0600);
    if (probe < 0)
        GTEST_SKIP() << "this file system has no unnamed files";
    ::close (probe);

    const auto process = start (true, false);
    while (process->isRunning() && countUnnamedFilesOpenIn (output, process->getId()) < 3)
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    // The loop ends either with three waiting results or with the end of the process; this tells
    // which it was.
    ASSERT_TRUE (process->isRunning()) << "the batch ended before three results waited";

    ::kill (process->getId(), SIGKILL);
    // SIGKILL cannot be caught, so the batch has no chance to clean up. Its unnamed files vanish
    // because the kernel frees them once their last descriptor is closed.
    EXPECT_EQ (process->wait().endingSignal, SIGKILL);
    EXPECT_EQ (expectOnlyFinishedOutputs(), 0);
}
