/*
 * Plans batches with BatchPlan::make and checks the problem text, which is empty when the request
 * is accepted; accepted plans are then run with an observer. What comes out is compared from three
 * sides: the records of the outcome, what the observer was told, and the files in the output
 * folder. A job's index in the whole list ties these together, also when a batch is split into
 * shares. The fixture writes the takes and rooms anew for each test, and the tests change single
 * fields of a basic request.
 */
#include "tarvox/BatchPlan.h"
#include "TestFiles.h"
#include "read/AudioLoading.h"

#include <gtest/gtest.h>

#include <limits>

#include <array>

using namespace tarvox;

namespace
{
/** Keeps everything a batch tells, in order. */
class RecordingObserver final : public BatchObserver
{
public:
    // Fixed to three decimals, so that tests can look for a step by its text, such as "progress
    // 0.500".
    void progress (double fraction) override { events.push_back ("progress " + juce::String (fraction, 3).toStdString()); }
    void failed (const std::string& line) override { events.push_back ("failed " + line); }
    void finished (const JobRecord& record) override { finishedRecords.push_back (record); }

    // Progress and failures share one list so that their order among each other can be checked.
    std::vector<std::string> events;
    std::vector<JobRecord> finishedRecords;
};

/** Two takes, the second quieter, and two rooms, in a folder with an output folder. */
class BatchPlanTest : public TemporaryFolderTest
{
protected:
    // The base class comes first, since it provides the folder that everything here is written
    // into.
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        output = folder.getChildFile ("out");
        ASSERT_TRUE (output.createDirectory().wasOk());
        auto loud = makeNoise (2, 3000, 1);
        // The same noise at a quarter of the level, so each result of take2 has a quarter of the
        // peak that take1 has through the same room. The tests on gain rely on this.
        auto soft = loud;
        soft.applyGain (0.25f);
        writeWav (folder.getChildFile ("take1.wav"), loud, 48000.0, 24);
        writeWav (folder.getChildFile ("take2.wav"), soft, 48000.0, 24);
        writeWav (folder.getChildFile ("hall.wav"), makeNoise (2, 500, 2), 48000.0, 32);
        // One channel, where the hall has two, so both kinds of impulse response are convolved
        // with stereo takes.
        writeWav (folder.getChildFile ("room.wav"), makeNoise (1, 200, 3), 48000.0, 32);
    }

    std::string path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName().toStdString(); }

    // The order of the sources sets the order of the jobs: with one impulse response, take1 is job
    // 0 and take2 is job 1. Fields not set here keep their defaults.
    BatchRequest requestFor (std::vector<std::string> irs) const
    {
        BatchRequest request;
        request.sources = { path ("take1.wav"), path ("take2.wav") };
        request.irs = std::move (irs);
        request.outputDirectory = output.getFullPathName().toStdString();
        return request;
    }

    juce::File output;
};
} // namespace

