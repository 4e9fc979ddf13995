/*
 * Starts the built tarvox-cli as a separate process and judges it from outside: by exit status, by
 * the text on stdout and stderr, and by the files it leaves. The fixture writes a short impulse
 * response and two short sources, and its run() starts the program in that folder, waits for it
 * and hands back what was caught. Expected levels follow from those samples, and several tests
 * compare whole output files byte for byte between two ways of running the same batch. Tests that
 * need a changed environment, an address space limit, a small disk or a closed stdout start the
 * program by CliProcess, a shell or posix_spawn instead. Throughout, exit status 0 stands for a
 * batch without failures, 1 for one in which something failed, and 2 for one that could not start.
 */
#include "CliProcess.h"
#include "TestFiles.h"
#include "base/Peak.h"
#include "read/AudioLoading.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvox;

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the child gets
// the environment of the test process.
extern char** environ;

namespace
{
// Within this namespace the name hides the CliRun of CliProcess.h. The tests stand outside the
// namespace, where the bare name would be ambiguous, so they hold either kind of result with auto.
struct CliRun
{
    // Stays -1 when the program could not be started, and is also -1 when a signal ended it.
    int exitStatus = -1;
    juce::String out, err;
};

// GoogleTest builds a new fixture for each test, so SetUp() writes the inputs afresh and a test
// may add to or overwrite them without touching the next one.
class CommandLineToolTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        // The base goes first, as the paths below are built on its folder.
        TemporaryFolderTest::SetUp();
        ir = folder.getChildFile ("ir.wav");
        take1 = folder.getChildFile ("take1.wav");
        // The upper-case extension is deliberate input: the tests expect it to be accepted as a
        // WAV file and kept in the output name, as in conv_take2.WAV.
        take2 = folder.getChildFile ("take2.WAV");
        output = folder.getChildFile ("out");
        // A fatal failure in SetUp() keeps the test body from running, so no test works without
        // its output folder.
        ASSERT_TRUE (output.createDirectory().wasOk());
        // At the sources' rate, so that no rate note joins what the tests read.
        writeWav (ir, makeBuffer (2, { 1.0f, 0.5f }), 48000.0, 24);
        // Convolved with 1, 0.5 this gives 0.5, 0.25, -0.25, -0.125: 3 + 2 - 1 = 4 samples with a
        // peak of 0.5. The single 0.25 of take2 gives 0.25, 0.125, a peak of 0.25. The lengths,
        // peaks and gains expected in the tests come from these numbers, so a change here changes
        // them too.
        writeWav (take1, makeBuffer (1, { 0.5f, 0.0f, -0.25f }), 48000.0, 16);
        writeWav (take2, makeBuffer (1, { 0.25f }), 48000.0, 16);
    }

    /** Runs tarvox-cli in the test folder with stdout and stderr caught in files, or stderr on
        the terminal named errorTerminal, or both in out, in the order written, with merged.
    */
    CliRun run (const std::vector<std::string>& arguments, const char* errorTerminal = nullptr, bool merged = false)
    {
        const auto outFile = folder.getChildFile ("stdout.txt"), errFile = folder.getChildFile ("stderr.txt");
        std::vector<std::string> argv { TARVOX_CLI_PATH };
        argv.insert (argv.end(), arguments.begin(), arguments.end());
        // The pointers lead into the strings of argv, so they are gathered only once argv is
        // complete; adding an argument later could move the strings and leave the pointers
        // dangling.
        std::vector<char*> pointers;
        for (auto& a : argv)
            pointers.push_back (a.data());
        // The argument array has to end with a null pointer.
        pointers.push_back (nullptr);

        // The child carries out these actions in the order they were added. Descriptor 1 must be
        // open on the file before it is duplicated to 2; the two then share one file position, so
        // merged text stands in the order written.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (merged)
            posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        else if (errorTerminal != nullptr)
            posix_spawn_file_actions_addopen (&actions, 2, errorTerminal, O_WRONLY | O_NOCTTY, 0);
        else
            posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The change of folder happens in the child only, so relative arguments such as "ir.wav"
        // resolve in the test folder. The program is looked up after it, so TARVOX_CLI_PATH has to
        // be an absolute path.
        posix_spawn_file_actions_addchdir_np (&actions, folder.getFullPathName().toRawUTF8());

        CliRun result;
        pid_t pid = 0;
        if (posix_spawn (&pid, argv[0].c_str(), &actions, nullptr, pointers.data(), environ) == 0)
        {
            int status = 0;
            // The files are read only after this wait, when the child can write no more to them.
            waitpid (pid, &status, 0);
            result.exitStatus = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
        }
        posix_spawn_file_actions_destroy (&actions);

        result.out = outFile.loadFileAsString();
        // With merged or a terminal the program's stderr does not go to this file, so err comes
        // back empty.
        result.err = errFile.loadFileAsString();
        // Removed so that a test which runs the program several times, or lists the folder, does
        // not meet the captures of an earlier run.
        outFile.deleteFile();
        errFile.deleteFile();
        return result;
    }

    juce::File ir, output, take1, take2;
};

// The error text is dropped, so a file that cannot be loaded shows only in the checks a test makes
// on the returned audio.
LoadedAudio load (const juce::File& file)
{
    juce::String error;
    return loadAudioFile (file, error);
}
} // namespace

