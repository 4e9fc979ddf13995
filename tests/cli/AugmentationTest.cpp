#include "CliProcess.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <map>

using namespace tarvox;

namespace
{
constexpr int numClips = 40;
constexpr int numRooms = 3;

/** A folder of short clips and a folder of rooms, as a speech corpus and its room IRs. */
class AugmentationTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        capture = folder.getChildFile ("capture");
        for (const auto* name : { "capture", "clips", "rooms" })
            ASSERT_TRUE (folder.getChildFile (name).createDirectory().wasOk());
        for (int i = 0; i < numRooms; ++i)
            writeWav (folder.getChildFile ("rooms/room" + juce::String (i) + ".wav"), makeNoise (1, 200 + 50 * i, 100 + i), 16000.0, 32);
        for (int i = 0; i < numClips; ++i)
            writeWav (folder.getChildFile ("clips/clip" + juce::String (i) + ".wav"), makeNoise (1, 800, i), 16000.0, 16);
    }

    CliRun run (const std::vector<std::string>& arguments) const { return CliProcess (folder, capture, arguments).wait(); }

    static std::vector<std::string> clips (bool reversed = false)
    {
        std::vector<std::string> names;
        for (int i = 0; i < numClips; ++i)
            names.push_back ("clips/clip" + std::to_string (reversed ? numClips - 1 - i : i) + ".wav");
        return names;
    }

    /** The IR the report names for each source, by the source's path. */
    std::map<juce::String, juce::String> drawsIn (const juce::File& report) const
    {
        std::map<juce::String, juce::String> draws;
        for (const auto& line : juce::StringArray::fromLines (report.loadFileAsString().trimEnd()))
            if (! line.startsWith ("source,"))
                draws[line.upToFirstOccurrenceOf (",", false, false)] = line.fromFirstOccurrenceOf (",", false, false).upToFirstOccurrenceOf (",", false, false);
        return draws;
    }

    /** Runs a random draw into out with the given options and gives the draws its report names. */
    std::map<juce::String, juce::String> draw (const juce::String& out, std::vector<std::string> options, const std::vector<std::string>& sources)
    {
        std::vector<std::string> arguments { "--ir-dir", "rooms", "--ir-choice", "random", "--output-dir", out.toStdString(), "--mkdir", "--per-file-gain" };
        arguments.insert (arguments.end(), options.begin(), options.end());
        arguments.insert (arguments.end(), sources.begin(), sources.end());
        const auto result = run (arguments);
        EXPECT_EQ (result.exitStatus, 0) << result.err;
        return drawsIn (folder.getChildFile (out + ".csv"));
    }

    juce::File capture;
};
} // namespace

TEST_F (AugmentationTest, ARandomRoomForEachClipDependsOnTheSeedAndTheClipsNameAlone)
{
    const auto all = draw ("all", { "--seed", "7", "--report", "all.csv" }, clips());
    ASSERT_EQ (all.size(), static_cast<size_t> (numClips));

    // Every room is drawn, each for about a third of the clips.
    std::map<juce::String, int> counts;
    for (const auto& [source, ir] : all)
        ++counts[ir];
    EXPECT_EQ (counts.size(), static_cast<size_t> (numRooms));
    for (const auto& [ir, count] : counts)
        EXPECT_GE (count, numClips / numRooms / 2) << ir;

    // One thread, the clips in another order, a run again: the same draws.
    EXPECT_EQ (draw ("one", { "--seed", "7", "--jobs", "1", "--report", "one.csv" }, clips (true)), all);
    EXPECT_EQ (draw ("again", { "--seed", "7", "--report", "again.csv" }, clips()), all);

    // Four shards together draw what the whole batch draws.
    std::map<juce::String, juce::String> shards;
    for (int k = 1; k <= 4; ++k)
    {
        const auto name = "shard" + juce::String (k);
        const auto share = draw (name, { "--seed", "7", "--shard", std::to_string (k) + "/4", "--report", (name + ".csv").toStdString() }, clips());
        shards.insert (share.begin(), share.end());
    }
    EXPECT_EQ (shards, all);

    // Another seed draws otherwise.
    EXPECT_NE (draw ("other", { "--seed", "8", "--report", "other.csv" }, clips()), all);

    // Each output is its clip through the room drawn for it alone, named as with one room.
    const auto source = folder.getChildFile ("clips/clip5.wav").getFullPathName();
    const auto alone = run ({ "--ir", all.at (source).toStdString(), "--output-dir", "alone", "--mkdir", "--per-file-gain", "clips/clip5.wav" });
    ASSERT_EQ (alone.exitStatus, 0) << alone.err;
    EXPECT_TRUE (folder.getChildFile ("alone/conv_clip5.wav").hasIdenticalContentTo (folder.getChildFile ("all/conv_clip5.wav")));
}

