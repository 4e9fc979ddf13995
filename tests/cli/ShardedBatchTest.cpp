#include "CliProcess.h"
#include "TestFiles.h"

#include <chrono>
#include <cmath>
#include <csignal>
#include <fstream>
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
    const char* name;
    Listing listing;
    std::vector<std::string> gainOptions;
    bool sharedGain;
    int shards;
};

void PrintTo (const ShardCase& c, std::ostream* os)
{
    *os << c.name;
}

std::vector<std::string> operator+ (std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert (first.end(), second.begin(), second.end());
    return first;
}

/** Every file of a folder, by name. */
std::map<juce::String, juce::MemoryBlock> filesIn (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> files;
    for (const auto& name : listFileNames (folder))
        folder.getChildFile (name).loadFileAsData (files[name]);
    return files;
}

/** The rows of CSV reports without their headers, sorted, with one folder's path made another's. */
juce::StringArray rowsOf (const std::vector<juce::File>& reports, const juce::String& folder, const juce::String& asFolder)
{
    juce::StringArray rows;
    for (const auto& report : reports)
    {
        auto lines = juce::StringArray::fromLines (report.loadFileAsString().replace (folder, asFolder));
        lines.removeEmptyStrings();
        lines.remove (0);
        rows.addArray (lines);
    }
    rows.sort (false);
    return rows;
}

/** Test runs of the tool, and the runs GNU parallel starts, share FFT plans of their own: the
    first measures them and every later one takes the same, so that runs compare byte for byte.
*/
class ShardRuns : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        capture = folder.getChildFile ("capture");
        for (const auto* name : { "capture", "whole", "shards", "measured", "reports" })
            ASSERT_TRUE (folder.getChildFile (name).createDirectory().wasOk());
    }

    std::string cacheSetting() const { return "XDG_CACHE_HOME=" + folder.getChildFile ("cache").getFullPathName().toStdString(); }

    CliRun run (const std::vector<std::string>& arguments) const { return CliProcess (folder, capture, arguments, { cacheSetting() }).wait(); }

    /** Runs tarvox-cli with these arguments as shards first to last under GNU parallel, all at
        once, "{}" standing for the shard's number; gives each shard's exit status in turn.
    */
    std::vector<int> runShards (const std::vector<std::string>& arguments, int first, int last)
    {
        const auto log = capture.getChildFile ("joblog");
        std::vector<std::string> command { "--will-cite", "-q", "--jobs", "0", "--joblog", log.getFullPathName().toStdString(), TARVOX_CLI_PATH };
        command = command + arguments + std::vector<std::string> { ":::" };
        for (int shard = first; shard <= last; ++shard)
            command.push_back (std::to_string (shard));

        lastRun = CliProcess (folder, capture, command, { cacheSetting() }, TARVOX_PARALLEL_PATH).wait();

        // The log: a header, then a line per job with its number and exit status among its fields.
        std::map<int, int> statuses;
        auto lines = juce::StringArray::fromLines (log.loadFileAsString());
        lines.removeEmptyStrings();
        for (int i = 1; i < lines.size(); ++i)
        {
            const auto fields = juce::StringArray::fromTokens (lines[i], "\t", {});
            statuses[fields[0].getIntValue()] = fields[6].getIntValue();
        }

        std::vector<int> inTurn;
        for (int shard = first; shard <= last; ++shard)
            inTurn.push_back (statuses.count (shard) > 0 ? statuses[shard] : -1);
        return inTurn;
    }

    juce::File capture;
    CliRun lastRun;
};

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
        const Source sources[] = { { 1, 12000, 24, 0.2 }, { 2, 15000, 16, 0.9 }, { 1, 9000, 32, std::ldexp (1.0, 60) }, { 2, 20000, 24, 0.05 }, { 1, 11000, 32, std::ldexp (1.0, -100) }, { 2, 14000, 16, 0.5 } };

        for (int i = 0; i < 6; ++i)
        {
            auto buffer = makeNoise (sources[i].channels, sources[i].length, 10 + i);
            buffer.applyGain (static_cast<float> (sources[i].level));
            writeWav (folder.getChildFile ("s" + juce::String (i) + ".wav"), buffer, 44100.0, sources[i].bits);
        }

        folder.getChildFile ("broken.wav").replaceWithText ("not audio");

        auto ir = makeNoise (2, 4000, 3);
        for (int n = 0; n < ir.getNumSamples(); ++n)
            for (int c = 0; c < 2; ++c)
                ir.setSample (c, n, ir.getSample (c, n) * 0.3f * std::exp (-5.0f * static_cast<float> (n) / 4000.0f));
        writeWav (folder.getChildFile ("a.wav"), ir, 44100.0, 24);
        writeWav (folder.getChildFile ("b.wav"), makeNoise (1, 2500, 4), 44100.0, 32);

        folder.getChildFile ("pairs.csv").replaceWithText ("source,ir\ns1.wav,b.wav\ns2.wav,a.wav\nbroken.wav,a.wav\ns3.wav,b.wav\ns0.wav,a.wav\ns4.wav,a.wav\ns5.wav,b.wav\ns0.wav,b.wav\n");
    }

    /** The batch's jobs and gain, written into out. */
    std::vector<std::string> batchArguments (const std::string& out) const
    {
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
        const auto brokenJobs = c.listing == Listing::pairsFile ? std::vector<int> { 2 } : std::vector<int> { 6, 13 };
        std::vector<int> statuses (static_cast<size_t> (c.shards), 0);
        for (const auto job : brokenJobs)
            statuses[static_cast<size_t> (job % c.shards)] = 1;
        return statuses;
    }
};
} // namespace