TEST_F (CommandLineToolTest, ConvolvesEverySourceWithOneSharedGain)
{
    // The variable hides the method of the same name, so the call needs this->; a bare run would
    // mean the variable being initialised.
    const auto run = this->run ({ "--ir", "ir.wav", "--output-dir", "out", "take1.wav", "take2.WAV", "notes.txt" });

    EXPECT_EQ (run.exitStatus, 0);
    // A skipped file is neither counted in the total nor a failure: three names were given, the
    // line says 2 of 2 and the status is 0.
    EXPECT_EQ (run.out, "2 of 2 files convolved successfully.\n");
    EXPECT_EQ (run.err, "Skipped (not a WAV, AIFF, FLAC or Ogg Vorbis file): " + folder.getChildFile ("notes.txt").getFullPathName() + "\n");

    const auto first = load (output.getChildFile ("conv_take1.wav"));
    const auto second = load (output.getChildFile ("conv_take2.WAV"));
    EXPECT_EQ (first.sampleRate, 48000.0);
    EXPECT_EQ (first.bitDepth, 16);
    ASSERT_EQ (first.buffer.getNumChannels(), 2);
    ASSERT_EQ (first.buffer.getNumSamples(), 4);
    // The louder result sets the gain for both: 0.99 / 0.5 = 1.98. So the first file peaks at 0.5
    // * 1.98 = 0.99 and the second at 0.25 * 1.98 = 0.495. The tolerance leaves room for the
    // rounding to 16 bits.
    EXPECT_NEAR (first.buffer.getSample (0, 0), 0.99f, 1.0e-4f);
    EXPECT_NEAR (Peak::of (second.buffer), 0.495f, 1.0e-4f);
}

TEST_F (CommandLineToolTest, AMemoryBudgetOfNothingWritesTheSameFiles)
{
    ASSERT_EQ (run ({ "--ir", "ir.wav", "--output-dir", "out", "take1.wav", "take2.WAV" }).exitStatus, 0);
    juce::MemoryBlock first, second;
    output.getChildFile ("conv_take1.wav").loadFileAsData (first);
    output.getChildFile ("conv_take2.WAV").loadFileAsData (second);

    // The other prefix keeps these results beside those of the first run, so that the two sets can
    // be compared byte for byte.
    const auto spilled = run ({ "--memory-budget", "0", "--ir", "ir.wav", "--output-dir", "out", "--prefix", "s_", "take1.wav", "take2.WAV" });
    EXPECT_EQ (spilled.exitStatus, 0);
    EXPECT_EQ (spilled.out, "2 of 2 files convolved successfully.\n");
    juce::MemoryBlock spilledFirst, spilledSecond;
    output.getChildFile ("s_take1.wav").loadFileAsData (spilledFirst);
    output.getChildFile ("s_take2.WAV").loadFileAsData (spilledSecond);
    EXPECT_EQ (spilledFirst, first);
    EXPECT_EQ (spilledSecond, second);
    // Two conv_ files and two s_ files. The count takes in folders and hidden files too, so a
    // spill file left behind under whatever name would raise it.
    EXPECT_EQ (output.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 4) << "no temporary file left";
}

TEST_F (CommandLineToolTest, EveryNumberOfJobsWritesTheSameFiles)
{
    ASSERT_EQ (run ({ "--jobs", "1", "--ir", "ir.wav", "--output-dir", "out", "take1.wav", "take2.WAV" }).exitStatus, 0);
    juce::MemoryBlock first, second;
    output.getChildFile ("conv_take1.wav").loadFileAsData (first);
    output.getChildFile ("conv_take2.WAV").loadFileAsData (second);

    // With two sources, 15 jobs are more than there are files. The second pass finds the j_ files
    // of the first still in place, so the exit status and the count line are what show that it
    // wrote them again.
    for (const auto* jobs : { "--jobs=2", "--jobs=15" })
    {
        SCOPED_TRACE (jobs);
        const auto many = run ({ jobs, "--ir", "ir.wav", "--output-dir", "out", "--prefix", "j_", "take1.wav", "take2.WAV" });
        EXPECT_EQ (many.exitStatus, 0) << many.err;
        EXPECT_EQ (many.out, "2 of 2 files convolved successfully.\n");
        juce::MemoryBlock manyFirst, manySecond;
        output.getChildFile ("j_take1.wav").loadFileAsData (manyFirst);
        output.getChildFile ("j_take2.WAV").loadFileAsData (manySecond);
        EXPECT_EQ (manyFirst, first);
        EXPECT_EQ (manySecond, second);
    }
}

