/*
 * Pins the line of text that reports a batch's progress: which source or file is at work and, once
 * there is enough to judge by, the time left. One status object is fed a run of reports in order,
 * because its estimate depends on the earlier ones.
 */
#include "BatchStatus.h"

#include <gtest/gtest.h>

TEST (BatchStatusTest, SaysWhichSourceOrFileIsAtWorkAndOnceThePhaseShowsItsPaceHowLongItHasLeft)
{
    // One object serves the whole table, so the rows cannot be reordered. By the row at 103.0
    // seconds, 0.115 of progress has taken 3 seconds since the first report; the 0.375 left up to
    // 0.5, where writing begins, needs about 9.8, shown as 0:10.
    BatchStatus status (32);

    struct Report
    {
        double fraction;
        size_t convolved;
        double seconds;
        const char* text;
    };

    // The clock of the convolving starts at its first report: what came before, the plans and
    // the first reading, does not count.
    for (const auto& [fraction, convolved, seconds, text] : { Report { 0.01, 0, 100.0, "1 of 32" },
                                                              Report { 0.0625, 2, 101.0, "3 of 32" },
                                                              Report { 0.125, 8, 103.0, "9 of 32 \xc2\xb7 0:10 left" },
                                                              Report { 0.49, 31, 105.5, "32 of 32 \xc2\xb7 0:01 left" },
                                                              Report { 0.5, 32, 106.0, "Writing 1 of 32" },
                                                              Report { 0.75, 32, 107.0, "Writing 17 of 32" },
                                                              Report { 0.875, 32, 108.0, "Writing 25 of 32 \xc2\xb7 0:01 left" },
                                                              Report { 1.0, 32, 109.0, "Writing 32 of 32" } })
        EXPECT_EQ (status.describe (fraction, convolved, seconds), juce::String::fromUTF8 (text)) << fraction;
}

TEST (BatchStatusTest, WritesDurationsAsAClockDoes)
{
    // Part seconds round up and carry: 0.2 gives 0:01 and 59.5 gives 1:00. Hours appear only when
    // needed, and a negative duration shows as zero.
    for (const auto& [seconds, text] : { std::pair { 0.0, "0:00" }, { 0.2, "0:01" }, { 59.5, "1:00" }, { 80.0, "1:20" }, { 725.0, "12:05" }, { 3725.0, "1:02:05" }, { -3.0, "0:00" } })
        EXPECT_EQ (BatchStatus::formatDuration (seconds), text) << seconds;
}
