/*
 * Runs tarvox-cli as a child process on generated WAV files and checks that a batch split into
 * shards gives the same audio bytes and report rows as the batch run at once. ShardRuns starts the
 * tool directly or through GNU parallel and hands back exit statuses; three fixtures build on it,
 * for whole batches, for mistaken options and reports, and for shards killed midway. Where a batch
 * shares one gain the order matters: a --measure-only pass leaves a report per shard, then a
 * second pass reads those reports through --gain-from and writes the audio.
 */
#include "CliProcess.h"
#include "TestFiles.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <map>
#include <thread>

namespace
{
/** How a batch's jobs are listed. */
enum class Listing
{
    sourcesWithTwoIrs, ///< every source with each of two IRs, listed IR by IR
    pairsFile ///< a --pairs file whose jobs take the IRs in turn, not one after the other
};

/** A batch run at once, and again in shards by GNU parallel: in two passes for one gain, in one
    for a gain per file. Every batch holds a source that cannot be read.
*/
struct ShardCase
{
    // Becomes the suffix of the test's name, so it must be unique and hold letters and digits
    // alone, as GoogleTest requires.
    const char* name;
    Listing listing;
    std::vector<std::string> gainOptions;
    // Must agree with gainOptions: false goes with --per-file-gain. With one gain for the batch,
    // the tool refuses --shard without --measure-only or --gain-from, so the test has to run two
    // passes.
    bool sharedGain;
    // May exceed the number of jobs; the shards left over then hold no job and must still succeed
    // and write a report.
    int shards;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ShardCase. Without it a failure would show the parameter as raw bytes.
void PrintTo (const ShardCase& c, std::ostream* os)
{
    *os << c.name;
}

// Joins two argument lists, leaving the second as it was. The first is taken by value, so in a
// chain of + each temporary is moved along and not copied again.
std::vector<std::string> operator+ (std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert (first.end(), second.begin(), second.end());
    return first;
}

/** Every file of a folder, by name. */
std::map<juce::String, juce::MemoryBlock> filesIn (const juce::File& folder)
{
    // A file that cannot be read still gets an entry, with an empty block, since files[name]
    // creates it before the load.
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& name : listFileNames (folder))
        folder.getChildFile (name).loadFileAsData (files[name]);
    return files;
}

/** The rows of CSV reports without their headers, sorted, with one folder's path made another's. */
juce::StringArray rowsOf (const std::vector<juce::File>& reports, const juce::String& folder, const juce::String& asFolder)
{
    // The sort is needed because shards share out the jobs in turn: of 14 jobs, shard 1/4 holds 1,
    // 5, 9 and 13, so reports laid end to end are not in batch order. The folder's path is
    // replaced before sorting, so that the two runs' different output folders affect neither the
    // order nor the comparison.
    juce::StringArray rows;
    for (const auto& report : reports)
    {
        auto lines = juce::StringArray::fromLines (report.loadFileAsString().replace (folder, asFolder));
        lines.removeEmptyStrings();
        // The header goes from each report, not just the first. A shard without jobs then adds no
        // rows.
        lines.remove (0);
        rows.addArray (lines);
    }
    rows.sort (false);
    return rows;
}

/** Runs of the tool, on its own or as shards that GNU parallel starts side by side. */
class ShardRuns : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        // Handed to each CliProcess, and also home to GNU parallel's job log. It lies apart from
        // the output and report folders, whose listings the tests compare.
        capture = folder.getChildFile ("capture");
        for (const auto* name : { "capture", "whole", "shards", "measured", "reports" })
            ASSERT_TRUE (folder.getChildFile (name).createDirectory().wasOk());
    }

    // Runs the tool directly and waits for it. No "{}" is replaced here, so a shard must be
    // spelled out, as in "1/4". It leaves lastRun alone.
    CliRun run (const std::vector<std::string>& arguments) const { return CliProcess (folder, capture, arguments).wait(); }

    /** Runs tarvox-cli with these arguments as shards first to last under GNU parallel, all at
        once, "{}" standing for the shard's number; gives each shard's exit status in turn.
    */
    std::vector<int> runShards (const std::vector<std::string>& arguments, int first, int last)
    {
        const auto log = capture.getChildFile ("joblog");
        // A log left by an earlier call must go first: if GNU parallel failed to start, its old
        // statuses would be taken for this run's.
        log.deleteFile();
        // The command takes its options first, then the tool and its arguments, then ":::" and the
        // shard numbers. The first --jobs belongs to GNU parallel, where 0 means as many at once
        // as possible; a --jobs after the tool's path would be the tool's own.
        std::vector<std::string> command { "--will-cite", "-q", "--jobs", "0", "--joblog", log.getFullPathName().toStdString(), TARVOX_CLI_PATH };
        command = command + arguments + std::vector<std::string> { ":::" };
        for (int shard = first; shard <= last; ++shard)
            command.push_back (std::to_string (shard));

        // The exit status of GNU parallel itself is not looked at here; the shards' own come from
        // the job log. Its error output is kept for the tests' failure messages.
        lastRun = CliProcess (folder, capture, command, {}, TARVOX_PARALLEL_PATH).wait();

        // The log: a header, then a line per job with its number in turn and exit status among its fields.
        std::map<int, int> statuses;
        auto lines = juce::StringArray::fromLines (log.loadFileAsString());
        lines.removeEmptyStrings();
        for (int i = 1; i < lines.size(); ++i)
        {
            const auto fields = juce::StringArray::fromTokens (lines[i], "\t", {});
            // Field 0 is the job's sequence number, counted from 1 within this call, and field 6
            // its exit value. With first = 2, the job numbered 1 is shard 2 (2 + 1 - 1). Jobs are
            // logged as they finish, so the map puts them back in order.
            statuses[first + fields[0].getIntValue() - 1] = fields[6].getIntValue();
        }

        std::vector<int> inTurn;
        // A shard missing from the log gives -1, which no test expects, so it shows up as a
        // failure and does not shift the statuses after it.
        for (int shard = first; shard <= last; ++shard)
            inTurn.push_back (statuses.count (shard) > 0 ? statuses[shard] : -1);
        return inTurn;
    }

    juce::File capture;
    // Result of the last runShards call, replaced by each one. The tests stream its err into their
    // messages, where it is read after the call has finished.
    CliRun lastRun;
};