TEST_F (AugmentationTest, ASeedWithoutARandomChoiceIsAUsageMistake)
{
    const auto result = run ({ "--ir-dir", "rooms", "--seed", "3", "--output-dir", "out", "clips/clip0.wav" });
    EXPECT_EQ (result.exitStatus, 2);
    EXPECT_EQ (result.err, "tarvox-cli: option '--seed' needs --ir-choice random\nTry 'tarvox-cli --help'.\n");
}

TEST_F (AugmentationTest, AJsonLinesManifestGivesTheJobsAndTheReportGivesNumbersAsNumbers)
{
    const auto manifest = folder.getChildFile ("train.jsonl");
    ASSERT_TRUE (manifest.replaceWithText ("{\"audio_filepath\": \"clips/clip1.wav\", \"text\": \"hello\", \"duration\": 0.05, \"ir\": \"rooms/room0.wav\"}\n"
                                           "\n"
                                           "{\"source\": \"clips/clip2.wav\", \"ir\": \"rooms/room1.wav\", \"output\": \"out/two.wav\"}\n"));
    ASSERT_TRUE (folder.getChildFile ("out").createDirectory().wasOk());

    const auto result = run ({ "--pairs", "train.jsonl", "--output-dir", "out", "--report", "out.jsonl" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    EXPECT_EQ (listFileNames (folder.getChildFile ("out")), juce::StringArray ({ "conv_room0_clip1.wav", "two.wav" }));

    const auto lines = juce::StringArray::fromLines (folder.getChildFile ("out.jsonl").loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 2);
    const auto first = juce::JSON::parse (lines[0]);
    EXPECT_EQ (first["source"].toString(), folder.getChildFile ("clips/clip1.wav").getFullPathName());
    EXPECT_EQ (first["ir"].toString(), folder.getChildFile ("rooms/room0.wav").getFullPathName());
    EXPECT_EQ (first["status"].toString(), "written");
    EXPECT_TRUE (first["frames"].isInt() || first["frames"].isInt64());
    EXPECT_EQ (static_cast<int> (first["frames"]), 800 + 200 - 1);
    EXPECT_TRUE (first["gain_applied"].isDouble());
    EXPECT_EQ (juce::JSON::parse (lines[1])["output"].toString(), folder.getChildFile ("out/two.wav").getFullPathName());

    struct Case
    {
        const char* line;
        const char* reason;
    };
    const Case cases[] {
        { "{\"source\": 3, \"ir\": \"rooms/room0.wav\"}", "'source' is not a string" },
        { "[\"clips/clip1.wav\", \"rooms/room0.wav\"]", "not a JSON object" },
        { "{\"source\": \"clips/clip1.wav\", \"ir\": \"rooms/room0.wav\"", "not a JSON object" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (manifest.replaceWithText ("{\"source\": \"clips/clip3.wav\", \"ir\": \"rooms/room0.wav\"}\n" + juce::String (c.line) + "\n"));
        const auto refused = run ({ "--pairs", "train.jsonl", "--output-dir", "out" });
        EXPECT_EQ (refused.exitStatus, 2) << c.line;
        EXPECT_EQ (refused.err, "Error: " + manifest.getFullPathName() + " line 2: " + c.reason + "\n");
    }

    EXPECT_EQ (listFileNames (folder.getChildFile ("out")).size(), 2) << "a refused manifest writes nothing";
}