TEST_F (CommandLineToolTest, ASystemThatRefusesEveryNewThreadStillGetsEveryFileWritten)
{
    ASSERT_EQ (run ({ "--ir", "ir.wav", "--output-dir", "out", "--prefix", "many_", "take1.wav", "take2.WAV" }).exitStatus, 0);

    // Not even the signals' watcher gets a thread of its own; the batch runs on the one there is.
    ASSERT_TRUE (folder.getChildFile ("capture").createDirectory().wasOk());
    // CliProcess is used because run() cannot add to the environment. The temporary lives until
    // the end of this statement, and wait() returns its result by value, so refused stays valid
    // after the process object is gone.
    const auto refused = CliProcess (folder,
                                     folder.getChildFile ("capture"),
                                     { "--jobs", "8", "--ir", "ir.wav", "--output-dir", "out", "--prefix", "one_", "take1.wav", "take2.WAV" },
                                     { std::string ("LD_PRELOAD=") + TARVOX_FAULT_SHIM_PATH, "ASAN_OPTIONS=verify_asan_link_order=0", "TARVOX_REFUSE_THREADS=1" })
                             .wait();
    ASSERT_EQ (refused.exitStatus, 0) << refused.err << " (signal " << refused.endingSignal << ")";
    EXPECT_EQ (refused.out, "2 of 2 files convolved successfully.\n");

    for (const auto* name : { "take1.wav", "take2.WAV" })
        EXPECT_TRUE (output.getChildFile (juce::String ("one_") + name).hasIdenticalContentTo (output.getChildFile (juce::String ("many_") + name))) << name;
}

TEST_F (CommandLineToolTest, PerFileGainAndAnEmptyPrefix)
{
    // An empty prefix gives the result the name of its source, which works here because the output
    // goes to another folder. The expected peak is 0.25 * (0.99 / 0.25) = 0.99.
    const auto run = this->run ({ "--per-file-gain", "--prefix", "", "--output-dir", "out", "--ir", "ir.wav", "take2.WAV" });

    EXPECT_EQ (run.exitStatus, 0);
    EXPECT_NEAR (Peak::of (load (output.getChildFile ("take2.WAV")).buffer), 0.99f, 1.0e-4f);
}

TEST_F (CommandLineToolTest, ExitsWithOneWhenSomeFilesFail)
{
    const auto run = this->run ({ "--ir", "ir.wav", "--output-dir", "out", "--prefix", "r_", "gone.wav", "take1.wav" });

    EXPECT_EQ (run.exitStatus, 1);
    // The missing file counts in the total, unlike a skipped one, and its error appears twice: in
    // the list after the result on stdout, and as a line of its own on stderr.
    EXPECT_EQ (run.out, "1 of 2 files convolved successfully.\n\nErrors:\ngone.wav: Could not open file: " + folder.getChildFile ("gone.wav").getFullPathName() + "\n");
    EXPECT_TRUE (output.getChildFile ("r_take1.wav").existsAsFile());
    EXPECT_EQ (run.err, "gone.wav: Could not open file: " + folder.getChildFile ("gone.wav").getFullPathName() + "\n")
        << "the error line, and no progress line when stderr is not a terminal";
}

// Progress is drawn only when stderr is a terminal, so each case opens a pseudo-terminal, gives
// its far end to the program as stderr and then reads from the near end exactly what a user would
// have been shown.
TEST_F (CommandLineToolTest, RewritesOneProgressLineOnATerminal)
{
    struct Case
    {
        std::vector<std::string> arguments;
        std::string shown;
        int exitStatus;
        juce::String firstLineOut;
    };

    // The terminal turns each line feed into a carriage return and a line feed. An error line
    // covers the progress line, which starts again below it.
    const auto gone = folder.getChildFile ("gone.wav").getFullPathName().toStdString();
    const std::vector<Case> cases {
        { { "take1.wav", "take2.WAV" }, "\rConvolving: 0%\rConvolving: 25%\rConvolving: 50%\rConvolving: 75%\rConvolving: 100%\r\n", 0, "2 of 2 files convolved successfully." },
        { { "gone.wav", "take1.wav" },
          "\rConvolving: 0%\rgone.wav: Could not open file: " + gone + "\r\n\rConvolving: 25%\rConvolving: 50%\rConvolving: 100%\r\n",
          1,
          "1 of 2 files convolved successfully." },
        { { "-q", "take1.wav" }, "", 0, "" },
    };

    for (const auto& c : cases)
    {
        // O_NOCTTY keeps the test process from taking the new terminal as its controlling one.
        // grantpt and unlockpt have to follow before the program can open the far end by name.
        const auto terminal = posix_openpt (O_RDWR | O_NOCTTY);
        ASSERT_GE (terminal, 0);
        ASSERT_EQ (grantpt (terminal), 0);
        ASSERT_EQ (unlockpt (terminal), 0);
        // ptsname returns a buffer that its next call may overwrite, so the name is copied into a
        // string.
        const std::string terminalName = ptsname (terminal);

        auto arguments = c.arguments;
        arguments.insert (arguments.begin(), { "--ir", "ir.wav", "--output-dir", "out" });
        const auto run = this->run (arguments, terminalName.c_str());
        EXPECT_EQ (run.exitStatus, c.exitStatus);
        // Only the first line is compared, as a failing batch adds its list of errors below it.
        EXPECT_EQ (run.out.upToFirstOccurrenceOf ("\n", false, false), c.firstLineOut) << "the result stays on stdout";

        std::string shown;
        char chunk[256];
        // By now the program has ended, so all it wrote is waiting in the terminal's buffer, and a
        // case must print little enough to fit there, or the program would block with nobody
        // reading. Without O_NONBLOCK the last read could wait for more; with it the loop ends on
        // the first result that is not positive.
        fcntl (terminal, F_SETFL, O_NONBLOCK);
        for (ssize_t n; (n = read (terminal, chunk, sizeof (chunk))) > 0;)
            shown.append (chunk, static_cast<size_t> (n));
        close (terminal);

        EXPECT_EQ (shown, c.shown);
    }
}