// Builds one set of inputs for every ShardCase and turns the case into a command line and the exit
// statuses it should give. The sources differ in length, channels and level, so one job's output
// put in another's place would show in the byte comparison.
class ShardedBatchTest : public ShardRuns
    , public ::testing::WithParamInterface<ShardCase>
{
protected:
    void SetUp() override
    {
        ShardRuns::SetUp();

        // Levels apart, and two far beyond ordinary ones, which the batch holds at powers of two
        // of their own: their figures must cross from one pass to the next exactly.
        struct Source
        {
            int channels, length, bits;
            double level;
        };
        // Both extremes fit a float: 2^60 is about 1.2e18 and 2^-100 about 7.9e-31, so the cast to
        // float below neither overflows nor falls to zero. They are also the sources written with
        // 32 bits.
        const Source sources[] = { { 1, 12000, 24, 0.2 }, { 2, 15000, 16, 0.9 }, { 1, 9000, 32, std::ldexp (1.0, 60) }, { 2, 20000, 24, 0.05 }, { 1, 11000, 32, std::ldexp (1.0, -100) }, { 2, 14000, 16, 0.5 } };

        for (int i = 0; i < 6; ++i)
        {
            auto buffer = makeNoise (sources[i].channels, sources[i].length, 10 + i);
            buffer.applyGain (static_cast<float> (sources[i].level));
            writeWav (folder.getChildFile ("s" + juce::String (i) + ".wav"), buffer, 44100.0, sources[i].bits);
        }

        // Exists but is not audio, so its jobs fail while the rest of the batch goes on. That
        // gives the exit status 1 that the tests expect, and failure rows in the reports.
        folder.getChildFile ("broken.wav").replaceWithText ("not audio");

        // A stereo impulse response that dies away: its factor falls from 0.3 at the first sample
        // to 0.3 * e^-2.5, about 0.025, halfway, and about 0.002 at the end.
        auto ir = makeNoise (2, 4000, 3);
        for (int n = 0; n < ir.getNumSamples(); ++n)
            for (int c = 0; c < 2; ++c)
                ir.setSample (c, n, ir.getSample (c, n) * 0.3f * std::exp (-5.0f * static_cast<float> (n) / 4000.0f));
        writeWav (folder.getChildFile ("a.wav"), ir, 44100.0, 24);
        writeWav (folder.getChildFile ("b.wav"), makeNoise (1, 2500, 4), 44100.0, 32);

        // Eight jobs after the header. The order is part of the test: expectedStatuses relies on
        // broken.wav being the third, index 2. s0.wav comes twice, once with each IR, at indices 4
        // and 7, so four shards give it to two different shards.
        folder.getChildFile ("pairs.csv").replaceWithText ("source,ir\ns1.wav,b.wav\ns2.wav,a.wav\nbroken.wav,a.wav\ns3.wav,b.wav\ns0.wav,a.wav\ns4.wav,a.wav\ns5.wav,b.wav\ns0.wav,b.wav\n");
    }

    /** The batch's jobs and gain, written into out. */
    std::vector<std::string> batchArguments (const std::string& out) const
    {
        // The paths are relative and resolve within the test's folder. The order of the sources
        // and IRs fixes each job's number, and so its shard; expectedStatuses has to follow any
        // change made here.
        const auto& c = GetParam();
        std::vector<std::string> arguments { "--output-dir", out };

        if (c.listing == Listing::pairsFile)
            arguments = arguments + std::vector<std::string> { "--pairs", "pairs.csv" };
        else
            arguments = arguments + std::vector<std::string> { "--ir", "a.wav", "--ir", "b.wav", "s0.wav", "s1.wav", "s2.wav", "s3.wav", "s4.wav", "s5.wav", "broken.wav" };

        return c.gainOptions + arguments;
    }

    /** Each shard's exit status: 1 where it holds a job of the broken source, 0 elsewhere. */
    std::vector<int> expectedStatuses() const
    {
        const auto& c = GetParam();
        // Indices count from 0. Seven sources with two IRs make 14 jobs, listed IR by IR, so
        // broken.wav, the seventh, is at 6 and again at 6 + 7 = 13.
        const auto brokenJobs = c.listing == Listing::pairsFile ? std::vector<int> { 2 } : std::vector<int> { 6, 13 };
        std::vector<int> statuses (static_cast<size_t> (c.shards), 0);
        for (const auto job : brokenJobs)
            statuses[static_cast<size_t> (job % c.shards)] = 1;
        return statuses;
    }
};
} // namespace