TEST_F (BatchPlanTest, EverySourceWithEveryIrIsOneJobAndOneRecordOfWhatWasWritten)
{
    const auto plan = BatchPlan::make (requestFor ({ path ("hall.wav"), path ("room.wav") }));
    ASSERT_EQ (plan.getProblem(), "");
    // Two takes through two rooms.
    EXPECT_EQ (plan.getNumJobs(), 4u);
    EXPECT_TRUE (plan.namesIrs());

    RecordingObserver observer;
    const auto outcome = plan.run (observer);

    ASSERT_EQ (outcome.written, 4);
    ASSERT_EQ (outcome.records.size(), 4u);
    EXPECT_TRUE (outcome.failures.empty());
    EXPECT_EQ (observer.finishedRecords.size(), 4u);
    // The first and last events frame the run: progress starts at 0 and ends at 1.
    EXPECT_EQ (observer.events.front(), "progress 0.000");
    EXPECT_EQ (observer.events.back(), "progress 1.000");

    // The jobs of the first IR come first, named after the IR when there are several.
    const std::vector<std::pair<std::string, std::string>> expected {
        { "take1.wav", "conv_hall_take1.wav" },
        { "take2.wav", "conv_hall_take2.wav" },
        { "take1.wav", "conv_room_take1.wav" },
        { "take2.wav", "conv_room_take2.wav" }
    };

    for (size_t i = 0; i < expected.size(); ++i)
    {
        const auto& record = outcome.records[i];
        EXPECT_EQ (record.job, i);
        EXPECT_EQ (record.source, path (expected[i].first));
        EXPECT_EQ (record.output, output.getChildFile (expected[i].second).getFullPathName().toStdString());
        EXPECT_EQ (record.status, JobRecord::Status::written);

        juce::String reason;
        // The file is read back from disk, so the record's frames and channels are held against
        // what was really written and not against a computed length.
        const auto written = loadAudioFile (juce::File (record.output), reason);
        EXPECT_EQ (record.frames, written.buffer.getNumSamples());
        EXPECT_EQ (record.channels, written.buffer.getNumChannels());
    }

    // The observer is told each job's record as its file is written.
    for (const auto& told : observer.finishedRecords)
    {
        // Looked up by job number, so the test does not depend on the order in which the files are
        // finished.
        EXPECT_EQ (told.source, outcome.records[told.job].source);
        EXPECT_EQ (told.ir, outcome.records[told.job].ir);
        EXPECT_EQ (told.output, outcome.records[told.job].output);
        EXPECT_EQ (told.gain, outcome.records[told.job].gain);
    }

    // One gain for the whole batch: the loudest result is at 0.99, the quieter take at a quarter of its own IR's.
    EXPECT_FLOAT_EQ (outcome.records[0].gain, outcome.records[1].gain);
    // Jobs 0 and 3 differ in both take and room, so an equal gain rules out one gain per source or
    // per impulse response.
    EXPECT_FLOAT_EQ (outcome.records[0].gain, outcome.records[3].gain);
    // The tolerance leaves room for the rounding of the takes to 24 bits, which does not scale
    // exactly by a quarter.
    EXPECT_NEAR (outcome.records[1].peak, 0.25f * outcome.records[0].peak, 1e-4f * outcome.records[0].peak);
}

TEST_F (BatchPlanTest, AShareNamesTheFilesOfEveryJobOfTheWholeListInItsOrder)
{
    auto request = requestFor ({ path ("hall.wav"), path ("room.wav") });
    // A source refused before the batch, as one given under a name that is not UTF-8, comes last.
    request.sources.push_back (path ("take3.wav"));
    // The name stands in both lists: sources gives it a place among the jobs, unreadableNames
    // marks it as refused. No such file is ever written.
    request.unreadableNames.push_back (path ("take3.wav"));
    request.shard = Shard { 2, 3 };
    const auto plan = BatchPlan::make (request);
    ASSERT_EQ (plan.getProblem(), "");
    // The plan runs only its own share, yet the lists below cover the whole batch: 2 takes * 2
    // rooms, plus one entry for the refused source, make 5.
    EXPECT_EQ (plan.getNumJobs(), 2u);

    const auto files = plan.getJobFiles();
    const auto names = plan.getJobNames();
    ASSERT_EQ (files.size(), 5u);
    ASSERT_EQ (names.size(), files.size());

    const auto out = [this] (const char* name) { return output.getChildFile (name).getFullPathName().toStdString(); };
    // Source, impulse response and output of each job. The refused source has a single entry with
    // the last two empty, not one for each room.
    const std::vector<std::array<std::string, 3>> expected {
        { path ("take1.wav"), path ("hall.wav"), out ("conv_hall_take1.wav") },
        { path ("take2.wav"), path ("hall.wav"), out ("conv_hall_take2.wav") },
        { path ("take1.wav"), path ("room.wav"), out ("conv_room_take1.wav") },
        { path ("take2.wav"), path ("room.wav"), out ("conv_room_take2.wav") },
        { path ("take3.wav"), "", "" },
    };

    for (size_t job = 0; job < expected.size(); ++job)
    {
        EXPECT_EQ (files[job].source, expected[job][0]) << job;
        EXPECT_EQ (files[job].ir, expected[job][1]) << job;
        EXPECT_EQ (files[job].output, expected[job][2]) << job;
        EXPECT_EQ (juce::File (files[job].source).getFileName().toStdString(), names[job]) << job;
    }
}

