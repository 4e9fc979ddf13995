/*
 * Runs the command-line program against a small folder of WAV files and checks which output
 * choices it turns down before it writes anything. The fixture lays out the sources, an impulse
 * response and an output folder; run() passes arguments to CliProcess and returns the exit status
 * and the two output streams. Status 2 goes with a refused run, 1 with a run in which one file
 * failed, and 0 with success. The refusal tables run their rows one after another in the same
 * folder, so a file left by one row would also disturb the checks of later rows.
 */
#include "CliProcess.h"
#include "TestFiles.h"

#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvox;

namespace
{
/** A folder of sources, one of them under a name that a second folder holds too, and an output
    folder holding a previous file.
*/
class UpFrontCheckTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        // The base comes first, because the lines below build their paths from folder.
        TemporaryFolderTest::SetUp();
        capture = folder.getChildFile ("capture");
        output = folder.getChildFile ("out");
        // The capture folder stands beside the output folder, not in it, so that listings of out
        // hold no files of the test's own running.
        for (const auto& f : { capture, output, folder.getChildFile ("sub") })
            ASSERT_TRUE (f.createDirectory().wasOk());
        writeWav (folder.getChildFile ("ir.wav"), makeBuffer (1, { 1.0f, 0.5f }), 44100.0, 16);
        // take1.wav and sub/take1.wav differ in folder alone, so with the default prefix both lead
        // to out/conv_take1.wav.
        for (const auto* name : { "take1.wav", "take2.wav", "sub/take1.wav" })
            writeWav (folder.getChildFile (name), makeBuffer (1, { 0.5f, -0.25f }), 44100.0, 16);
        // Plain text under the name take1.wav would get by default: if a refused run wrote there,
        // the text would no longer match.
        output.getChildFile ("conv_take1.wav").replaceWithText ("the previous take");
    }

    void TearDown() override
    {
        // Undo whatever makeOutputUnwritable() did before the base tears down, since a folder that
        // refuses changes also refuses the removal of its entries. A test needs one of the two
        // steps at most: a normal user changed the mode, root set the flag.
        chmod (output.getFullPathName().toRawUTF8(), 0755);
        // The status is kept just to satisfy the compiler. It says nothing useful, because most
        // tests never set the flag.
        [[maybe_unused]] const auto status = std::system (("chattr -i " + output.getFullPathName().quoted() + " 2>/dev/null").toRawUTF8());
        TemporaryFolderTest::TearDown();
    }

    // Waits for the program to end, so a test can look at the files straight after. Relative names
    // in the arguments are meant from folder, which is why the expected messages hold full paths
    // below it.
    CliRun run (const std::vector<std::string>& arguments) { return CliProcess (folder, capture, arguments).wait(); }

    /** Makes the output folder refuse new files, also to root where the file system allows. */
    bool makeOutputUnwritable() const
    {
        // Mode 0555 keeps the folder readable and searchable, so the listing in the test still
        // works, but no entry can be added or removed.
        if (geteuid() != 0)
            return chmod (output.getFullPathName().toRawUTF8(), 0555) == 0;
        // Permission bits do not hold root back, but the immutable flag does. Where chattr is
        // missing or the file system lacks the flag, the command fails and the caller skips its
        // test.
        return std::system (("chattr +i " + output.getFullPathName().quoted() + " 2>/dev/null").toRawUTF8()) == 0;
    }

    // The full path of a file in folder, as the error messages print it.
    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    juce::File capture, output;
};
} // namespace

