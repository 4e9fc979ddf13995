/*
 * Runs the same two-file batch twice, once in this process with default options and once in a
 * child where a preloaded shim makes every pthread_create fail, then compares the outputs byte for
 * byte. The fixture writes the sources, forks and executes the fault runner, and hands back its
 * wait status. The runner's report file tells how many outputs were written and which errors came
 * up. The parameter sets the thread count asked for and whether results may stay in memory.
 */
#include "TestFiles.h"

#include "tarvox/ConvolutionEngine.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

using namespace tarvox;

namespace
{
/** A batch on a number of threads, its results held in memory or streamed through spill files. */
struct RefusedCase
{
    const char* name;
    int threads;
    bool streamed;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of its raw bytes.
void PrintTo (const RefusedCase& c, std::ostream* os)
{
    *os << c.name;
}

/** A system that refuses every new thread leaves a batch the calling thread alone: it writes
    what it writes with every thread it asks for, and nothing ends it.
*/
class RefusedThreadTest : public TemporaryFolderTest
    , public ::testing::WithParamInterface<RefusedCase>
{
protected:
    void SetUp() override
    {
        // The base class makes the folder that the files below are written into, so it has to run
        // first.
        TemporaryFolderTest::SetUp();
        ir = folder.getChildFile ("ir.wav");
        writeWav (ir, makeNoise (2, 3000, 1), 44100.0, 24);
        // The two sources differ in channels, length and bit depth, so the batch does not consist
        // of equal jobs.
        writeWav (folder.getChildFile ("a.wav"), makeNoise (2, 200000, 2), 44100.0, 24);
        writeWav (folder.getChildFile ("b.wav"), makeNoise (1, 150001, 3), 44100.0, 16);
    }

    std::vector<FilePair> pairsInto (const juce::String& name) const
    {
        // Each run gets a folder of its own under the same file names, so neither overwrites the
        // other's outputs.
        const auto out = folder.getChildFile (name);
        out.createDirectory();
        return { { folder.getChildFile ("a.wav"), out.getChildFile ("conv_a.wav") }, { folder.getChildFile ("b.wav"), out.getChildFile ("conv_b.wav") } };
    }

    /** Runs the batch in the fault runner, every new thread refused; gives its exit status. */
    int runRefused (const std::vector<FilePair>& pairs, const RefusedCase& c) const
    {
        // The order is the runner's command line: report, impulse response, the file whose
        // previous bytes are reported, then source and output pairs. The first output fills the
        // previous slot because the runner requires one; this test ignores what is reported for
        // it.
        std::vector<std::string> arguments { TARVOX_FAULT_RUNNER_PATH, report().getFullPathName().toStdString(), ir.getFullPathName().toStdString(), pairs.front().outputFile.getFullPathName().toStdString() };
        for (const auto& pair : pairs)
            arguments.insert (arguments.end(), { pair.sourceFile.getFullPathName().toStdString(), pair.outputFile.getFullPathName().toStdString() });

        // The sanitizers' runtime would insist on coming before the shim.
        std::vector<std::string> environment { std::string ("LD_PRELOAD=") + TARVOX_FAULT_SHIM_PATH, "ASAN_OPTIONS=verify_asan_link_order=0", "TARVOX_REFUSE_THREADS=1", "TARVOX_FAULT_THREADS=" + std::to_string (c.threads) };
        // A budget of zero bytes leaves no result room in memory.
        if (c.streamed)
            environment.push_back ("TARVOX_FAULT_BUDGET=0");

        const auto child = fork();
        if (child == 0)
        {
            // These arrays only borrow the strings' characters, so arguments and environment must
            // outlive the execve call. Both lists must end with a null pointer.
            std::vector<char*> argv, envp;
            for (const auto& a : arguments)
                argv.push_back (const_cast<char*> (a.c_str()));
            argv.push_back (nullptr);
            for (const auto& e : environment)
                envp.push_back (const_cast<char*> (e.c_str()));
            envp.push_back (nullptr);
            execve (argv[0], argv.data(), envp.data());
            // Reached only when execve fails. Plain exit would run the test program's own exit
            // handlers in the child.
            _exit (127);
        }

        int status = 0;
        waitpid (child, &status, 0);
        // This is the raw wait status; the caller takes it apart with WIFEXITED and WEXITSTATUS,
        // so a crash stays distinct from an error code.
        return status;
    }

    juce::File report() const { return folder.getChildFile ("report.txt"); }

    juce::File ir;
};
} // namespace

TEST_P (RefusedThreadTest, WritesTheBytesOfTheBatchOnEveryThread)
{
    const auto ordinary = pairsInto ("ordinary");
    juce::StringArray errors;
    ASSERT_EQ (ConvolutionEngine::processBatch (ordinary, ir, true, errors, {}, BatchOptions {}), 2) << errors.joinIntoString ("\n");

    const auto refused = pairsInto ("refused");
    const auto status = runRefused (refused, GetParam());
    ASSERT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the runner crashed or failed: status " << status;

    const auto lines = juce::StringArray::fromLines (report().loadFileAsString());
    EXPECT_TRUE (lines.contains ("written 2")) << lines.joinIntoString ("\n");
    // The runner starts each error line with this word and a space, so its absence means no job
    // failed.
    EXPECT_FALSE (lines.joinIntoString ("\n").contains ("error ")) << lines.joinIntoString ("\n");

    for (size_t i = 0; i < ordinary.size(); ++i)
    {
        juce::MemoryBlock expected, written;
        ASSERT_TRUE (ordinary[i].outputFile.loadFileAsData (expected));
        ASSERT_TRUE (refused[i].outputFile.loadFileAsData (written)) << "output " << i;
        EXPECT_TRUE (written == expected) << "output " << i << " differs";
    }
}

INSTANTIATE_TEST_SUITE_P (Roads,
                          RefusedThreadTest,
                          ::testing::Values (RefusedCase { "OneThreadStreamed", 1, true },
                                             RefusedCase { "ThreeThreadsStreamed", 3, true },
                                             RefusedCase { "OneThreadHeld", 1, false },
                                             RefusedCase { "ThreeThreadsHeld", 3, false }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
