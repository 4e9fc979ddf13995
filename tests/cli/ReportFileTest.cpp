/*
 * Runs the program with --report and checks the CSV it writes: which paths are refused, how
 * special targets are written, and what a row says of a written or failed job. SetUp makes an IR,
 * two sources and one output from an earlier run; run keeps that batch fixed and varies the report
 * path alone, while tests that need other files start CliProcess themselves. The report is read
 * back from the test folder and compared with the exit status, the error lines and the files left
 * on disk.
 */
#include "CliProcess.h"
#include "FileBuilder.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace tarvox;

namespace
{
class ReportFileTest : public TemporaryFolderTest
{
protected:
    // Makes conv_a.wav exist before the batch and leaves conv_c.wav out, so the tests meet both an
    // output that would be replaced and one that is yet to be written.
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        capture = folder.getChildFile ("capture");
        output = folder.getChildFile ("out");
        for (const auto& f : { capture, output })
            ASSERT_TRUE (f.createDirectory().wasOk());
        writeWav (folder.getChildFile ("ir.wav"), makeBuffer (1, { 1.0f, 0.5f }), 44100.0, 16);
        for (const auto* name : { "a.wav", "c.wav" })
            writeWav (folder.getChildFile (name), makeBuffer (1, { 0.5f, -0.25f }), 44100.0, 16);
        // Text instead of audio, so any write to this output shows at once when it is read back.
        output.getChildFile ("conv_a.wav").replaceWithText ("the previous take");
    }

    // The sources are a.wav and c.wav, so the planned outputs are out/conv_a.wav and
    // out/conv_c.wav. The refusal cases below rely on those names.
    CliRun run (const std::string& report) { return CliProcess (folder, capture, { "--ir", "ir.wav", "--output-dir", "out", "--report", report, "a.wav", "c.wav" }).wait(); }

    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    juce::File capture, output;
};

// The columns for a batch with a single --ir. With several IRs, or with --pairs, an "ir" column
// follows "source" and this text no longer matches.
constexpr auto header = "source,output,status,frames,channels,rate,peak before gain,gain applied,clipped samples";
} // namespace

// The report may not land on a file the batch reads or writes, however the path is spelled. Each
// refusal must come before the first write, so the test checks the old output and the inputs after
// each case.
TEST_F (ReportFileTest, RefusesAReportPathThatIsAFileOfTheBatchAFolderOrInAMissingFolder)
{
    // The link's own path differs from c.wav, so comparing path texts would miss that both lead to
    // one file.
    ASSERT_EQ (::symlink (path ("c.wav").toRawUTF8(), path ("link-to-source.csv").toRawUTF8()), 0);
    // A hard link has no target to follow. Only the identity of the file on disk shows that this
    // name and ir.wav are the same.
    ASSERT_EQ (::link (path ("ir.wav").toRawUTF8(), path ("hard-link-to-ir.csv").toRawUTF8()), 0);
    ASSERT_TRUE (folder.getChildFile ("empty").createDirectory().wasOk());

    struct Case
    {
        std::string report;
        juce::String err;
    };

    // conv_c.wav does not exist yet, so the report path has to be compared with the planned
    // outputs and not just with files present. For links the message names the path as it was
    // given, not the file it leads to.
    const Case cases[] {
        { "c.wav", "Error: Report would replace an input: " + path ("c.wav") },
        { "ir.wav", "Error: Report would replace an input: " + path ("ir.wav") },
        { "link-to-source.csv", "Error: Report would replace an input: " + path ("link-to-source.csv") },
        { "hard-link-to-ir.csv", "Error: Report would replace an input: " + path ("hard-link-to-ir.csv") },
        { "out/conv_a.wav", "Error: Report would replace an output: " + output.getChildFile ("conv_a.wav").getFullPathName() },
        { "out/conv_c.wav", "Error: Report would replace an output: " + output.getChildFile ("conv_c.wav").getFullPathName() },
        { "empty", "Error: Report path is a folder: " + path ("empty") },
        { "nosuch/r.csv", "Error: Report folder does not exist: " + path ("nosuch") },
    };

    // Kept from before the runs; c.wav and ir.wav are the inputs that the cases reach by name or
    // by link.
    juce::MemoryBlock source, ir;
    ASSERT_TRUE (folder.getChildFile ("c.wav").loadFileAsData (source));
    ASSERT_TRUE (folder.getChildFile ("ir.wav").loadFileAsData (ir));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.report);
        const auto result = run (c.report);
        EXPECT_EQ (result.exitStatus, 2);
        EXPECT_EQ (result.err, c.err + "\n");
        EXPECT_EQ (listFileNames (output), juce::StringArray ("conv_a.wav")) << "nothing is written";
        EXPECT_EQ (output.getChildFile ("conv_a.wav").loadFileAsString(), "the previous take");
        juce::MemoryBlock sourceNow, irNow;
        ASSERT_TRUE (folder.getChildFile ("c.wav").loadFileAsData (sourceNow));
        ASSERT_TRUE (folder.getChildFile ("ir.wav").loadFileAsData (irNow));
        EXPECT_TRUE (sourceNow == source && irNow == ir) << "the inputs stay as they were";
        EXPECT_TRUE (folder.getChildFile ("empty").isDirectory());
    }
}