TEST_P (ShardedBatchTest, TheShardsTogetherWriteTheBytesAndTheReportOfTheBatchRunAtOnce)
{
    const auto& c = GetParam();
    const auto shardOption = std::vector<std::string> { "--shard", "{}/" + std::to_string (c.shards) };

    const auto whole = run (batchArguments ("whole") + std::vector<std::string> { "--report", "whole.csv" });
    ASSERT_EQ (whole.exitStatus, 1) << "the broken source fails alone: " << whole.err;

    auto secondPass = batchArguments ("shards") + shardOption + std::vector<std::string> { "--report", "reports/{}.csv" };

    if (c.sharedGain)
    {
        EXPECT_EQ (runShards (batchArguments ("shards") + shardOption + std::vector<std::string> { "--measure-only", "--report", "measured/{}.csv" }, 1, c.shards), expectedStatuses()) << lastRun.err;
        EXPECT_TRUE (listFileNames (folder.getChildFile ("shards")).isEmpty()) << "the first pass writes no audio";
        EXPECT_EQ (listFileNames (folder.getChildFile ("measured")).size(), c.shards) << "every shard reports, an empty one too";
        secondPass = secondPass + std::vector<std::string> { "--gain-from", "measured" };
    }

    EXPECT_EQ (runShards (secondPass, 1, c.shards), expectedStatuses()) << lastRun.err;

    const auto wholeFiles = filesIn (folder.getChildFile ("whole"));
    const auto shardFiles = filesIn (folder.getChildFile ("shards"));
    EXPECT_EQ (listFileNames (folder.getChildFile ("shards")), listFileNames (folder.getChildFile ("whole")));
    ASSERT_FALSE (wholeFiles.empty());
    for (const auto& [name, bytes] : wholeFiles)
        EXPECT_TRUE (shardFiles.count (name) > 0 && shardFiles.at (name) == bytes) << name << " differs from the batch run at once";

    std::vector<juce::File> reports;
    for (const auto& name : listFileNames (folder.getChildFile ("reports")))
        reports.push_back (folder.getChildFile ("reports").getChildFile (name));
    EXPECT_EQ (rowsOf (reports, folder.getChildFile ("shards").getFullPathName(), "OUT").joinIntoString ("\n"),
               rowsOf ({ folder.getChildFile ("whole.csv") }, folder.getChildFile ("whole").getFullPathName(), "OUT").joinIntoString ("\n"))
        << "the shards' reports hold the rows of the batch's, failures and gains among them";
}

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
