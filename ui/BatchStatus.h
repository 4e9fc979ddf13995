#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** What the Convolve button says of a running batch once it has made progress. While its sources
    are convolved it names the one at work ("3 of 32"), while its files are written the one being
    written ("Writing 3 of 32"), and once the pace of the phase is known, how long the phase has
    left ("3 of 32 · 1:20 left"). The pace is that of the phase since its first report, so the
    time the first source waits for its plans and its reading does not count.
*/
class BatchStatus final
{
public:
    explicit BatchStatus (size_t numJobs);

    /** The text for a report of the batch that has made progress: the fraction done (above 0),
        the sources convolved (or failed) so far and the time of the report in seconds, on any
        clock that only goes on.
    */
    juce::String describe (double fraction, size_t convolved, double seconds);

    /** "0:42", "12:05" or "1:02:05". */
    static juce::String formatDuration (double seconds);

    /** The time a phase takes to show its pace. */
    static constexpr double secondsBeforeEstimate = 2.0;

private:
    struct Start
    {
        double fraction, seconds;
    };

    const size_t numJobs;
    std::optional<Start> convolving, writing;
};
