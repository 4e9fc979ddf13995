/*
 * Makes the writing of one output in a batch of three fail in many ways and checks that the damage
 * stays there: the other two outputs are written, one error line names the cause, the earlier file
 * keeps its bytes and no scratch file remains. Each test calls runBatch, which forks, lets a
 * callback set up the fault in the child, and executes the fault runner. The runner writes a
 * report from inside that setting, and expectContained checks it. Faults come from mounts, file
 * attributes, permissions or the preloaded shim.
 */
#include "TestFiles.h"

#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarvox;

namespace
{
// The child's exit status for a fault it could not set up. It must differ from the statuses that
// mean something else here: 0 for success, 2 for the runner's usage error and 127 for a failed
// execve.
constexpr int skipStatus = 77;

/** What the fault runner saw from inside its setting. */
struct Report
{
    // Stays at -1 when the report has no such line, which no real count can equal.
    int written = -1;
    // A folders entry reads as the path, a colon and the sorted names.
    juce::StringArray errors, folders;
    // The file's bytes in hex, or the word none when it could not be read.
    juce::String previous;
    juce::String errorOutput; ///< what the runner printed on stderr
};

// Sorts the report's lines by their first word and keeps what follows the first space. A file that
// cannot be read loads as empty text, so the defaults remain and the expectations fail on them.
Report readReport (const juce::File& file)
{
    Report report;
    for (const auto& line : juce::StringArray::fromLines (file.loadFileAsString()))
    {
        if (line.startsWith ("written "))
            report.written = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
        else if (line.startsWith ("error "))
            report.errors.add (line.fromFirstOccurrenceOf (" ", false, false));
        else if (line.startsWith ("previous "))
            report.previous = line.fromFirstOccurrenceOf (" ", false, false);
        else if (line.startsWith ("folder "))
            report.folders.add (line.fromFirstOccurrenceOf (" ", false, false));
    }
    return report;
}

void run (const char* command)
{
    // The status is dropped on purpose, because chattr fails on file systems without the flag.
    // Naming it keeps compilers quiet where system's result must be used.
    [[maybe_unused]] const auto status = std::system (command);
}

/** A batch of three jobs whose second output is the one a fault hits; the first and the third
    go to a folder of their own. The parameter refuses unnamed files, as a file system without
    them does, so that the named scratch files face every fault too.
*/
class WriteFaultTest : public TemporaryFolderTest
    , public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        // One test runs the batch as another user, who needs to pass through this folder and read
        // the sources.
        chmod (folder.getFullPathName().toRawUTF8(), 0755);
        ir = folder.getChildFile ("ir.wav");
        writeWav (ir, makeBuffer (1, { 1.0f, 0.25f }), 44100.0, 16);
        // The second source has 120000 samples of 16 bits, about 240000 bytes, against the 65536
        // of the small disk; the others have 100 samples each.
        for (const auto* name : { "a.wav", "b.wav", "c.wav" })
        {
            // The second result is large enough to fill a small disk.
            writeWav (folder.getChildFile (name), makeNoise (1, juce::String (name) == "b.wav" ? 120000 : 100, 5), 44100.0, 16);
            chmod (folder.getChildFile (name).getFullPathName().toRawUTF8(), 0644);
        }
        chmod (ir.getFullPathName().toRawUTF8(), 0644);

        // An unprivileged user may not reach the build folder (a clone in a 0700 home), so the
        // runner runs from a copy in here.
        runner = folder.getChildFile ("tarvox-fault-runner");
        ASSERT_TRUE (juce::File (TARVOX_FAULT_RUNNER_PATH).copyFileTo (runner));
        chmod (runner.getFullPathName().toRawUTF8(), 0755);