// The batch run at once is the reference. The shards then write to a folder of their own, after a
// measuring pass if the gain is shared, and names, bytes and report rows are compared in turn.
TEST_P (ShardedBatchTest, TheShardsTogetherWriteTheBytesAndTheReportOfTheBatchRunAtOnce)
{
    const auto& c = GetParam();
    const auto shardOption = std::vector<std::string> { "--shard", "{}/" + std::to_string (c.shards) };

    const auto whole = run (batchArguments ("whole") + std::vector<std::string> { "--report", "whole.csv" });
    ASSERT_EQ (whole.exitStatus, 1) << "the broken source fails alone: " << whole.err;

    // Complete as it stands for a gain per file; for a shared gain, --gain-from is added once the
    // measuring pass has left its reports. GNU parallel fills in both "{}", so each shard writes a
    // report of its own.
    auto secondPass = batchArguments ("shards") + shardOption + std::vector<std::string> { "--report", "reports/{}.csv" };

    if (c.sharedGain)
    {
        // The broken source fails in this pass as well as in the next, so both are held to the
        // same statuses. The failures must not keep the second pass from using the reports.
        EXPECT_EQ (runShards (batchArguments ("shards") + shardOption + std::vector<std::string> { "--measure-only", "--report", "measured/{}.csv" }, 1, c.shards), expectedStatuses()) << lastRun.err;
        EXPECT_TRUE (listFileNames (folder.getChildFile ("shards")).isEmpty()) << "the first pass writes no audio";
        // With 17 shards for 14 jobs, the last three have nothing to measure, yet 17 reports are
        // expected.
        EXPECT_EQ (listFileNames (folder.getChildFile ("measured")).size(), c.shards) << "every shard reports, an empty one too";
        secondPass = secondPass + std::vector<std::string> { "--gain-from", "measured" };
    }

    EXPECT_EQ (runShards (secondPass, 1, c.shards), expectedStatuses()) << lastRun.err;

    const auto wholeFiles = filesIn (folder.getChildFile ("whole"));
    const auto shardFiles = filesIn (folder.getChildFile ("shards"));
    EXPECT_EQ (listFileNames (folder.getChildFile ("shards")), listFileNames (folder.getChildFile ("whole")));
    // Without this, a reference run that wrote nothing would let the loop below pass without
    // comparing a file.
    ASSERT_FALSE (wholeFiles.empty());
    // The check of the names above does not stop the test, so a file may be missing here; count
    // guards at(), which would throw.
    for (const auto& [name, bytes] : wholeFiles)
        EXPECT_TRUE (shardFiles.count (name) > 0 && shardFiles.at (name) == bytes) << name << " differs from the batch run at once";

    std::vector<juce::File> reports;
    for (const auto& name : listFileNames (folder.getChildFile ("reports")))
        reports.push_back (folder.getChildFile ("reports").getChildFile (name));
    // Each side has its own output folder's path turned into OUT, so all that may differ is what
    // the rows say.
    EXPECT_EQ (rowsOf (reports, folder.getChildFile ("shards").getFullPathName(), "OUT").joinIntoString ("\n"),
               rowsOf ({ folder.getChildFile ("whole.csv") }, folder.getChildFile ("whole").getFullPathName(), "OUT").joinIntoString ("\n"))
        << "the shards' reports hold the rows of the batch's, failures and gains among them";
}