TEST_F (BatchPlanTest, RefusesABatchBeforeReadingAnythingWithTheReasonAndMakesNoFolder)
{
    // One way to spoil a valid request, and the whole text that has to come back for it.
    struct Case
    {
        const char* what;
        std::function<void (BatchRequest&)> change;
        std::string problem;
    };

    // Every batch but one asks for its folder, which it makes and takes away again when refused.
    const auto out = output.getFullPathName().toStdString() + "/a/b";
    // The output is conv_take1.wav here, without the room's name, because each request has a
    // single impulse response. With an empty prefix it becomes take1.wav, which is the source
    // itself when the folder is the same.
    const std::vector<Case> cases {
        { "no sources", [] (BatchRequest& r) { r.sources.clear(); }, "No audio files added." },
        { "a missing IR", [&] (BatchRequest& r) { r.irs = { path ("none.wav") }; }, "Impulse response not found: " + path ("none.wav") },
        { "a missing folder", [] (BatchRequest& r) { r.makeOutputDirectory = false; }, "Output folder does not exist: " + out },
        { "an output over its source", [&] (BatchRequest& r) { r.outputDirectory = folder.getFullPathName().toStdString(); r.prefix = ""; }, "Output would replace an input: " + path ("take1.wav") },
        { "one output for two jobs", [] (BatchRequest& r) { r.nameTemplate = "same.wav"; }, "Two jobs would write the same output file " + out + "/same.wav: " + path ("take1.wav") + " with " + path ("hall.wav") + " and " + path ("take2.wav") + " with " + path ("hall.wav") },
        { "a report over an output", [&] (BatchRequest& r) { r.reportFile = out + "/conv_take1.wav"; }, "Report would replace an output: " + out + "/conv_take1.wav" },
    };

    for (const auto& c : cases)
    {
        // Built anew for each case, with the change applied last so that it can override the
        // folder settings above it.
        auto request = requestFor ({ path ("hall.wav") });
        request.outputDirectory = out;
        request.makeOutputDirectory = true;
        c.change (request);
        EXPECT_EQ (BatchPlan::make (request).getProblem(), c.problem) << c.what;
    }

    // Looks at the upper of the two folders: taking away only "b" would not be enough.
    EXPECT_FALSE (output.getChildFile ("a").exists()) << "a refused batch keeps no folder it made";
    EXPECT_TRUE (listFileNames (output).isEmpty());
}

TEST_F (BatchPlanTest, TheWindowsRulesLeaveEachJobToFailOnItsOwn)
{
    auto request = requestFor ({ path ("hall.wav") });
    // One impulse response and no prefix give the outputs the names of the takes, in the takes'
    // own folder. Without the three switches below, the same arrangement is refused in the test
    // before.
    request.outputDirectory = folder.getFullPathName().toStdString();
    request.prefix = "";
    request.checksUpFront = false;
    request.explainFailures = false;
    request.keepWriteProtectedOutputs = false;

    // What the window checks itself is not refused again: an output over its source.
    const auto plan = BatchPlan::make (request);
    ASSERT_EQ (plan.getProblem(), "");
    RecordingObserver observer;
    // Both takes are replaced by their results, and each counts as written.
    EXPECT_EQ (plan.run (observer).written, 2);
}