// The rows have inputs that can be read, except the last. That one breaks three rules at once, a
// missing impulse response, a slash in the prefix and a repeated source, and expects the missing
// file to be reported, which pins the order of the checks.
TEST_F (UpFrontCheckTest, RefusesOutputsThatWouldFailOnlyAfterTheReadingPhase)
{
    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        // The whole of standard error, line end included, so a second message would fail the
        // comparison.
        juce::String err;
    };

    // In the first row take2.wav clashes with nothing, and the message must name the later two in
    // argument order. The rows with a slash join the path as text, because getChildFile would
    // resolve out/../take1.wav to take1.wav in the parent folder, which is not what the program
    // prints.
    const std::vector<Case> cases {
        { "two sources, one output",
          { "--ir", "ir.wav", "--output-dir", "out", "take2.wav", "take1.wav", "sub/take1.wav" },
          "Error: Two sources would write the same output file " + output.getChildFile ("conv_take1.wav").getFullPathName() + ": "
              + path ("take1.wav") + " and " + path ("sub/take1.wav") + "\n" },
        { "the same source twice",
          { "--ir", "ir.wav", "--output-dir", "out", "take2.wav", "take2.wav" },
          "Error: Two sources would write the same output file " + output.getChildFile ("conv_take2.wav").getFullPathName() + ": "
              + path ("take2.wav") + " and " + path ("take2.wav") + "\n" },
        { "a prefix holding a slash",
          { "--ir", "ir.wav", "--output-dir", "out", "--prefix", "mix/", "take1.wav", "take2.wav" },
          "Error: Output name is not a plain file name (the prefix holds \"/\"): " + output.getFullPathName() + "/mix/take1.wav\n" },
        { "a prefix climbing out of the folder",
          { "--ir", "ir.wav", "--output-dir", "out", "--prefix", "../", "take1.wav" },
          "Error: Output name is not a plain file name (the prefix holds \"/\"): " + output.getFullPathName() + "/../take1.wav\n" },
        { "the window's checks come first",
          { "--ir", "gone.wav", "--output-dir", "out", "--prefix", "mix/", "take1.wav", "take1.wav" },
          "Error: Impulse response not found: " + path ("gone.wav") + "\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitStatus, 2);
        EXPECT_EQ (result.err, c.err);
        EXPECT_TRUE (result.out.isEmpty()) << result.out;
        // An exact list: had the first row's run begun to work before it checked all sources,
        // conv_take2.wav would be here too.
        EXPECT_EQ (listFileNames (output), juce::StringArray ("conv_take1.wav"));
        EXPECT_EQ (output.getChildFile ("conv_take1.wav").loadFileAsString(), "the previous take");
        EXPECT_EQ (listFileNames (folder.getChildFile ("sub")), juce::StringArray ("take1.wav"));
    }
}