// Writing a temporary file and renaming it over the path would put a plain file where the link,
// pipe or device was. These targets have to be opened and written as they stand, and the test
// checks their kind afterwards.
TEST_F (ReportFileTest, WritesAFifoAndStandardOutputInPlaceAndALinkedFileThroughItsLink)
{
    // Through a symbolic link: the link stays, its target gets the report.
    ASSERT_TRUE (folder.getChildFile ("target.csv").replaceWithText ("old"));
    ASSERT_EQ (::symlink (path ("target.csv").toRawUTF8(), path ("link.csv").toRawUTF8()), 0);
    const auto linked = run ("link.csv");
    EXPECT_EQ (linked.exitStatus, 0) << linked.err;
    EXPECT_TRUE (folder.getChildFile ("link.csv").isSymbolicLink());
    EXPECT_TRUE (folder.getChildFile ("target.csv").loadFileAsString().startsWith (header));

    // A FIFO stays a FIFO and its reader gets the report.
    ASSERT_EQ (::mkfifo (path ("pipe").toRawUTF8(), 0600), 0);
    std::string fromPipe;
    // Opening a FIFO for writing waits until someone opens it for reading, so the reader has to
    // run in a thread of its own before the program starts.
    std::thread reader ([&] {
        std::ifstream pipe (path ("pipe").toStdString());
        fromPipe.assign (std::istreambuf_iterator<char> (pipe), {});
    });
    const auto piped = run ("pipe");
    // The reader ends when the program closes its end of the pipe. Joining comes before fromPipe
    // is looked at, as until then the thread may still be filling it.
    reader.join();
    EXPECT_EQ (piped.exitStatus, 0) << piped.err;
    // The keyword "struct" is needed, because the function stat hides the type of the same name.
    struct stat status
    {};
    ASSERT_EQ (::stat (path ("pipe").toRawUTF8(), &status), 0);
    EXPECT_TRUE (S_ISFIFO (status.st_mode));
    EXPECT_TRUE (juce::String (fromPipe).startsWith (header)) << fromPipe;

    // "-" is standard output, after the result.
    const auto printed = run ("-");
    EXPECT_EQ (printed.exitStatus, 0) << printed.err;
    EXPECT_TRUE (printed.out.startsWith ("2 of 2 files convolved successfully.\n")) << printed.out;
    EXPECT_TRUE (printed.out.contains (juce::String (header) + "\r\n")) << printed.out;
    // The dash must not be taken for a file name.
    EXPECT_FALSE (folder.getChildFile ("-").exists());

    // A character device is written, not replaced.
    const auto nullDevice = run ("/dev/null");
    EXPECT_EQ (nullDevice.exitStatus, 0) << nullDevice.err;
    ASSERT_EQ (::stat ("/dev/null", &status), 0);
    EXPECT_TRUE (S_ISCHR (status.st_mode));
}

TEST_F (ReportFileTest, ANameWithALineBreakComesBackFromTheReportByteForByte)
{
    // The line feed is part of the file's name, which makes its row run over two lines of the
    // report.
    const auto source = folder.getChildFile ("two\nlines.wav");
    writeWav (source, makeBuffer (1, { 0.5f }), 44100.0, 16);
    const auto result = CliProcess (folder, capture, { "--ir", "ir.wav", "--output-dir", "out", "--report", "r.csv", "two\nlines.wav" }).wait();
    ASSERT_EQ (result.exitStatus, 0) << result.err;

    // Raw bytes, since the test is about which line ending stands where: CR LF closes a row, while
    // the bare LF belongs to the name.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (folder.getChildFile ("r.csv").loadFileAsData (bytes));
    const auto csv = bytes.toString();
    EXPECT_TRUE (csv.startsWith (juce::String (header) + "\r\n")) << "rows end in CR LF";
    EXPECT_TRUE (csv.contains ("\"" + source.getFullPathName() + "\",")) << "the name is quoted with its own line break:\n"
                                                                         << csv;
}

