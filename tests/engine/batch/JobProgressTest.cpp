/*
 * Checks how work inside running jobs moves a batch's progress on, first on the counter alone and
 * then through ConvolutionEngine::processBatch. The counter is driven by hand with real sleeps,
 * since its answers depend on the time that has passed. The batch test writes noise files, records
 * the fraction and time of each report, and separates the batch's fixed steps from what comes
 * between them.
 */
#include "TestFiles.h"

#include "batch/JobProgress.h"
#include "tarvox/ConvolutionEngine.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarvox;
using namespace std::chrono_literals;

TEST (JobProgressTest, AJobCountsOnceItHasRunHalfASecondAndAReportIsDueAtMostFourTimesASecond)
{
    JobProgress progress (3);
    EXPECT_FALSE (progress.advanced (0, 0.5)) << "a job not started";
    progress.started (0);
    progress.started (1);
    EXPECT_FALSE (progress.advanced (0, 0.2)) << "a job of less than half a second";
    EXPECT_FALSE (progress.isDue());
    EXPECT_EQ (progress.takeUnreported(), 0.0);

    std::this_thread::sleep_for (600ms);
    EXPECT_TRUE (progress.advanced (0, 0.25));
    EXPECT_TRUE (progress.isDue());
    EXPECT_FALSE (progress.advanced (1, 0.5)) << "a report is due already; the fraction counts";
    // 0.25 of job 0 plus 0.5 of job 1: a plain sum of fractions, not divided by the three jobs.
    EXPECT_DOUBLE_EQ (progress.takeUnreported(), 0.75);
    EXPECT_FALSE (progress.isDue()) << "the report taken";

    // Four reports a second are 250 ms apart, so 300 ms is enough for the next one.
    std::this_thread::sleep_for (300ms);
    EXPECT_TRUE (progress.advanced (1, 0.75));
    progress.reported (0);
    EXPECT_FALSE (progress.advanced (0, 0.9)) << "a job reported as done tells no more";
    // Only job 1's 0.75 is left; with job 0's earlier 0.25 the sum would be 1.0.
    EXPECT_DOUBLE_EQ (progress.takeUnreported(), 0.75) << "the reported job counts no longer";
}

namespace
{
class BatchProgressTest : public TemporaryFolderTest
{
};
} // namespace

TEST_F (BatchProgressTest, ALongSourceMovesTheBatchOnBetweenItsOwnReportsAndShortOnesDoNot)
{
    const auto ir = folder.getChildFile ("ir.wav"), out = folder.getChildFile ("out");
    ASSERT_TRUE (out.createDirectory().wasOk());
    writeWav (ir, makeNoise (1, 30 * 48000, 2), 48000.0, 24);

    struct Case
    {
        int sourceSeconds, numSources;
        bool between;
    };

    // On one thread, sixteen minutes with a long IR take well over half a second anywhere.
    for (const auto& [sourceSeconds, numSources, between] : { Case { 16 * 60, 1, true }, Case { 1, 4, false } })
    {
        SCOPED_TRACE (juce::String (numSources) + " of " + juce::String (sourceSeconds) + " s");
        std::vector<FilePair> pairs;
        for (int i = 0; i < numSources; ++i)
        {
            const auto source = folder.getChildFile ("take" + juce::String (i) + ".wav");
            writeWav (source, makeNoise (1, sourceSeconds * 48000, i + 3), 48000.0, 16);
            pairs.push_back ({ source, out.getChildFile ("conv_take" + juce::String (i) + ".wav") });
        }

        std::vector<std::pair<double, double>> reports; // fraction, time in ms
        BatchOptions options;
        options.threads = 1;
        juce::StringArray errors;
        ASSERT_EQ (ConvolutionEngine::processBatch (
                       pairs,
                       ir,
                       true,
                       errors,
                       [&] (double p) { reports.push_back ({ p, juce::Time::getMillisecondCounterHiRes() }); },
                       options),
                   numSources);

        // One source gives 0, 0.5, 1, 1; four give 0, then eighths from 0.125 up to 1, and 1
        // again.
        std::vector<double> designed { 0.0 }, inBetween;
        for (int i = 1; i <= numSources; ++i)
            designed.push_back (0.5 * i / numSources);
        for (int i = 1; i <= numSources; ++i)
            designed.push_back (0.5 + 0.5 * i / numSources);
        designed.push_back (1.0); // the batch's end, after the last file's own

        std::vector<double> fractions;
        for (const auto& [fraction, time] : reports)
        {
            fractions.push_back (fraction);
            if (std::none_of (designed.begin(), designed.end(), [f = fraction] (double d) { return std::abs (d - f) < 1.0e-9; }))
                inBetween.push_back (fraction);
        }

        EXPECT_TRUE (std::is_sorted (fractions.begin(), fractions.end()));
        if (! between)
        {
            // Exact equality works because eighths have exact doubles; a count that is not a power
            // of two could need a tolerance.
            EXPECT_EQ (fractions, designed) << "a batch of short sources reports as ever";
            continue;
        }

        // Stopping here on too few also ensures that reports[1] exists below.
        ASSERT_GE (inBetween.size(), 2u) << "the long source's work in between";
        for (const auto f : inBetween)
            EXPECT_TRUE (f > 0.0 && f < 0.5) << f;
        // Times only neighbours that both lie strictly between 0 and 0.5. The step to 0.5 is the
        // source's own report and may follow the last one at once, and the wait before the first
        // is checked after the loop.
        for (size_t i = 2; i < reports.size(); ++i)
        {
            if (reports[i].first < 0.5 && reports[i - 1].first > 0.0)
            {
                EXPECT_GE (reports[i].second - reports[i - 1].second, JobProgress::millisecondsBetweenReports - 10.0) << "reports " << i - 1 << " and " << i;
            }
        }
        EXPECT_GE (reports[1].second - reports[0].second, JobProgress::millisecondsBeforeCounting) << "the first after half a second";
    }
}