// Most cases hold more than one mistake, which pins the order of the checks: sources first, then
// the impulse response, then the output folder. With "--ir gone.wav" alone, for example, the
// missing sources are reported and not the missing impulse response.
TEST_F (CommandLineToolTest, ExitsWithTwoWhenTheBatchCannotStart)
{
    struct Case
    {
        std::vector<std::string> arguments;
        juce::String err;
    };

    // A path of the wrong kind counts as absent: a folder given as the impulse response is "not
    // found", and a file given as the output folder "does not exist".
    const std::vector<Case> cases {
        { { "--ir", "gone.wav" }, "Error: No audio files added.\n" },
        { { "--output-dir", "gone", "notes.txt" }, "Skipped (not a WAV, AIFF, FLAC or Ogg Vorbis file): " + folder.getChildFile ("notes.txt").getFullPathName() + "\nError: No audio files added.\n" },
        { { "--output-dir", "gone", "take1.wav" }, "Error: No impulse response file selected.\n" },
        { { "--ir", "gone.wav", "take1.wav" }, "Error: Impulse response not found: " + folder.getChildFile ("gone.wav").getFullPathName() + "\n" },
        { { "--ir", "out", "take1.wav" }, "Error: Impulse response not found: " + output.getFullPathName() + "\n" },
        { { "--ir", "ir.wav", "take1.wav" }, "Error: No output directory selected.\n" },
        { { "--ir", "ir.wav", "--output-dir", "gone", "take1.wav" }, "Error: Output folder does not exist: " + folder.getChildFile ("gone").getFullPathName() + "\n" },
        { { "--ir", "ir.wav", "--output-dir", "take1.wav", "take1.wav" }, "Error: Output folder does not exist: " + take1.getFullPathName() + "\n" },
    };

    for (const auto& c : cases)
    {
        const auto run = this->run (c.arguments);
        EXPECT_EQ (run.exitStatus, 2);
        EXPECT_EQ (run.err, c.err);
        EXPECT_TRUE (run.out.isEmpty());
    }
    // Without --mkdir a refused batch must create nothing, neither the missing folder nor a file
    // in the existing one.
    EXPECT_FALSE (folder.getChildFile ("gone").exists());
    EXPECT_EQ (output.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (CommandLineToolTest, NoArgumentsPrintTheUsage)
{
    const auto run = this->run ({});
    EXPECT_EQ (run.exitStatus, 2);
    EXPECT_TRUE (run.err.startsWith ("Usage: tarvox-cli --ir FILE --output-dir DIR")) << run.err;

    const auto help = this->run ({ "--help" });
    EXPECT_EQ (help.exitStatus, 0);
    // The same text goes to stderr with status 2 when it answers a mistake, and to stdout with
    // status 0 when it was asked for.
    EXPECT_EQ (help.out, run.err);
}

TEST_F (CommandLineToolTest, AUsageMistakeNamesItselfInOneLineAndPointsToTheHelp)
{
    struct Case
    {
        std::vector<std::string> arguments;
        juce::String line;
    };

    // None of these cases names a complete batch, yet the usage mistake is what gets reported, so
    // the arguments are judged before the batch is. "-5" after an option is taken as its value,
    // not as another option, and "--memory-budget=" has a value, an empty one, whereas the bare
    // option at the end has none.
    const std::vector<Case> cases {
        { { "--bogus", "take1.wav" }, "unknown option '--bogus'" },
        { { "--bogus=1", "take1.wav" }, "unknown option '--bogus'" },
        { { "-x", "take1.wav" }, "unknown option '-x'" },
        { { "take1.wav", "--ir" }, "option '--ir' needs a value" },
        { { "take1.wav", "--memory-budget" }, "option '--memory-budget' needs a value" },
        { { "--memory-budget", "lots", "take1.wav" }, "option '--memory-budget' needs a whole number of MiB, not 'lots'" },
        { { "--memory-budget", "-5", "take1.wav" }, "option '--memory-budget' needs a whole number of MiB, not '-5'" },
        { { "--memory-budget=", "take1.wav" }, "option '--memory-budget' needs a whole number of MiB, not ''" },
        { { "--mkdir=yes", "take1.wav" }, "option '--mkdir' takes no value" },
        { { "--jobs", "0", "take1.wav" }, "option '--jobs' needs a whole number of threads from 1, not '0'" },
        { { "--jobs=many", "take1.wav" }, "option '--jobs' needs a whole number of threads from 1, not 'many'" },
        { { "take1.wav", "--jobs" }, "option '--jobs' needs a value" },
    };

    for (const auto& c : cases)
    {
        const auto run = this->run (c.arguments);
        EXPECT_EQ (run.exitStatus, 2);
        EXPECT_EQ (run.err, "tarvox-cli: " + c.line + "\nTry 'tarvox-cli --help'.\n");
        EXPECT_TRUE (run.out.isEmpty());
    }
}

TEST_F (CommandLineToolTest, TheVersionNamesTheToolAndTheLibrariesDoingTheWork)
{
    const auto version = run ({ "--version" });
    EXPECT_EQ (version.exitStatus, 0);

    // The trailing line feed is trimmed first, as it would otherwise count as a further, empty
    // line.
    const auto lines = juce::StringArray::fromLines (version.out.trimEnd());
    ASSERT_EQ (lines.size(), 3) << version.out;
    // The version is spelled out here, so it has to change together with the one the tool prints.
    EXPECT_EQ (lines[0], "tarvox-cli 0.2.1");
#if JUCE_DSP_USE_STATIC_FFTW
    EXPECT_TRUE (lines[1].startsWith ("FFT: FFTW 3.")) << lines[1];
#else
    // The choice is made when this test is compiled, so the test and the tool must be built with
    // the same setting.
    EXPECT_EQ (lines[1], "FFT: the FFT of " + juce::SystemStats::getJUCEVersion());
#endif
    // The libraries that really read each format, by their own version strings.
    EXPECT_TRUE (lines[2].startsWith ("Audio readers: libsndfile-1.")) << lines[2];
    EXPECT_TRUE (lines[2].contains (" (WAV, AIFF, W64, CAF), libFLAC 1.")) << lines[2];
    EXPECT_TRUE (lines[2].endsWith (" (FLAC), " + juce::SystemStats::getJUCEVersion() + " (Ogg Vorbis)")) << lines[2];
}

TEST_F (CommandLineToolTest, EveryOptionWithAValueTakesItAfterAnEqualsSign)
{
    const auto run = this->run ({ "--ir=ir.wav", "--output-dir=out", "--prefix=eq_", "--memory-budget=0", "take1.wav" });

    EXPECT_EQ (run.exitStatus, 0) << run.err;
    EXPECT_EQ (run.out, "1 of 1 files convolved successfully.\n");
    EXPECT_TRUE (output.getChildFile ("eq_take1.wav").existsAsFile());

    // Nothing after the equals sign is an empty value and not a missing one, so the result keeps
    // the name take2.WAV.
    const auto emptyPrefix = this->run ({ "--ir=ir.wav", "--output-dir=out", "--prefix=", "take2.WAV" });
    EXPECT_EQ (emptyPrefix.exitStatus, 0) << emptyPrefix.err;
    EXPECT_TRUE (output.getChildFile ("take2.WAV").existsAsFile());
}

// Quiet drops the result line, the list of errors after it and the notice about a skipped file,
// but not the error lines on stderr; the exit statuses are the same as without it.
TEST_F (CommandLineToolTest, QuietPrintsNothingButErrors)
{
    const auto clean = run ({ "-q", "--ir", "ir.wav", "--output-dir", "out", "take1.wav", "notes.txt" });
    EXPECT_EQ (clean.exitStatus, 0);
    EXPECT_TRUE (clean.out.isEmpty()) << clean.out;
    EXPECT_TRUE (clean.err.isEmpty()) << clean.err;
    EXPECT_TRUE (output.getChildFile ("conv_take1.wav").existsAsFile());

    const auto failing = run ({ "--quiet", "--ir", "ir.wav", "--output-dir", "out", "gone.wav", "take1.wav" });
    EXPECT_EQ (failing.exitStatus, 1);
    EXPECT_TRUE (failing.out.isEmpty()) << failing.out;
    EXPECT_EQ (failing.err, "gone.wav: Could not open file: " + folder.getChildFile ("gone.wav").getFullPathName() + "\n");

    const auto cannotStart = run ({ "-q", "--ir", "ir.wav", "--output-dir", "gone", "take1.wav" });
    EXPECT_EQ (cannotStart.exitStatus, 2);
    EXPECT_EQ (cannotStart.err, "Error: Output folder does not exist: " + folder.getChildFile ("gone").getFullPathName() + "\n");
}

// The peak shown is the one before the gain. With a shared gain both files get 0.99 / 0.5 = 1.98;
// with a gain per file the second gets 0.99 / 0.25 = 3.96.
TEST_F (CommandLineToolTest, VerboseNamesEachFileWrittenWithItsPeakAndGain)
{
    struct Case
    {
        std::vector<std::string> arguments;
        juce::String firstGain, secondGain;
    };

    // The results peak at 0.5 and 0.25.
    const std::vector<Case> cases {
        { { "-v" }, "1.9800", "1.9800" },
        { { "--verbose", "--per-file-gain" }, "1.9800", "3.9600" },
    };

    for (const auto& c : cases)
    {
        auto arguments = c.arguments;
        arguments.insert (arguments.end(), { "--ir", "ir.wav", "--output-dir", "out", "take1.wav", "take2.WAV" });
        const auto run = this->run (arguments);

        EXPECT_EQ (run.exitStatus, 0);
        EXPECT_EQ (run.out,
                   "Wrote " + output.getChildFile ("conv_take1.wav").getFullPathName() + ": peak 0.5000, gain " + c.firstGain + "\n"
                       + "Wrote " + output.getChildFile ("conv_take2.WAV").getFullPathName() + ": peak 0.2500, gain " + c.secondGain + "\n"
                       + "2 of 2 files convolved successfully.\n");
    }
}

TEST_F (CommandLineToolTest, ErrorLinesReachStderrAsTheyHappenAndTheResultStaysOnStdout)
{
    // One stream for both shows the order: the read failure comes before the file written.
    const auto run = this->run ({ "-v", "--ir", "ir.wav", "--output-dir", "out", "gone.wav", "take1.wav" }, nullptr, true);
    const auto errorLine = "gone.wav: Could not open file: " + folder.getChildFile ("gone.wav").getFullPathName();

    EXPECT_EQ (run.exitStatus, 1);
    EXPECT_EQ (run.out,
               errorLine + "\n" + "Wrote " + output.getChildFile ("conv_take1.wav").getFullPathName() + ": peak 0.5000, gain 1.9800\n"
                   + "1 of 2 files convolved successfully.\n\nErrors:\n" + errorLine + "\n");

    // The engine reports no progress after the IR's line, which still reaches stderr.
    const auto brokenIr = folder.getChildFile ("broken.wav");
    ASSERT_TRUE (brokenIr.replaceWithText ("not a WAV file"));
    const auto irFails = this->run ({ "--ir", "broken.wav", "--output-dir", "out", "take1.wav" });
    EXPECT_EQ (irFails.exitStatus, 2) << "an impulse response that cannot be read is a batch that could not start";
    EXPECT_TRUE (irFails.err.startsWith ("IR: ")) << irFails.err;
    EXPECT_TRUE (irFails.err.endsWith ("\n")) << irFails.err;
    // The reason itself is not pinned; the line caught from stderr is reused to check that the
    // list on stdout repeats it word for word.
    EXPECT_EQ (irFails.out, "0 of 1 files convolved successfully.\n\nErrors:\n" + irFails.err);
}

TEST_F (CommandLineToolTest, MkdirCreatesTheOutputFolderAndTheFoldersAboveIt)
{
    const auto run = this->run ({ "--mkdir", "--ir", "ir.wav", "--output-dir", "new/deeper", "take1.wav" });

    EXPECT_EQ (run.exitStatus, 0) << run.err;
    EXPECT_TRUE (folder.getChildFile ("new/deeper/conv_take1.wav").existsAsFile());

    ASSERT_TRUE (folder.getChildFile ("plain").replaceWithText ("a file, not a folder"));
    // No folder can be made below a plain file, so --mkdir has to fail here and the batch must not
    // start.
    const auto blocked = this->run ({ "--mkdir", "--ir", "ir.wav", "--output-dir", "plain/out", "take1.wav" });
    EXPECT_EQ (blocked.exitStatus, 2);
    EXPECT_TRUE (blocked.err.startsWith ("Error: Could not create the output folder: " + folder.getChildFile ("plain/out").getFullPathName()))
        << blocked.err;
    EXPECT_TRUE (blocked.out.isEmpty());
}

TEST_F (CommandLineToolTest, UnderAnAddressSpaceLimitALongSourceIsStreamedToTheBytesItGetsWithoutOne)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    // 2^25 samples need 128 MB for their result, which with the source and the program itself
    // is more than the limit allows; read and spilled a wave at a time they take a few MB. On
    // one thread, as every other thread's stack takes from the limit too.
    const auto big = folder.getChildFile ("big.wav");
    folder.getChildFile ("whole").createDirectory();
    writeWav (big, makeNoise (1, 1 << 25, 4), 44100.0, 8);
    // The limit is set in a shell that exec then replaces with the program, so it never touches
    // the test process. The paths stand in double quotes inside a single-quoted command, so the
    // test folder's path must hold no quote of either sort.
    const auto run = [&] (const juce::String& limit, const juce::String& outputDir) {
        const auto command = "cd " + folder.getFullPathName().quoted() + " && " + limit + "exec " + juce::String (TARVOX_CLI_PATH).quoted()
                             + " --jobs 1 --ir ir.wav --output-dir " + outputDir + " big.wav take1.wav > stdout.txt 2> stderr.txt";
        return std::system (("sh -c " + command.quoted ('\'')).toRawUTF8());
    };

    const auto status = run ("ulimit -v 250000 && ", "out");
    ASSERT_TRUE (WIFEXITED (status)) << "killed by a signal";
    EXPECT_EQ (WEXITSTATUS (status), 0) << folder.getChildFile ("stderr.txt").loadFileAsString();
    EXPECT_EQ (folder.getChildFile ("stdout.txt").loadFileAsString(), "2 of 2 files convolved successfully.\n");

    // The reference run has no limit and writes to its own folder, so the file names can be the
    // same in both. std::system returns 0 only when the command exited with 0.
    ASSERT_EQ (run ({}, "whole"), 0) << folder.getChildFile ("stderr.txt").loadFileAsString();
    for (const auto* name : { "conv_big.wav", "conv_take1.wav" })
    {
        juce::MemoryBlock limited, whole;
        ASSERT_TRUE (output.getChildFile (name).loadFileAsData (limited)) << name;
        ASSERT_TRUE (folder.getChildFile ("whole").getChildFile (name).loadFileAsData (whole)) << name;
        EXPECT_TRUE (limited == whole) << name << " differs from the batch without a limit";
    }
}

// This test spawns the program itself, as run() would send stdout to a file. Writing to a pipe
// without a reader raises SIGPIPE, which ends a process by default, so a normal exit shows that
// the program deals with it. With -v it also prints a line for each file written, not just the
// result at the end.
TEST_F (CommandLineToolTest, AClosedStandardOutputLetsTheBatchFinishAndEndsWithALineAndAFailure)
{
    int pipeEnds[2] {};
    ASSERT_EQ (::pipe (pipeEnds), 0);
    ::close (pipeEnds[0]); // the reader is gone before anything is printed

    const auto errFile = folder.getChildFile ("err.txt");
    // No folder is changed for this child, so all paths are given in full.
    std::vector<std::string> argv { TARVOX_CLI_PATH, "-v", "--ir", ir.getFullPathName().toStdString(), "--output-dir", output.getFullPathName().toStdString(), take1.getFullPathName().toStdString(), take2.getFullPathName().toStdString() };
    std::vector<char*> pointers;
    for (auto& a : argv)
        pointers.push_back (a.data());
    pointers.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t id = 0;
    ASSERT_EQ (posix_spawn (&id, argv[0].c_str(), &actions, nullptr, pointers.data(), environ), 0);
    posix_spawn_file_actions_destroy (&actions);
    ::close (pipeEnds[1]);

    int status = 0;
    ASSERT_EQ (waitpid (id, &status, 0), id);
    // The macros have to be asked in this order: the signal number means something only when a
    // signal did end the process.
    ASSERT_TRUE (WIFEXITED (status)) << "ended by signal " << (WIFSIGNALED (status) ? WTERMSIG (status) : 0);
    EXPECT_EQ (WEXITSTATUS (status), 1);
    EXPECT_EQ (listFileNames (output), juce::StringArray ({ "conv_take1.wav", "conv_take2.WAV" })) << "every file is written";
    EXPECT_TRUE (errFile.loadFileAsString().contains ("tarvox-cli: standard output was closed; 2 of 2 files were written.\n")) << errFile.loadFileAsString();
}

TEST_F (CommandLineToolTest, ANameThatIsNotUtf8FailsWithItsReasonAndCountsAsFailed)
{
    // The framework cannot hold such a name, so the file cannot be reached under it.
    const std::string name = "take\xff\xfe.wav";
    const auto path = folder.getFullPathName().toStdString() + "/" + name;
    // The copy is made by a shell command, with the raw bytes in a std::string, because a
    // juce::File cannot name the target.
    ASSERT_EQ (std::system (("cp " + take1.getFullPathName().quoted().toStdString() + " '" + path + "'").c_str()), 0);
    // Messages show each such byte as a backslash, an x and two capital hex digits, which keeps
    // the output itself valid UTF-8.
    const auto shown = folder.getFullPathName() + "/take\\xFF\\xFE.wav";

    auto result = run ({ "--ir", "ir.wav", "--output-dir", "out", "--report", "r.csv", "take1.wav", name });
    EXPECT_EQ (result.exitStatus, 1);
    EXPECT_EQ (result.out, "1 of 2 files convolved successfully.\n\nErrors:\ntake\\xFF\\xFE.wav: File name is not valid UTF-8: " + shown + "\n");
    // A debug build of JUCE prints failed assertions to stderr, so this catches a bad name that
    // got as far as the framework's strings.
    EXPECT_FALSE (result.err.contains ("Assertion")) << result.err;
    EXPECT_TRUE (folder.getChildFile ("r.csv").loadFileAsString().contains (shown + ",,failed: File name is not valid UTF-8: " + shown));

    // The same name costs one file when it is a source, but the whole batch when it is the impulse
    // response, hence status 2.
    result = run ({ "--ir", name, "--output-dir", "out", "take1.wav" });
    EXPECT_EQ (result.exitStatus, 2);
    EXPECT_EQ (result.err, "Error: Argument is not valid UTF-8: take\\xFF\\xFE.wav\n");
}

TEST_F (CommandLineToolTest, UnderAnyAddressSpaceLimitAndThreadCountASourceIsWrittenOrFailsForMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limits leave";
#endif
    // Ten million frames read in pieces on many threads, each piece's reader and buffers, the
    // threads' stacks and arenas: at these limits some of them cannot be had.
    const auto big = folder.getChildFile ("big.wav");
    writeWav (big, makeNoise (1, 10'000'000, 4), 48000.0, 16);
    const auto written = juce::String ("1 of 1 files convolved successfully.\n");
    // Running out of memory may strike while convolving, where the message names the source, or
    // while writing, where it names the result. Both are accepted, as which one comes first
    // depends on the limit and the number of threads.
    const auto outOfMemory = [&] (const juce::String& out) {
        return out.startsWith ("0 of 1 files convolved successfully.\n\nErrors:\n")
               && (out.contains ("big.wav: Not enough memory to convolve: ") || out.contains ("conv_big.wav: Not enough memory to write: "));
    };

    for (const auto* limit : { "150000", "204800", "300000" })
        for (const auto* jobs : { "1", "4", "15" })
        {
            SCOPED_TRACE (juce::String ("ulimit -v ") + limit + ", --jobs " + jobs);
            const auto command = "cd " + folder.getFullPathName().quoted() + " && ulimit -v " + limit + " && exec " + juce::String (TARVOX_CLI_PATH).quoted()
                                 + " --ir ir.wav --output-dir out --memory-budget 0 --jobs " + jobs + " big.wav > stdout.txt 2> stderr.txt";
            const auto status = std::system (("sh -c " + command.quoted ('\'')).toRawUTF8());
            const auto out = folder.getChildFile ("stdout.txt").loadFileAsString();
            const auto err = folder.getChildFile ("stderr.txt").loadFileAsString();

            // The shell between reports a signal as 128 + its number.
            ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) < 128) << "killed by a signal: status " << status << "; stderr:\n"
                                                                           << err;
            EXPECT_TRUE (out == written || outOfMemory (out)) << out;
            // The status has to agree with the text: 0 only with the success line, 1 with either
            // memory error.
            EXPECT_EQ (WEXITSTATUS (status), out == written ? 0 : 1) << err;
            EXPECT_FALSE (err.contains ("Assertion")) << err;
        }
}