        others = folder.getChildFile ("others");
        faulted = folder.getChildFile ("faulted");
        reports = folder.getChildFile ("reports");
        for (const auto& f : { others, faulted, reports })
            f.createDirectory();
        // The runner may have given up its privileges, yet it must still write its report and the
        // two good outputs. An explicit chmod also gets past the umask.
        chmod (others.getFullPathName().toRawUTF8(), 0777);
        chmod (reports.getFullPathName().toRawUTF8(), 0777);
        writePrevious();
    }

    void TearDown() override
    {
        // An immutable flag left by a test that stopped early would block the removal of the
        // folder, so it is cleared before the base class deletes everything.
        run (("chattr -R -i " + folder.getFullPathName().quoted() + " 2>/dev/null").toRawUTF8());
        TemporaryFolderTest::TearDown();
    }

    juce::File target() const { return faulted.getChildFile ("conv_b.wav"); }

    void writePrevious() const
    {
        // Recognisable text instead of audio, so any write to the target shows up in the reported
        // bytes.
        target().replaceWithText ("the previous take");
        chmod (target().getFullPathName().toRawUTF8(), 0644);
    }

    /** Runs the batch in a child that first calls prepare (it may exit with skipStatus); the
        first and third outputs go to beside when given.
    */
    std::optional<Report> runBatch (const std::function<void()>& prepare, std::vector<std::string> environment = {}, juce::File output = {}, juce::File beside = {})
    {
        if (output == juce::File())
            output = target();
        if (beside == juce::File())
            beside = others;

        // This makes the environment non-empty, so the shim is loaded for all Named runs. An
        // Unnamed run loads it only when the test passes variables of its own.
        if (GetParam())
            environment.push_back ("TARVOX_REFUSE_TMPFILE=1");

        // The sanitizers' runtime would insist on coming before the shim.
        if (! environment.empty())
            environment.insert (environment.end(), { std::string ("LD_PRELOAD=") + TARVOX_FAULT_SHIM_PATH, "ASAN_OPTIONS=verify_asan_link_order=0" });

        const auto reportFile = reports.getChildFile ("report.txt");
        const auto errorFile = reports.getChildFile ("stderr.txt");
        // Some tests run several batches in a row; without this, a runner that died early would be
        // judged by the report of the one before.
        reportFile.deleteFile();
        const auto errorPath = errorFile.getFullPathName().toStdString();
        // The fourth entry is the file whose bytes are reported. It stays target() even when the
        // second job writes elsewhere, so those tests also show that a neighbouring file is left
        // alone.
        const std::vector<std::string> arguments {
            runner.getFullPathName().toStdString(),
            reportFile.getFullPathName().toStdString(),
            ir.getFullPathName().toStdString(),
            target().getFullPathName().toStdString(),
            folder.getChildFile ("a.wav").getFullPathName().toStdString(),
            beside.getChildFile ("conv_a.wav").getFullPathName().toStdString(),
            folder.getChildFile ("b.wav").getFullPathName().toStdString(),
            output.getFullPathName().toStdString(),
            folder.getChildFile ("c.wav").getFullPathName().toStdString(),
            beside.getChildFile ("conv_c.wav").getFullPathName().toStdString(),
        };

        const auto child = fork();
        if (child == 0)
        {
            // Standard error is redirected before prepare, while the child still has all its
            // rights, and the open descriptor stays valid through the mounts, the change of user
            // and execve.
            if (const auto descriptor = open (errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666); descriptor >= 0)
                dup2 (descriptor, 2);
            // Runs only in the child, so new mounts or a dropped user identity do not reach the
            // test process.
            prepare();
            // The arrays borrow the strings' characters, and execve needs a null pointer at the
            // end of both.
            std::vector<char*> argv, envp;
            for (const auto& a : arguments)
                argv.push_back (const_cast<char*> (a.c_str()));
            argv.push_back (nullptr);
            for (const auto& e : environment)
                envp.push_back (const_cast<char*> (e.c_str()));
            envp.push_back (nullptr);
            // The runner sees just the listed variables and nothing of the test's own environment.
            execve (argv[0], argv.data(), envp.data());
            _exit (127);
        }

        int status = 0;
        waitpid (child, &status, 0);
        if (WIFEXITED (status) && WEXITSTATUS (status) == skipStatus)
            return std::nullopt;
        // This does not stop the function: the report is still read, so the caller's checks can
        // add to the picture.
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the runner crashed or failed: status " << status;
        auto report = readReport (reportFile);
        report.errorOutput = errorFile.loadFileAsString();
        return report;
    }

    /** Jobs one and three written, one line for job two that ends with the system's reason,
        the previous file as it was.
    */
    void expectContained (const Report& report, const juce::String& faultedListing, const juce::String& cause, const juce::String& faultedName = "conv_b.wav")
    {
        // Must be the same text that writePrevious puts into the target.
        const juce::String expectedPrevious ("the previous take");
        EXPECT_EQ (report.written, 2);
        // Guards the indexing below. A failed ASSERT leaves only this helper, not the test that
        // called it.
        ASSERT_EQ (report.errors.size(), 1) << report.errors.joinIntoString ("\n");
        EXPECT_TRUE (report.errors[0].startsWith (faultedName + ": ")) << report.errors[0];
        EXPECT_TRUE (report.errors[0].endsWith (": " + cause)) << report.errors[0];
        EXPECT_FALSE (report.errorOutput.contains ("Assertion")) << report.errorOutput;
        // The shim prints this when a rename comes before the sync of its file, so the check has
        // force only in runs that load the shim.
        EXPECT_FALSE (report.errorOutput.contains ("before its data was synced")) << report.errorOutput;
        // The runner writes hex without gaps, hence the group size of 0 here as well.
        EXPECT_EQ (report.previous, juce::String::toHexString (expectedPrevious.toRawUTF8(), static_cast<int> (expectedPrevious.getNumBytesAsUTF8()), 0));
        // contains compares whole entries, so a leftover scratch file, hidden or not, would change
        // the listing and fail the check.
        EXPECT_TRUE (report.folders.contains (others.getFullPathName() + ": conv_a.wav conv_c.wav")) << report.folders.joinIntoString ("\n");
        EXPECT_TRUE (report.folders.contains (faultedListing)) << report.folders.joinIntoString ("\n");
    }

    juce::String faultedFolderHolds (const juce::String& names) const { return faulted.getFullPathName() + ": " + names; }

    juce::File ir, runner, others, faulted, reports;
};