TEST_F (BatchPlanTest, ASourceThatCannotBeReadIsARecordWithItsReasonAndTheOthersAreWritten)
{
    auto request = requestFor ({ path ("hall.wav") });
    // The two bad sources fail at different points. This one has an accepted extension, so it
    // becomes a job and fails when it is read; notes.txt is set aside while planning and gets no
    // record.
    folder.getChildFile ("broken.wav").replaceWithText ("not audio");
    request.sources.push_back (path ("broken.wav"));
    request.sources.push_back (path ("notes.txt"));

    const auto plan = BatchPlan::make (request);
    ASSERT_EQ (plan.getProblem(), "");
    ASSERT_EQ (plan.getSkipped().size(), 1u);
    EXPECT_EQ (plan.getSkipped()[0], "Skipped (not a WAV, AIFF, FLAC or Ogg Vorbis file): " + path ("notes.txt"));

    RecordingObserver observer;
    const auto outcome = plan.run (observer);

    EXPECT_EQ (outcome.written, 2);
    // Two takes and broken.wav, which was added after them and so is record 2.
    ASSERT_EQ (outcome.records.size(), 3u);
    EXPECT_EQ (outcome.records[2].status, JobRecord::Status::failed);
    EXPECT_FALSE (outcome.records[2].reason.empty());
    ASSERT_EQ (outcome.failures.size(), 1u);
    EXPECT_EQ (outcome.failures[0], "broken.wav: " + outcome.records[2].reason);

    // The observer hears of the failure before the progress that follows it.
    const auto failedAt = std::find (observer.events.begin(), observer.events.end(), "failed " + outcome.failures[0]);
    ASSERT_NE (failedAt, observer.events.end());
    EXPECT_EQ (*(failedAt + 1), "progress 0.500");
}

TEST_F (BatchPlanTest, SharesMeasuredFirstWriteTheBytesOfTheWholeBatchWithoutAnyFile)
{
    auto whole = requestFor ({ path ("hall.wav"), path ("room.wav") });
    whole.outputDirectory = folder.getChildFile ("whole").getFullPathName().toStdString();
    whole.makeOutputDirectory = true;
    RecordingObserver observer;
    // The reference: the same four jobs in one run, in a folder of its own.
    ASSERT_EQ (BatchPlan::make (whole).run (observer).written, 4);

    // Each share measures its jobs; the measurements of all give every share the batch's gain.
    Measurements measured;
    // One slot for each job of the whole batch, not of a share: 2 takes * 2 rooms.
    measured.levels.resize (4);
    measured.failures.resize (4);

    // Shares are counted from 1, so these are 1 of 2 and 2 of 2.
    for (int k = 1; k <= 2; ++k)
    {
        auto share = requestFor ({ path ("hall.wav"), path ("room.wav") });
        share.shard = Shard { k, 2 };
        share.measureOnly = true;

        for (const auto& record : BatchPlan::make (share).run (observer).records)
        {
            ASSERT_EQ (record.status, JobRecord::Status::measured);
            // The job number refers to the whole list, so the two shares fill different slots and
            // together leave none empty.
            measured.levels[record.job] = record.level;
        }
    }

    EXPECT_TRUE (listFileNames (output).isEmpty()) << "measuring writes nothing";

    for (int k = 1; k <= 2; ++k)
    {
        auto share = requestFor ({ path ("hall.wav"), path ("room.wav") });
        share.shard = Shard { k, 2 };
        // Hands every share the full set of measurements. With only its own levels, a share would
        // not know the loudest result of the batch and could settle on another gain. The empty
        // string returned reports no problem.
        const auto plan = BatchPlan::make (share, [&measured] (const BatchPlan&, Measurements& into) {
            into = measured;
            return std::string();
        });
        ASSERT_EQ (plan.getProblem(), "");
        EXPECT_EQ (plan.run (observer).written, 2);
    }

    for (const auto& name : listFileNames (folder.getChildFile ("whole")))
        EXPECT_TRUE (folder.getChildFile ("whole").getChildFile (name).hasIdenticalContentTo (output.getChildFile (name))) << name;

    // The loop above would not notice a file too many; comparing the lists of names does.
    EXPECT_EQ (listFileNames (output), listFileNames (folder.getChildFile ("whole")));
}