TEST_F (ReportFileTest, AFileWithoutAudioFailsWithItsReasonOnItsLineAndInItsRow)
{
    // A header and no data, and data shorter than one frame of stereo 16-bit.
    FileBuilder ("RIFF", "WAVE").chunk ("fmt ", wavFormat (1, 2, 44100, 44100 * 4, 4, 16)).chunk ("data", {}).writeTo (folder.getChildFile ("empty.wav"));
    // A frame of 16-bit stereo takes 2 channels times 2 bytes, so 4 bytes; 3 bytes of data hold no
    // whole frame.
    FileBuilder ("RIFF", "WAVE").chunk ("fmt ", wavFormat (1, 2, 44100, 44100 * 4, 4, 16)).chunk ("data", { 1, 2, 3 }).writeTo (folder.getChildFile ("short.wav"));

    const auto result = CliProcess (folder, capture, { "--ir", "ir.wav", "--output-dir", "out", "--report", "r.csv", "a.wav", "empty.wav", "short.wav" }).wait();
    // a.wav is sound, so the batch ran and only some of its jobs failed.
    EXPECT_EQ (result.exitStatus, 1);
    const auto csv = folder.getChildFile ("r.csv").loadFileAsString();

    for (const auto* name : { "empty.wav", "short.wav" })
    {
        const auto reason = "No audio in file: " + path (name);
        // The error line starts with the bare file name, whereas the report's row starts with the
        // full path.
        EXPECT_TRUE (result.err.contains (juce::String (name) + ": " + reason + "\n")) << result.err;
        EXPECT_TRUE (csv.contains (path (name) + "," + output.getChildFile (juce::String ("conv_") + name).getFullPathName() + ",failed: " + reason + ",")) << csv;
    }

    // As the only IR, the same file leaves no job that could run, hence status 2 and a line that
    // starts with "IR:" instead of a source's name.
    const auto noIr = CliProcess (folder, capture, { "--ir", "empty.wav", "--output-dir", "out", "a.wav" }).wait();
    EXPECT_EQ (noIr.exitStatus, 2);
    EXPECT_TRUE (noIr.err.contains ("IR: No audio in file: " + path ("empty.wav"))) << noIr.err;
}

// Both error lines start with "take.wav: ", so a report that looked up a failure by file name
// could give one row the other's reason.
TEST_F (ReportFileTest, EachRowCarriesItsOwnJobsFailureWhenSourcesShareAName)
{
    // Two takes of one name in two folders, each failing its own way, beside one that is written.
    ASSERT_TRUE (folder.getChildFile ("one").createDirectory().wasOk() && folder.getChildFile ("two").createDirectory().wasOk());
    ASSERT_TRUE (folder.getChildFile ("one/take.wav").replaceWithText ("not a WAV file"));
    // The header is valid mono 16-bit with an empty data chunk, so this file opens and then turns
    // out to hold no audio, while one/take.wav cannot be opened at all.
    FileBuilder ("RIFF", "WAVE").chunk ("fmt ", wavFormat (1, 1, 44100, 44100 * 2, 2, 16)).chunk ("data", {}).writeTo (folder.getChildFile ("two/take.wav"));
    // The outputs are named here because both takes would otherwise get the same default name. The
    // good job stands between the two failures, so results shifted by one row would show.
    ASSERT_TRUE (folder.getChildFile ("pairs.csv").replaceWithText ("source,ir,output\none/take.wav,ir.wav,out/first.wav\na.wav,ir.wav,out/a.wav\ntwo/take.wav,ir.wav,out/second.wav\n"));
    const auto first = "take.wav: Could not open file: " + path ("one/take.wav");
    const auto second = "take.wav: No audio in file: " + path ("two/take.wav");

    struct Case
    {
        const char* what;
        std::vector<std::vector<std::string>> runs; ///< the last one's report is read
    };

    // Read and failed in the batch, or failed in the first pass that measured it.
    for (const auto& c : { Case { "read", { { "--pairs", "pairs.csv", "--report", "r.csv" } } },
                           Case { "measured", { { "--pairs", "pairs.csv", "--measure-only", "--report", "m.csv" }, { "--pairs", "pairs.csv", "--gain-from", "m.csv", "--report", "r.csv" } } } })
    {
        SCOPED_TRACE (c.what);
        CliRun result;
        // In the "measured" case the first run writes m.csv and the second takes its gain from it,
        // so the order matters. The assignment keeps the last run's result for the checks.
        for (const auto& arguments : c.runs)
            result = CliProcess (folder, capture, arguments).wait();

        EXPECT_EQ (result.exitStatus, 1);
        EXPECT_EQ (result.err, first + "\n" + second + "\n") << "the error lines as they were";
        const auto rows = juce::StringArray::fromLines (folder.getChildFile ("r.csv").loadFileAsString().trimEnd());
        ASSERT_EQ (rows.size(), 4);
        // Cuts at the first ": " and so drops "take.wav" alone; the later colon in "Could not open
        // file: " stays part of the reason.
        EXPECT_TRUE (rows[1].startsWith (path ("one/take.wav") + "," + path ("ir.wav") + "," + path ("out/first.wav") + ",failed: " + first.fromFirstOccurrenceOf (": ", false, false) + ",")) << rows[1];
        EXPECT_TRUE (rows[2].startsWith (path ("a.wav") + "," + path ("ir.wav") + "," + path ("out/a.wav") + ",written,")) << rows[2];
        EXPECT_TRUE (rows[3].startsWith (path ("two/take.wav") + "," + path ("ir.wav") + "," + path ("out/second.wav") + ",failed: " + second.fromFirstOccurrenceOf (": ", false, false) + ",")) << rows[3];
    }
}