// The program has to recognise an input by the file itself and not by its path alone. The last two
// table rows reach an input through a symbolic and a hard link.
TEST_F (UpFrontCheckTest, RefusesAnOutputThatWouldReplaceAnInputUnlessInPlace)
{
    // This source has the very name that take2.wav gets as output in the same folder.
    writeWav (folder.getChildFile ("conv_take2.wav"), makeBuffer (1, { 0.25f }), 44100.0, 16);
    const auto inputs = { "ir.wav", "take1.wav", "take2.wav", "conv_take2.wav" };
    // The bytes of each input before the first run. Looking up a name that is not in inputs would
    // quietly add an empty block, so later lookups must use these names.
    std::map<juce::String, juce::MemoryBlock> before;
    for (const auto* name : inputs)
        ASSERT_TRUE (folder.getChildFile (name).loadFileAsData (before[name]));

    struct Case
    {
        const char* what;
        // Left empty by rows that need no preparation; calling an empty std::function would throw,
        // hence the test in the loop.
        std::function<void()> prepare;
        std::vector<std::string> arguments;
        juce::String output;
    };

    // Gives back a function instead of making the link at once, because both link rows use the
    // same name in out and each link may exist only while its own row runs. The paths are captured
    // by value, as they are gone when that function is called.
    const auto linkInOut = [this] (const char* to, bool symbolic) {
        const auto link = output.getChildFile ("conv_take2.wav");
        const auto target = folder.getChildFile (to).getFullPathName();
        return [link, target, symbolic] {
            // The second link row finds the first row's link here, and both system calls fail when
            // the name is taken.
            link.deleteFile();
            // A failed assertion leaves this lambda alone; the row would still go on to run the
            // program.
            ASSERT_EQ (symbolic ? ::symlink (target.toRawUTF8(), link.getFullPathName().toRawUTF8()) : ::link (target.toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        };
    };

    // With an empty prefix take1.wav becomes ./take1.wav, its own source. In the second row
    // take2.wav becomes ./conv_take2.wav, which is the other source. A hard link has no target to
    // resolve, so there the two names match just by being the same file on disk. The message names
    // the output's path, not the input's.
    const std::vector<Case> cases {
        { "an empty prefix in the sources' folder", {}, { "--ir", "ir.wav", "--output-dir", ".", "--prefix=", "take1.wav" }, path ("take1.wav") },
        { "an output that is another source", {}, { "--ir", "ir.wav", "--output-dir", ".", "take2.wav", "conv_take2.wav" }, path ("conv_take2.wav") },
        { "the impulse response as a source", {}, { "--ir", "ir.wav", "--output-dir", ".", "--prefix=", "ir.wav" }, path ("ir.wav") },
        { "an output linked to its source", linkInOut ("take2.wav", true), { "--ir", "ir.wav", "--output-dir", "out", "take2.wav" }, output.getChildFile ("conv_take2.wav").getFullPathName() },
        { "an output hard-linked to the impulse response", linkInOut ("ir.wav", false), { "--ir", "ir.wav", "--output-dir", "out", "take2.wav" }, output.getChildFile ("conv_take2.wav").getFullPathName() },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.prepare)
            c.prepare();

        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitStatus, 2);
        EXPECT_EQ (result.err, "Error: Output would replace an input: " + c.output + "\n");
        // Compared after each row, since writing through a link in out would change the input
        // outside it.
        for (const auto* name : inputs)
        {
            juce::MemoryBlock now;
            ASSERT_TRUE (folder.getChildFile (name).loadFileAsData (now));
            EXPECT_TRUE (now == before[name]) << name << " changed";
        }
    }

    // The first row's arguments plus --in-place, so that option alone makes the difference between
    // refusal and success.
    const auto inPlace = run ({ "--ir", "ir.wav", "--output-dir", ".", "--prefix=", "--in-place", "take1.wav" });
    EXPECT_EQ (inPlace.exitStatus, 0) << inPlace.err;
    juce::MemoryBlock replaced;
    ASSERT_TRUE (folder.getChildFile ("take1.wav").loadFileAsData (replaced));
    EXPECT_FALSE (replaced == before["take1.wav"]) << "--in-place lets the result replace its source";
}

// The option frees an output to replace its own job's source or impulse response. The job list and
// the source of another job stay protected.
TEST_F (UpFrontCheckTest, InPlaceLetsAnOutputReplaceOnlyWhatItIsMadeFrom)
{
    const auto list = folder.getChildFile ("jobs.csv");
    // The single job names the list itself as its output.
    ASSERT_TRUE (list.replaceWithText ("source,ir,output\ntake1.wav,ir.wav,jobs.csv\n"));
    const auto listed = list.loadFileAsString();

    const auto overTheList = run ({ "--pairs", "jobs.csv", "--in-place" });
    EXPECT_EQ (overTheList.exitStatus, 2);
    EXPECT_EQ (overTheList.err, "Error: Output would replace an input: " + list.getFullPathName() + "\n");
    EXPECT_EQ (list.loadFileAsString(), listed);

    // The first job would write take2.wav, which the second job reads, so the second result could
    // be made from the first one instead of the original take.
    ASSERT_TRUE (list.replaceWithText ("source,ir,output\ntake1.wav,ir.wav,take2.wav\ntake2.wav,ir.wav,out/x.wav\n"));
    const auto overAnotherSource = run ({ "--pairs", "jobs.csv", "--in-place" });
    EXPECT_EQ (overAnotherSource.exitStatus, 2);
    EXPECT_EQ (overAnotherSource.err, "Error: Output would replace an input: " + path ("take2.wav") + "\n");

    // The output ./ir.wav is the impulse response this job uses, so it may be replaced. This run
    // comes last because it overwrites ir.wav, which the runs above read.
    const auto overItsIr = run ({ "--ir", "ir.wav", "--output-dir", ".", "--name", "ir.wav", "--in-place", "take1.wav" });
    EXPECT_EQ (overItsIr.exitStatus, 0) << overItsIr.err;
}