TEST_F (BatchPlanTest, PairsGivenAsValuesAreJobsAndAreCheckedAsAListsLinesAre)
{
    auto request = requestFor ({});
    request.sources.clear();
    // The third value is the output. Left empty, as in the second pair, the name is formed from
    // the prefix, the room and the take: conv_hall_take2.wav.
    request.pairs = { { path ("take1.wav"), path ("room.wav"), output.getChildFile ("one.wav").getFullPathName().toStdString() }, { path ("take2.wav"), path ("hall.wav"), "" } };

    const auto plan = BatchPlan::make (request);
    ASSERT_EQ (plan.getProblem(), "");
    RecordingObserver observer;
    const auto outcome = plan.run (observer);
    EXPECT_EQ (outcome.written, 2);
    EXPECT_EQ (listFileNames (output), juce::StringArray ({ "conv_hall_take2.wav", "one.wav" }));

    // Pairs are counted from 1 in messages, so the one added after the first two is pair 3.
    request.pairs.push_back ({ path ("none.wav"), path ("hall.wav"), "" });
    EXPECT_EQ (BatchPlan::make (request).getProblem(), "pair 3: source not found: " + path ("none.wav"));

    // With neither pairs nor sources left, the request is refused in the same words as an ordinary
    // batch without sources.
    request.pairs.clear();
    request.pairsFile.clear();
    request.sources.clear();
    EXPECT_EQ (BatchPlan::make (request).getProblem(), "No audio files added.");
}

TEST_F (BatchPlanTest, ARecordSaysWhetherItsSourceWasLeftDryAndNamesItsTarget)
{
    auto request = requestFor ({ path ("hall.wav"), path ("room.wav") });
    request.irChoice = BatchRequest::IrChoice::random;
    // A probability of 0 leaves every source dry, so the random choice cannot change the result.
    // Each source is one job here, which makes 2 outputs and not 4.
    request.probability = 0.0;
    request.early = 5.0;
    request.target = BatchRequest::Target::early;
    request.matchEnergy = true;

    const auto plan = BatchPlan::make (request);
    ASSERT_EQ (plan.getProblem(), "");
    RecordingObserver observer;
    const auto outcome = plan.run (observer);

    ASSERT_EQ (outcome.written, 2);
    EXPECT_EQ (observer.finishedRecords.size(), 4u) << "each output and each target";

    for (const auto& record : outcome.records)
    {
        EXPECT_TRUE (record.dry);
        // A dry job names no impulse response in its record; the report line further down writes
        // "dry" in that place.
        EXPECT_EQ (record.ir, "");
        EXPECT_EQ (record.status, JobRecord::Status::written);
        EXPECT_EQ (record.target, juce::File (record.output).getSiblingFile (juce::File (record.output).getFileNameWithoutExtension() + "_target.wav").getFullPathName().toStdString());
        // With no room applied there is nothing for the early part to leave out, so target and
        // output have the same bytes.
        EXPECT_TRUE (juce::File (record.target).hasIdenticalContentTo (juce::File (record.output)));
    }

    // A dry source has its own energy: a gain of 1, unless its peak is beyond the ceiling, as the
    // louder take's noise is.
    EXPECT_TRUE (outcome.records[0].peakLimited);
    // The peak is the one before the gain: a peak of 1.0 would give 0.99. The quieter take, at a
    // quarter of that level, stays below the ceiling and keeps its gain of exactly 1.
    EXPECT_FLOAT_EQ (outcome.records[0].gain, 0.99f / outcome.records[0].peak);
    EXPECT_FALSE (outcome.records[1].peakLimited);
    EXPECT_EQ (outcome.records[1].gain, 1.0f);

    const auto lines = formatReportLines (outcome.records, { .namesIrs = true, .namesTargets = true });
    // Compares the first line only up to its status field, which covers the names and paths.
    EXPECT_EQ (lines.substr (0, lines.find ("\"status\"")), "{\"source\": \"" + path ("take1.wav") + "\", \"ir\": \"dry\", \"output\": \"" + outcome.records[0].output + "\", \"target\": \"" + outcome.records[0].target + "\", ");
}

namespace
{
/** Asks for the finished results to be written once the given number of sources is convolved. */
class FinishingObserver final : public BatchObserver
{
public:
    explicit FinishingObserver (size_t finishAfterToUse)
        : finishAfter (finishAfterToUse) {}