// Two sources with two IRs make four jobs, and the broken IR takes two of them down. The IR's
// error is printed once, but in the report each of its jobs has a failed row.
TEST_F (ReportFileTest, AnIrThatCannotBeReadFailsItsOwnJobsAndTheOthersRun)
{
    ASSERT_TRUE (folder.getChildFile ("broken.wav").replaceWithText ("not a WAV file"));
    const auto irLine = "IR: Could not open file: " + path ("broken.wav");

    const auto result = CliProcess (folder, capture, { "--ir", "ir.wav", "--ir", "broken.wav", "--output-dir", "out", "--report", "r.csv", "a.wav", "c.wav" }).wait();
    EXPECT_EQ (result.exitStatus, 1);
    EXPECT_EQ (result.err, irLine + "\n") << "its line once, and none for its jobs";
    EXPECT_EQ (result.out, "2 of 4 files convolved successfully.\n\nErrors:\n" + irLine + "\n");
    // conv_a.wav is the earlier take from SetUp. With two IRs the new names carry the IR's stem,
    // so this run does not touch it.
    EXPECT_EQ (listFileNames (output), juce::StringArray ({ "conv_a.wav", "conv_ir_a.wav", "conv_ir_c.wav" }));

    const auto rows = juce::StringArray::fromLines (folder.getChildFile ("r.csv").loadFileAsString().trimEnd());
    ASSERT_EQ (rows.size(), 5);
    for (const auto* name : { "a.wav", "c.wav" })
    {
        // A failed row is matched whole: the six commas at its end leave frames, channels, rate,
        // peak, gain and clipped samples empty. The written row is matched up to its status, as
        // measured values follow.
        EXPECT_TRUE (rows.contains (path (name) + "," + path ("broken.wav") + "," + output.getChildFile (juce::String ("conv_broken_") + name).getFullPathName() + ",failed: Could not open file: " + path ("broken.wav") + ",,,,,,")) << rows.joinIntoString ("\n");
        EXPECT_TRUE (rows.joinIntoString ("\n").contains (path (name) + "," + path ("ir.wav") + "," + output.getChildFile (juce::String ("conv_ir_") + name).getFullPathName() + ",written,")) << rows.joinIntoString ("\n");
    }

    // Alone, it is a batch that could not start.
    const auto alone = CliProcess (folder, capture, { "--ir", "broken.wav", "--output-dir", "out", "a.wav", "c.wav" }).wait();
    // The same bad IR gives status 1 beside a good one and 2 on its own, though the count and the
    // list of errors are printed in both cases.
    EXPECT_EQ (alone.exitStatus, 2);
    EXPECT_EQ (alone.err, irLine + "\n");
    EXPECT_EQ (alone.out, "0 of 2 files convolved successfully.\n\nErrors:\n" + irLine + "\n");
}