// The listing by IRs makes 14 jobs and the pairs file 8, so 17 and 11 shards each leave three
// shards empty. Four shards give every shard at least two jobs.
INSTANTIATE_TEST_SUITE_P (Batches,
                          ShardedBatchTest,
                          ::testing::Values (ShardCase { "PeakDitheredFourShards", Listing::sourcesWithTwoIrs, { "--bits", "16", "--dither" }, true, 4 },
                                             ShardCase { "PeakMoreShardsThanJobs", Listing::sourcesWithTwoIrs, { "--bits", "16", "--dither" }, true, 17 },
                                             ShardCase { "PeakPairsFourShards", Listing::pairsFile, { "--bits", "16", "--dither" }, true, 4 },
                                             ShardCase { "PeakPairsMoreShardsThanJobs", Listing::pairsFile, { "--bits", "16", "--dither" }, true, 11 },
                                             ShardCase { "LoudnessFourShards", Listing::sourcesWithTwoIrs, { "--loudness", "-20" }, true, 4 },
                                             ShardCase { "LoudnessPairsMoreShardsThanJobs", Listing::pairsFile, { "--loudness", "-20", "--peak", "-1" }, true, 11 },
                                             ShardCase { "PerFileGainFourShards", Listing::sourcesWithTwoIrs, { "--per-file-gain", "--bits", "24", "--dither" }, false, 4 },
                                             ShardCase { "PerFileGainPairsMoreShardsThanJobs", Listing::pairsFile, { "--per-file-gain", "--loudness", "-18" }, false, 11 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

namespace
{
/** A small batch of four sources and the reports of its first pass in four shards. */
class ShardReportTest : public ShardRuns
{
protected:
    void SetUp() override
    {
        ShardRuns::SetUp();
        writeWav (folder.getChildFile ("ir.wav"), makeNoise (1, 500, 1), 44100.0, 24);
        writeWav (folder.getChildFile ("other-ir.wav"), makeNoise (1, 500, 2), 44100.0, 24);
        for (int i = 0; i < 4; ++i)
            writeWav (folder.getChildFile ("s" + juce::String (i) + ".wav"), makeNoise (1, 3000, 20 + i), 44100.0, 16);

        ASSERT_EQ (runShards (batch() + std::vector<std::string> { "--shard", "{}/4", "--measure-only", "--report", "measured/{}.csv" }, 1, 4), std::vector<int> (4, 0)) << lastRun.err;
    }

    // The tool's arguments without any shard or gain option. Another ir gives a different job list
    // with the same sources, which the reports must not match.
    static std::vector<std::string> batch (const std::string& ir = "ir.wav") { return { "--ir", ir, "--output-dir", "shards", "s0.wav", "s1.wav", "s2.wav", "s3.wav" }; }

    juce::File measured (const juce::String& name) const { return folder.getChildFile ("measured").getChildFile (name); }

    /** Drops the report's last bytes, its line break and a digit, as a copy cut short would. */
    static void cutShort (const juce::File& report)
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (report.loadFileAsData (bytes));
        // For a row ending in "0.25" and its two-byte line break, this leaves "0.2", still a
        // number. The absent line break is then what tells that the row is incomplete.
        ASSERT_TRUE (report.replaceWithData (bytes.getData(), bytes.getSize() - 3));
    }

    /** Sets the field fromEnd places from the end of the report's one row: 3 for the held peak,
        2 for the held exponent, 1 for the exact loudness.
    */
    static void setLevelField (const juce::File& report, int fromEnd, const juce::String& value)
    {
        // The end is trimmed because the final line break would otherwise count as a further,
        // empty line. A header and one row must remain.
        auto lines = juce::StringArray::fromLines (report.loadFileAsString().trimEnd());
        ASSERT_EQ (lines.size(), 2);
        // Commas inside quotes do not split a field, and the quotes stay in the tokens, so joining
        // them again gives the same row but for the one field. With ten fields, fromEnd 1 is index
        // 9.
        auto fields = juce::StringArray::fromTokens (lines[1], ",", "\"");
        fields.set (fields.size() - fromEnd, value);
        lines.set (1, fields.joinIntoString (","));
        ASSERT_TRUE (report.replaceWithText (lines.joinIntoString ("\r\n") + "\r\n"));
    }
};
} // namespace

// Each case is refused with status 2 and its exact message. The shards' reports in "measured" are
// good, so the options themselves are what is wrong.
TEST_F (ShardReportTest, AShardOptionGivenAMistakeIsAUsageMistake)
{
    struct Case
    {
        std::vector<std::string> options;
        juce::String line;
    };

    const juce::String notAShard = "option '--shard' needs K/N, whole numbers with 1 <= K <= N, not '";
    const std::vector<Case> cases {
        { { "--shard", "0/4", "--gain-from", "measured" }, notAShard + "0/4'" },
        { { "--shard", "5/4", "--gain-from", "measured" }, notAShard + "5/4'" },
        { { "--shard", "1/0", "--gain-from", "measured" }, notAShard + "1/0'" },
        { { "--shard", "-1/4", "--gain-from", "measured" }, notAShard + "-1/4'" },
        { { "--shard", "2", "--gain-from", "measured" }, notAShard + "2'" },
        { { "--shard=1/4/2", "--gain-from", "measured" }, notAShard + "1/4/2'" },
        { { "--shard", "one/four", "--gain-from", "measured" }, notAShard + "one/four'" },
        { { "--shard", "1/9999999999", "--gain-from", "measured" }, "option '--shard' counts at most 999999999 shards, not '1/9999999999'" },
        { { "--shard", "1/4" }, "option '--shard' with one gain for the batch needs the whole batch's level: run every shard with --measure-only --report FILE, then again with --gain-from and their reports (or use --per-file-gain)" },
        { { "--measure-only" }, "option '--measure-only' writes nothing but the report: give --report FILE" },
        { { "--measure-only", "--report", "r.csv", "--gain-from", "measured" }, "options '--measure-only' and '--gain-from' exclude each other" },
        { { "--gain-from", "measured", "--no-normalise" }, "options '--gain-from' and '--no-normalise' exclude each other" },
        { { "--gain-from", "measured", "--per-file-gain" }, "option '--gain-from' gives every file the batch's one gain, and --per-file-gain each its own: with --per-file-gain, run each shard with --shard alone" },
    };

    for (const auto& c : cases)
    {
        const auto result = run (c.options + batch());
        EXPECT_EQ (result.exitStatus, 2) << c.line;
        // The whole error output is compared, so an additional warning or a second message would
        // fail the test too.
        EXPECT_EQ (result.err, "tarvox-cli: " + c.line + "\nTry 'tarvox-cli --help'.\n");
    }

    EXPECT_TRUE (listFileNames (folder.getChildFile ("shards")).isEmpty());
}

// Each case spoils the reports, the inputs or the options, then runs shard 1/4 of the second pass.
// The fault often lies in another shard's report, so a shard has to check all the reports, not
// just its own.
TEST_F (ShardReportTest, ReportsThatDoNotHoldThisBatchExactlyOnceAreRefusedBeforeAnythingIsRead)
{
    const auto path = [this] (const char* name) { return measured (name).getFullPathName(); };

    struct Case
    {
        const char* name;
        // Returns void because GoogleTest's ASSERT macros, used in some of the changes, need that.
        // A failed one leaves the change, not the test.
        std::function<void()> change; ///< to the reports or the inputs, before the second pass
        std::vector<std::string> arguments; ///< of the second pass
        // The start of the expected message. Some stop early, before a command line or figures
        // that would tie the test to exact values.
        std::function<juce::String()> error;
    };

    // The changes add files to "measured", remove them or edit them, and the loop restores that
    // folder before each case. What they leave elsewhere, such as plain.csv, stays for the cases
    // that follow.
    const std::vector<Case> cases {
        { "a shard's report missing", [&] { measured ("3.csv").moveFileTo (folder.getChildFile ("3.csv")); }, { "--gain-from", "measured" }, [] { return juce::String ("No report of --gain-from holds job 3 (s2.wav), which shard 3/4 measures: its report is missing"); } },
        { "a report cut short", [&] { measured ("2.csv").replaceWithText (juce::StringArray::fromLines (measured ("2.csv").loadFileAsString())[0] + "\r\n"); }, { "--gain-from", "measured" }, [] { return juce::String ("No report of --gain-from holds job 2 (s1.wav), which shard 2/4 measures: its report is missing"); } },
        { "a shard given twice", [&] { measured ("2.csv").copyFileTo (measured ("2-again.csv")); }, { "--gain-from", "measured" }, [&] { return "Shard 2/4 is in two reports: " + path ("2-again.csv") + " and " + path ("2.csv"); } },
        { "another count of shards", [&] { ASSERT_EQ (runShards (batch() + std::vector<std::string> { "--shard", "{}/3", "--measure-only", "--report", "measured/of3-{}.csv" }, 1, 1), std::vector<int> { 0 }); }, { "--gain-from", "measured" }, [&] { return path ("of3-1.csv") + " is a report of 3 shards, and " + path ("1.csv") + " of 4"; } },
        { "another impulse response", [] {}, batch ("other-ir.wav") + std::vector<std::string> { "--gain-from", "measured" }, [&] { return path ("1.csv") + " was measured from another job list than this run's: other sources or impulse responses, or another order"; } },
        { "another mix", [] {}, { "--mix", "50", "--gain-from", "measured" }, [&] { return path ("1.csv") + " was measured with 'tarvox-cli "; } },
        { "a loudness where the peak was measured", [] {}, { "--loudness", "-20", "--gain-from", "measured" }, [&] { return path ("1.csv") + " was measured with 'tarvox-cli "; } },
        { "a report of another kind", [&] { ASSERT_EQ (run ({ "--ir", "ir.wav", "--output-dir", "whole", "--report", "plain.csv", "s0.wav" }).exitStatus, 0); }, { "--gain-from", "measured", "--gain-from", "plain.csv" }, [&] { return "Not a report of --measure-only (no 'job' column): " + folder.getChildFile ("plain.csv").getFullPathName(); } },
        { "a report not there", [] {}, { "--gain-from", "measured", "--gain-from", "gone.csv" }, [&] { return "Report of --gain-from not found: " + folder.getChildFile ("gone.csv").getFullPathName(); } },
        { "a report cut inside its last line", [&] { cutShort (measured ("2.csv")); }, { "--gain-from", "measured" }, [&] { return path ("2.csv") + " line 2: the report ends inside its last line: it was cut short"; } },
        { "an infinite peak", [&] { setLevelField (measured ("2.csv"), 3, "inf"); }, { "--gain-from", "measured" }, [&] { return path ("2.csv") + " line 2: job 2 holds a level no measurement gives: held peak 'inf'"; } },
        { "a peak that is not a number", [&] { setLevelField (measured ("2.csv"), 3, "nan"); }, { "--gain-from", "measured" }, [&] { return path ("2.csv") + " line 2: job 2 holds a level no measurement gives: held peak 'nan'"; } },
        { "a negative peak", [&] { setLevelField (measured ("2.csv"), 3, "-1"); }, { "--gain-from", "measured" }, [&] { return path ("2.csv") + " line 2: job 2 holds a level no measurement gives: held peak '-1'"; } },
        { "an exponent no level takes", [&] { setLevelField (measured ("2.csv"), 2, "-1000"); }, { "--gain-from", "measured" }, [&] { return path ("2.csv") + " line 2: job 2 holds a level no measurement gives: held peak '"; } },
        { "a loudness that is not a number", [&] { setLevelField (measured ("2.csv"), 1, "nan"); }, { "--gain-from", "measured" }, [&] { return path ("2.csv") + " line 2: job 2 holds a level no measurement gives: held peak '"; } },
        // Last, as it changes a source for good.
        { "a source changed since", [&] { writeWav (folder.getChildFile ("s3.wav"), makeNoise (1, 3000, 99), 44100.0, 16); }, { "--gain-from", "measured" }, [&] { return path ("1.csv") + " was measured from other files: a source or an impulse response has changed since"; } },
    };

    const auto reports = folder.getChildFile ("measured");
    const auto kept = folder.getChildFile ("kept");
    ASSERT_TRUE (reports.copyDirectoryTo (kept));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Copying over the folder would not be enough: files added by an earlier case, such as
        // 2-again.csv or of3-1.csv, would stay and be read as reports by the next.
        reports.deleteRecursively();
        ASSERT_TRUE (kept.copyDirectoryTo (reports));
        c.change();

        // Arguments that begin with --ir are a whole command line from batch(); others are
        // additions to the usual one. Adding batch() to the first kind would list the sources
        // twice.
        const auto arguments = c.arguments.front() == "--ir" ? c.arguments + std::vector<std::string> { "--shard", "1/4" } : batch() + c.arguments + std::vector<std::string> { "--shard", "1/4" };
        const auto result = run (arguments);
        EXPECT_EQ (result.exitStatus, 2);
        EXPECT_TRUE (result.err.startsWith ("Error: " + c.error())) << result.err;
        EXPECT_TRUE (listFileNames (folder.getChildFile ("shards")).isEmpty()) << "nothing is written";
    }
}

namespace
{
constexpr int numLongSources = 8;

/** A batch long enough on one thread to be killed while it convolves: ten seconds a source. */
class ShardKillTest : public ShardRuns
{
protected:
    void SetUp() override
    {
        ShardRuns::SetUp();
        writeWav (folder.getChildFile ("ir.wav"), makeNoise (2, 48000, 1), 48000.0, 24);
        for (int i = 0; i < numLongSources; ++i)
        {
            auto source = makeNoise (1, 480000, 30 + i);
            source.applyGain (0.1f + 0.1f * static_cast<float> (i));
            writeWav (folder.getChildFile ("s" + juce::String (i) + ".wav"), source, 48000.0, 16);
        }
    }

    static std::vector<std::string> batch (const std::string& out)
    {
        std::vector<std::string> arguments { "--ir", "ir.wav", "--output-dir", out, "--bits", "16", "--dither" };
        for (int i = 0; i < numLongSources; ++i)
            arguments.push_back (("s" + juce::String (i) + ".wav").toStdString());
        return arguments;
    }

    /** The bytes the process has read so far. */
    static juce::int64 bytesReadBy (pid_t id)
    {
        // Read from Linux's /proc. The rchar line counts bytes passed through read calls, even
        // when they come from the page cache and not the disk. A process whose file cannot be read
        // gives 0, so the waiting loop must also ask whether it is running.
        for (const auto& line : juce::StringArray::fromLines (juce::File ("/proc/" + juce::String (id) + "/io").loadFileAsString()))
            if (line.startsWith ("rchar:"))
                return line.fromFirstOccurrenceOf (":", false, false).trim().getLargeIntValue();
        return 0;
    }

    /** Runs a shard on one thread and kills it with SIGKILL once it has read the IR and a source:
        it is then convolving, with sources still to read.
    */
    CliRun killMidRun (const std::vector<std::string>& arguments)
    {
        CliProcess process (folder, capture, arguments + std::vector<std::string> { "--jobs", "1" });
        // About 288000 bytes of IR and 960000 of source, plus headers. s0.wav serves for either
        // shard: shard 2/2 starts with s1.wav, which has the same length and format and so the
        // same size.
        const auto mark = folder.getChildFile ("ir.wav").getSize() + folder.getChildFile ("s0.wav").getSize();

        while (process.isRunning() && bytesReadBy (process.getId()) < mark)
            std::this_thread::sleep_for (std::chrono::microseconds (200));

        // A process that has ended is not waited for until wait(), so its number is still its own.
        ::kill (process.getId(), SIGKILL);
        return process.wait();
    }
};
} // namespace

// Kills one shard in each pass and runs it again, with a run at once as the reference. The steps
// build on one another: the first pass must be complete before the second can be tested.
TEST_F (ShardKillTest, AShardKilledMidRunAndRunAgainWritesTheSameBytes)
{
    const auto measuring = std::vector<std::string> { "--shard", "{}/2", "--measure-only", "--report", "measured/{}.csv" };
    const auto writing = std::vector<std::string> { "--shard", "{}/2", "--gain-from", "measured" };
    ASSERT_EQ (run (batch ("whole")).exitStatus, 0);

    // The first pass: a shard killed leaves no report, and the second pass does not start without it.
    EXPECT_EQ (runShards (batch ("shards") + measuring, 1, 1), std::vector<int> { 0 }) << lastRun.err;
    auto killed = killMidRun (batch ("shards") + std::vector<std::string> { "--shard", "2/2", "--measure-only", "--report", "measured/2.csv" });
    EXPECT_EQ (killed.endingSignal, SIGKILL) << "the shard ended before it was killed: " << killed.err;
    EXPECT_FALSE (folder.getChildFile ("measured/2.csv").exists());
    // Two shards, each with exit status 2: the parentheses make this a count and a value. Shard 1
    // is refused as well, though its own report is there, because the shared gain needs every
    // shard's level.
    EXPECT_EQ (runShards (batch ("shards") + writing, 1, 2), std::vector<int> (2, 2));
    EXPECT_TRUE (lastRun.err.contains ("which shard 2/2 measures: its report is missing")) << lastRun.err;
    // Runs shard 2 alone, filling in the missing report; the one shard 1 wrote is used as it is.
    EXPECT_EQ (runShards (batch ("shards") + measuring, 2, 2), std::vector<int> { 0 }) << lastRun.err;

    // The second pass, over an earlier take of every output: a shard killed leaves them as they
    // were, and run again replaces them.
    const auto outputs = listFileNames (folder.getChildFile ("whole"));
    // One IR and eight sources give eight outputs. The names come from the reference run, so the
    // earlier takes lie just where the shards will write.
    ASSERT_EQ (outputs.size(), numLongSources);
    for (const auto& name : outputs)
        folder.getChildFile ("shards").getChildFile (name).replaceWithText ("an earlier take");

    killed = killMidRun (batch ("shards") + std::vector<std::string> { "--shard", "1/2", "--gain-from", "measured" });
    EXPECT_EQ (killed.endingSignal, SIGKILL) << "the shard ended before it was killed: " << killed.err;
    // The names must match exactly, so a partly written file left beside the outputs would show
    // here if listed.
    EXPECT_EQ (listFileNames (folder.getChildFile ("shards")), outputs);
    for (const auto& name : outputs)
        EXPECT_EQ (folder.getChildFile ("shards").getChildFile (name).loadFileAsString(), "an earlier take") << name;

    // Both shards run again over the same reports, and every earlier take has to be replaced.
    EXPECT_EQ (runShards (batch ("shards") + writing, 1, 2), std::vector<int> (2, 0)) << lastRun.err;
    const auto wholeFiles = filesIn (folder.getChildFile ("whole"));
    const auto shardFiles = filesIn (folder.getChildFile ("shards"));
    // Stops the test if a name is missing, so at() below finds each file.
    ASSERT_EQ (listFileNames (folder.getChildFile ("shards")), outputs);
    for (const auto& [name, bytes] : wholeFiles)
        EXPECT_TRUE (shardFiles.at (name) == bytes) << name << " differs from the batch run at once";
}