    // The source is added before the count is compared, so with 2 the request is made during the
    // second call, before the batch goes on. Failed sources count too. There is no lock here, so
    // the calls have to come one at a time.
    void convolved (const std::string& source, bool kept) override
    {
        told.add (juce::File (source).getFileName() + (kept ? "" : " (failed)"));
        if (static_cast<size_t> (told.size()) == finishAfter)
            finish.request_stop();
    }

    const size_t finishAfter;
    std::stop_source finish;
    juce::StringArray told;
};
} // namespace

TEST_F (BatchPlanTest, AskedToWriteWhatIsFinishedABatchOfOneGainPerFileWritesItsConvolvedSourcesAndStops)
{
    // Four more takes, from 4,500 to 6,000 samples long and each with its own seed, so that no two
    // results are alike and a mix-up would show in the bytes.
    for (int i = 3; i <= 6; ++i)
        writeWav (folder.getChildFile ("take" + juce::String (i) + ".wav"), makeNoise (2, 3000 + 500 * i, i), 48000.0, 24);

    // Six jobs through one room. A thread count of 0 stands for every core.
    const auto requestOf = [this] (bool perFileGain, int threads, const juce::File& into) {
        auto request = requestFor ({ path ("hall.wav") });
        for (int i = 3; i <= 6; ++i)
            request.sources.push_back (path ("take" + juce::String (i) + ".wav"));
        request.perFileGain = perFileGain;
        request.threads = threads;
        into.createDirectory();
        request.outputDirectory = into.getFullPathName().toStdString();
        return request;
    };

    // The uninterrupted run whose files the shortened ones are compared with.
    RecordingObserver quiet;
    ASSERT_EQ (BatchPlan::make (requestOf (true, 1, folder.getChildFile ("whole"))).run (quiet).written, 6);

    for (const auto threads : { 1, 0 })
    {
        SCOPED_TRACE (threads == 1 ? "on one thread" : "on every core");
        const auto cut = folder.getChildFile ("cut" + juce::String (threads));
        // New for each round, since a stop request cannot be taken back.
        FinishingObserver observer (2);
        const auto outcome = BatchPlan::make (requestOf (true, threads, cut)).run (observer, {}, observer.finish.get_token());

        // On every core, the sources after the second may be finished by the time it is told of.
        EXPECT_GE (outcome.written, 2);
        // Stopped means that sources were left out. If all six were already done when the request
        // came, the batch counts as complete.
        EXPECT_EQ (outcome.stopped, outcome.written < 6);
        // A source that was reported as convolved is also written, so nothing finished is thrown
        // away.
        EXPECT_EQ (static_cast<int> (observer.told.size()), outcome.written) << observer.told.joinIntoString (", ");
        if (threads == 1)
        {
            EXPECT_EQ (outcome.written, 2) << "no source after the request is begun";
            EXPECT_TRUE (outcome.stopped);
        }
        EXPECT_TRUE (outcome.failures.empty());

        // Each file written has the bytes the whole batch writes: its gain is its own.
        const auto written = listFileNames (cut);
        // The folder was empty before this run, so each file beyond the written outputs would be a
        // leftover.
        EXPECT_EQ (written.size(), outcome.written) << written.joinIntoString (" ") << ": no temporary file stays";
        for (const auto& name : written)
        {
            juce::MemoryBlock mine, whole;
            ASSERT_TRUE (cut.getChildFile (name).loadFileAsData (mine));
            ASSERT_TRUE (folder.getChildFile ("whole").getChildFile (name).loadFileAsData (whole));
            EXPECT_TRUE (mine == whole) << name;
        }
    }

    // One gain for the batch waits for every source: the request changes nothing.
    FinishingObserver observer (2);
    const auto outcome = BatchPlan::make (requestOf (false, 1, folder.getChildFile ("one"))).run (observer, {}, observer.finish.get_token());
    EXPECT_FALSE (outcome.stopped);
    EXPECT_EQ (outcome.written, 6);
    // The observer asks after the second source, yet hears of all six.
    EXPECT_EQ (observer.told.size(), 6);
}