// Gives the child its own view of the mounts. The recursive MS_PRIVATE is needed because a new
// namespace may still share mount events with the old one, and later mounts would then show up
// outside. Without the privilege for this the child reports a skip.
void enterPrivateMounts()
{
    if (unshare (CLONE_NEWNS) != 0 || mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        _exit (skipStatus);
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, which has
// to be the test itself. The else branch takes up the caller's semicolon.
#define SKIP_UNLESS(report)                                                    \
    if (! (report).has_value())                                                \
        GTEST_SKIP() << "this machine does not let the test set up the fault"; \
    else                                                                       \
        (void) 0
} // namespace

TEST_P (WriteFaultTest, AFullDiskOrNoInodeForTheTemporaryFileLeavesThePreviousFile)
{
    struct Case
    {
        // Mount options for tmpfs: a limit on size or on the number of inodes.
        const char* options;
        const char* format;
        const char* budget; ///< of results held in memory, or nothing for the machine's
    };

    // A disk too small for the second result, as WAV or FLAC, written from memory or from its
    // spill file; a disk with no inode left for its temporary file or its spill file.
    for (const auto& [options, format, budget] : { Case { "size=64k", "wav", nullptr },
                                                   Case { "size=64k", "flac", nullptr },
                                                   Case { "size=64k", "wav", "0" },
                                                   Case { "size=64k", "flac", "0" },
                                                   Case { "size=1m,nr_inodes=2", "wav", nullptr },
                                                   Case { "size=1m,nr_inodes=2", "wav", "0" } })
    {
        SCOPED_TRACE (std::string (options) + " " + format + (budget != nullptr ? std::string (" budget ") + budget : std::string()));
        // Captured by reference; the child has its own copy of this memory after the fork.
        const auto path = faulted.getFullPathName().toStdString();
        std::vector<std::string> environment { std::string ("TARVOX_FAULT_FORMAT=") + format };
        if (budget != nullptr)
            environment.push_back (std::string ("TARVOX_FAULT_BUDGET=") + budget);
        const auto report = runBatch ([&] {
            enterPrivateMounts();
            // The new file system covers the folder in the child alone. The test process cannot
            // look into it, which is why the runner reports the listing and the previous bytes.
            if (mount ("tmpfs", path.c_str(), "tmpfs", 0, options) != 0)
                _exit (skipStatus);
            // The mount hides the file made in SetUp, so it is written again on the small disk.
            // With nr_inodes=2 the root folder takes one inode and this file the other, leaving
            // none for a scratch file.
            writePrevious();
        },
                                      environment);
        SKIP_UNLESS (report);
        expectContained (*report, faultedFolderHolds ("conv_b.wav"), "No space left on device");
    }
}

TEST_P (WriteFaultTest, AReadOnlyFolderLeavesThePreviousFile)
{
    const auto path = faulted.getFullPathName().toStdString();
    const auto report = runBatch ([&] {
        enterPrivateMounts();
        // Two calls are needed: the first bind mount ignores the read-only flag, and only the
        // remount applies it, to this mount and not to the file system beneath.
        if (mount (path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0
            || mount (nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
            _exit (skipStatus);
    });
    SKIP_UNLESS (report);
    expectContained (*report, faultedFolderHolds ("conv_b.wav"), "Read-only file system");
}

TEST_P (WriteFaultTest, AnImmutableTargetOrFolderLeavesThePreviousFile)
{
    // An immutable file cannot be replaced by a rename, and an immutable folder takes no new
    // entries, so the two cases block different steps.
    for (const auto& immutable : { target(), faulted })
    {
        SCOPED_TRACE (immutable.getFileName());
        if (std::system (("chattr +i " + immutable.getFullPathName().quoted() + " 2>/dev/null").toRawUTF8()) != 0)
            GTEST_SKIP() << "the file system here has no immutable flag";
        const auto report = runBatch ([] {});
        // Cleared before any assertion, because a failing one would leave the test with the flag
        // still set.
        run (("chattr -i " + immutable.getFullPathName().quoted()).toRawUTF8());
        ASSERT_TRUE (report.has_value());
        expectContained (*report, faultedFolderHolds ("conv_b.wav"), "Operation not permitted");
    }
}

TEST_P (WriteFaultTest, AFileWhereAFolderShouldBeOrAFolderWhereTheFileShouldBe)
{
    const auto notAFolder = faulted.getChildFile ("notes.txt");
    notAFolder.replaceWithText ("a file, not a folder");
    // A path that goes through a regular file as if it were a folder cannot be resolved, whoever
    // runs the test.
    auto report = runBatch ([] {}, {}, notAFolder.getChildFile ("conv_b.wav"));
    ASSERT_TRUE (report.has_value());
    expectContained (*report, faultedFolderHolds ("conv_b.wav notes.txt"), "Not a directory");
    EXPECT_EQ (notAFolder.loadFileAsString(), "a file, not a folder");

    const auto aFolder = faulted.getChildFile ("conv_x.wav");
    aFolder.createDirectory();
    aFolder.getChildFile ("inside.txt").replaceWithText ("kept");
    report = runBatch ([] {}, {}, aFolder);
    ASSERT_TRUE (report.has_value());
    // notes.txt is still there from the first half, and the error line must name this job's
    // output, conv_x.wav, instead of conv_b.wav.
    expectContained (*report, faultedFolderHolds ("conv_b.wav conv_x.wav notes.txt"), "Is a directory", "conv_x.wav");
    EXPECT_EQ (aFolder.getChildFile ("inside.txt").loadFileAsString(), "kept");
}

TEST_P (WriteFaultTest, ARenameFsyncOrCloseThatFailsLeavesThePreviousFile)
{
    for (const auto* variable : { "TARVOX_FAIL_RENAME", "TARVOX_FAIL_FSYNC", "TARVOX_FAIL_CLOSE" })
    {
        // The shim looks for the given text within a path. With its closing slash it matches the
        // entries of the faulted folder, but neither the folder itself nor anything in others.
        SCOPED_TRACE (variable);
        // The faulted folder's entries, whatever name, if any, the scratch file has there.
        const auto report = runBatch ([] {}, { std::string (variable) + "=" + faulted.getFullPathName().toStdString() + "/" });
        ASSERT_TRUE (report.has_value());
        expectContained (*report, faultedFolderHolds ("conv_b.wav"), "Input/output error");
    }
}

TEST_P (WriteFaultTest, AFailingSyncAmongOutputsSyncedTogetherFailsThatOutputAlone)
{
    // Three outputs of one folder, each replacing a take of its own, are synced together; any
    // one of their syncs may be the one that fails.
    const juce::StringArray names { "conv_a.wav", "conv_b.wav", "conv_c.wav" };
    // The shim counts the syncs that match and fails the one with this number, so three rounds let
    // the first, second and third fail in turn.
    for (int failing = 1; failing <= names.size(); ++failing)
    {
        SCOPED_TRACE (failing);
        // The round before replaced two of the takes, so all three are put back.
        for (const auto& name : names)
            faulted.getChildFile (name).replaceWithText ("the previous " + name);

        // Passing faulted as beside sends the first and third outputs there too; the empty output
        // still means target().
        const auto report = runBatch ([] {}, { "TARVOX_FAIL_FSYNC=" + faulted.getFullPathName().toStdString() + "/", "TARVOX_FAIL_FSYNC_CALL=" + std::to_string (failing) }, {}, faulted);
        ASSERT_TRUE (report.has_value());
        EXPECT_EQ (report->written, 2);
        ASSERT_EQ (report->errors.size(), 1) << report->errors.joinIntoString ("\n");
        EXPECT_TRUE (report->errors[0].endsWith (": Input/output error")) << report->errors[0];
        EXPECT_FALSE (report->errorOutput.contains ("before its data was synced")) << report->errorOutput;
        EXPECT_TRUE (report->folders.contains (faultedFolderHolds (names.joinIntoString (" ")))) << report->folders.joinIntoString ("\n");

        // The output named in the line keeps its take; the others are new.
        const auto failed = report->errors[0].upToFirstOccurrenceOf (": ", false, false);
        // The syncs may come in any order, so the number does not tell which output was hit; the
        // text before the colon in the error line does.
        EXPECT_TRUE (names.contains (failed)) << report->errors[0];
        // Both sides must agree: the failed output still has its old text, and each other output
        // no longer has it.
        for (const auto& name : names)
            EXPECT_EQ (faulted.getChildFile (name).loadFileAsString() == "the previous " + name, name == failed) << name;
    }
}

TEST_P (WriteFaultTest, AnUnprivilegedUserWithoutWritePermissionLeavesThePreviousFile)
{
    // Only the owner may write here, while others stays open to everyone.
    chmod (faulted.getFullPathName().toRawUTF8(), 0755);
    const auto report = runBatch ([] {
        // The order is essential: groups and group id go first, since a process that has given up
        // root's user id may no longer change them. Setting the real, effective and saved ids
        // leaves no way back. A test not started as root is skipped.
        if (getuid() != 0 || setgroups (0, nullptr) != 0 || setresgid (65534, 65534, 65534) != 0 || setresuid (65534, 65534, 65534) != 0)
            _exit (skipStatus);
    });
    SKIP_UNLESS (report);
    expectContained (*report, faultedFolderHolds ("conv_b.wav"), "Permission denied");
}

// false runs with unnamed scratch files allowed and true with them refused, so every test above
// runs in both ways.
INSTANTIATE_TEST_SUITE_P (ScratchFiles, WriteFaultTest, ::testing::Bool(), [] (const auto& testInfo) { return testInfo.param ? "Named" : "Unnamed"; });