TEST_F (CommandLineToolTest, AResultThatCannotBeWrittenOnAFullDiskFailsWithTheSystemsReasonWhereverItWaited)
{
    // The output folder is a disk of 64 KiB, mounted where only the program sees it.
    const auto full = folder.getChildFile ("full");
    ASSERT_TRUE (full.createDirectory().wasOk());
    // Each call mounts a new, empty disk in a mount namespace of its own, which goes away with the
    // shell, so no run finds the files of an earlier one. The limit is set after the mount, and
    // the captures lie outside the small disk, so they can still be written when it is full.
    const auto inPrivateMounts = [&] (const juce::String& limit, const juce::String& arguments) {
        const auto inside = "mount -t tmpfs -o size=64k tmpfs full" + (limit.isEmpty() ? juce::String() : " && ulimit -v " + limit)
                            + (arguments.isEmpty() ? juce::String() : " && exec " + juce::String (TARVOX_CLI_PATH).quoted() + " " + arguments + " > stdout.txt 2> stderr.txt");
        return std::system (("cd " + folder.getFullPathName().quoted() + " && unshare --mount --propagation private sh -c " + inside.quoted ('\'') + " 2> /dev/null").toRawUTF8());
    };
    // With no arguments the command only mounts, which tells whether this machine allows it before
    // any large file is made.
    if (inPrivateMounts ({}, {}) != 0)
        GTEST_SKIP() << "this machine does not let the test mount a small disk";

    // Sixteen million frames: their result takes 64 MiB, which a tight address space can hold
    // while it is convolved into its spill file, but not beside its source as well.
    writeWav (folder.getChildFile ("one.wav"), makeBuffer (1, { 1.0f, 0.5f }), 48000.0, 24);
    writeWav (folder.getChildFile ("long.wav"), makeNoise (1, 1 << 24, 9), 48000.0, 16);
    // Makes long.flac out of long.wav: the empty prefix and the output folder "." put it beside
    // its source. The mono one.wav keeps it to one channel; with the two channels of ir.wav the
    // results would take twice the memory.
    ASSERT_EQ (run ({ "--ir", "one.wav", "--no-normalise", "--format", "flac", "--output-dir", ".", "--prefix", "", "long.wav" }).exitStatus, 0);

    struct Case
    {
        const char* what;
        const char* arguments;
        std::vector<juce::String> limits; ///< of the address space in KiB, as ulimit -v takes them
        const char* reason;
    };

    // Both long.wav and long.flac lead to conv_long.wav, so one line serves all cases. The path is
    // captured by copy, and the reason passed in must end just before it.
    const auto failedLine = [path = full.getChildFile ("conv_long.wav").getFullPathName()] (const char* reason) { return "conv_long.wav: " + juce::String (reason) + path + ": No space left on device\n"; };
    // One empty string, not an empty list: it stands for a single run without ulimit.
    const std::vector<juce::String> noLimit { {} };
    std::vector<juce::String> tightLimits;
    // Eleven limits, from 60000 to 260000 KiB. Where the result ends up at a given limit depends
    // on the machine and the build, so a range is tried instead of one value.
    for (int limit = 60000; limit <= 260000; limit += 20000)
        tightLimits.push_back (juce::String (limit));

    // A FLAC source is read whole; a WAV source is read and spilled a segment at a time.
    for (const auto& c : { Case { "held in memory", "long.wav", noLimit, "Failed to write audio data to: " },
                           Case { "streamed into its spill file", "--memory-budget 0 long.wav", noLimit, "Could not create output file: " },
                           Case { "spilled, and no room beside its source", "--memory-budget 0 --jobs 1 long.flac", tightLimits, "Could not create output file: " } })
    {
        SCOPED_TRACE (c.what);
#if defined(__SANITIZE_ADDRESS__)
        if (c.limits.size() > 1)
            continue; // AddressSanitizer needs more address space than the limits leave
#endif
        auto failedAsTheCaseSays = 0;

        for (const auto& limit : c.limits)
        {
            SCOPED_TRACE ("ulimit -v " + limit);
            const auto status = inPrivateMounts (limit, "--ir one.wav --output-dir full " + juce::String (c.arguments));
            const auto err = folder.getChildFile ("stderr.txt").loadFileAsString();
            ASSERT_TRUE (WIFEXITED (status)) << "killed by a signal";
            EXPECT_EQ (WEXITSTATUS (status), 1) << err;

            // Where the limit leaves too little to convolve, the source fails for memory; where it
            // leaves enough to hold the result beside it, the result is written from memory.
            if (limit.isNotEmpty() && (err.startsWith ("long.flac: Not enough memory to convolve: ") || err == failedLine ("Failed to write audio data to: ")))
                continue;

            EXPECT_EQ (err, failedLine (c.reason));
            failedAsTheCaseSays += err == failedLine (c.reason) ? 1 : 0;
        }

        // Every tight limit could have been passed over above, so at least one has to have reached
        // the state the case is about.
        EXPECT_GT (failedAsTheCaseSays, 0) << "no limit left the result where the case keeps it";
    }
}