TEST_F (UpFrontCheckTest, RefusesOutputsThatAreOneFileUnderTwoPathsOrNoRegularFile)
{
    const auto link = folder.getChildFile ("link");
    // From here on out/x.wav and link/x.wav are two spellings of one file, which a comparison of
    // path text would miss.
    ASSERT_EQ (::symlink (output.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    ASSERT_TRUE (folder.getChildFile ("jobs.csv").replaceWithText ("source,ir,output\ntake1.wav,ir.wav,out/x.wav\ntake2.wav,ir.wav,link/x.wav\n"));
    // Its output ends in .wav, which is wrong just for the row that asks for FLAC.
    ASSERT_TRUE (folder.getChildFile ("flac.csv").replaceWithText ("source,ir,output\ntake1.wav,ir.wav,out/x.wav\n"));
    // The FIFO takes the place of take2.wav's default output. Opening one for writing normally
    // blocks until a reader comes, so a program that tried it could hang.
    const auto fifo = output.getChildFile ("conv_take2.wav");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    // folder.wav is named by a row directly; s-inverse.wav is the second file that a sweep to
    // s.wav writes.
    for (const auto* name : { "folder.wav", "s-inverse.wav" })
        ASSERT_TRUE (output.getChildFile (name).createDirectory().wasOk());

    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        juce::String err;
    };

    // In the FIFO row take1.wav has an acceptable output, so the refusal must come from looking at
    // the second one too. In the inverse row s.wav itself is free and the derived name is taken.
    // Paths through the link are expected as they were given, not resolved.
    const std::vector<Case> cases {
        { "two outputs through a linked folder", { "--pairs", "jobs.csv" }, "Error: Two jobs would write the same output file: " + output.getChildFile ("x.wav").getFullPathName() + " and " + link.getChildFile ("x.wav").getFullPathName() + "\n" },
        { "the report over an output through a linked folder", { "--ir", "ir.wav", "--output-dir", "out", "--report", "link/conv_take1.wav", "take1.wav" }, "Error: Report would replace an output: " + link.getChildFile ("conv_take1.wav").getFullPathName() + "\n" },
        { "an output that is a FIFO", { "--ir", "ir.wav", "--output-dir", "out", "take1.wav", "take2.wav" }, "Error: Output is not a regular file: " + fifo.getFullPathName() + "\n" },
        { "an output that is a folder", { "--ir", "ir.wav", "--output-dir", "out", "--name", "folder.wav", "take1.wav" }, "Error: Output is not a regular file: " + output.getChildFile ("folder.wav").getFullPathName() + "\n" },
        { "a name of another format", { "--ir", "ir.wav", "--output-dir", "out", "--format", "flac", "--name", "{source_stem}.wav", "take1.wav" }, "Error: Output name does not end in .flac, the format it is written in: " + output.getChildFile ("take1.wav").getFullPathName() + "\n" },
        { "a list's output of another format", { "--pairs", "flac.csv", "--format", "flac" }, "Error: Output name does not end in .flac, the format it is written in: " + output.getChildFile ("x.wav").getFullPathName() + "\n" },
        { "a sweep over a FIFO", { "sweep", "out/conv_take2.wav" }, "Error: Output is not a regular file: " + fifo.getFullPathName() + "\n" },
        { "a sweep's inverse over a folder", { "sweep", "out/s.wav" }, "Error: Output is not a regular file: " + output.getChildFile ("s-inverse.wav").getFullPathName() + "\n" },
        { "a sweep named for another format", { "sweep", "out/s.flac" }, "Error: The sweep is written as WAV; its name must end in .wav: " + output.getChildFile ("s.flac").getFullPathName() + "\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = run (c.arguments);
        EXPECT_EQ (result.exitStatus, 2);
        EXPECT_EQ (result.err, c.err);
        // The previous take and the three entries made above, nothing more: an x.wav, s.wav or
        // s.flac would show up here.
        EXPECT_EQ (listFileNames (output), juce::StringArray ({ "conv_take1.wav", "conv_take2.wav", "folder.wav", "s-inverse.wav" }));
    }

    // The word struct is needed, because the function stat has the same name.
    struct stat status
    {};
    // The listing cannot tell a FIFO from a regular file that has replaced it under the same name,
    // so its type is checked as well.
    ASSERT_EQ (::stat (fifo.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_TRUE (S_ISFIFO (status.st_mode)) << "the FIFO is still one";
}

TEST_F (UpFrontCheckTest, RefusesAnOutputFolderThatCannotTakeANewFile)
{
    if (! makeOutputUnwritable())
        GTEST_SKIP() << "this file system cannot make a folder refuse new files to this user";

    // Overwriting conv_take1.wav needs no new entry in the folder, but conv_take2.wav does. The
    // folder must therefore be refused as a whole, before the first file is touched.
    const auto result = run ({ "--ir", "ir.wav", "--output-dir", "out", "take1.wav", "take2.wav" });
    EXPECT_EQ (result.exitStatus, 2);
    EXPECT_EQ (result.err, "Error: Output folder is not writable: " + output.getFullPathName() + "\n");
    EXPECT_TRUE (result.out.isEmpty()) << result.out;
    EXPECT_EQ (listFileNames (output), juce::StringArray ("conv_take1.wav"));
    EXPECT_EQ (output.getChildFile ("conv_take1.wav").loadFileAsString(), "the previous take");
}

// The counterpart to the refusals: a prefix without a slash gives out/atake1.wav and
// out/atake2.wav, and the previous take stays beside them.
TEST_F (UpFrontCheckTest, LetsDistinctOutputsInAWritableFolderThrough)
{
    const auto result = run ({ "--ir", "ir.wav", "--output-dir", "out", "--prefix", "a", "take1.wav", "take2.wav" });
    EXPECT_EQ (result.exitStatus, 0) << result.err;
    EXPECT_EQ (result.out, "2 of 2 files convolved successfully.\n");
    EXPECT_EQ (listFileNames (output), juce::StringArray ({ "atake1.wav", "atake2.wav", "conv_take1.wav" }));
}

// A write-protected file is not refused up front. Its own job fails, the other one is still
// written, and the exit status is 1 instead of 2.
TEST_F (UpFrontCheckTest, LeavesAWriteProtectedOutputAsCpWouldAndAReplacedOneKeepsItsPermissions)
{
    const auto protectedOutput = output.getChildFile ("conv_take1.wav");
    const auto previous = output.getChildFile ("conv_take2.wav");
    ASSERT_TRUE (previous.replaceWithText ("an older take"));
    // In a writable folder a rename can replace a file whatever its mode, so the protection holds
    // only if the program respects it itself.
    ASSERT_EQ (chmod (protectedOutput.getFullPathName().toRawUTF8(), 0444), 0);
    // An unusual mode, so that a kept one can be told from the 0644 a new file commonly gets.
    ASSERT_EQ (chmod (previous.getFullPathName().toRawUTF8(), 0640), 0);

    const auto result = run ({ "--ir", "ir.wav", "--output-dir", "out", "take1.wav", "take2.wav" });
    EXPECT_EQ (result.exitStatus, 1);
    EXPECT_TRUE (result.err.contains ("conv_take1.wav: Could not create output file: " + protectedOutput.getFullPathName() + ": Permission denied\n")) << result.err;
    EXPECT_EQ (protectedOutput.loadFileAsString(), "the previous take");

    struct stat status
    {};
    ASSERT_EQ (stat (protectedOutput.getFullPathName().toRawUTF8(), &status), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
    EXPECT_EQ (status.st_mode & 07777, 0444u);
    ASSERT_EQ (stat (previous.getFullPathName().toRawUTF8(), &status), 0);
    EXPECT_EQ (status.st_mode & 07777, 0640u) << "the replaced output keeps its permissions";
    // Without this the check of the mode would also pass for a file that was never replaced.
    EXPECT_NE (previous.loadFileAsString(), "an older take");
}
