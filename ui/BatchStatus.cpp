/*
 * Turns a batch's progress reports into the button's text, treating fractions below 0.5 as
 * convolving and the rest as writing, each with its own pace.
 */
#include "BatchStatus.h"

#include <cmath>

BatchStatus::BatchStatus (size_t numJobsToUse)
    : numJobs (juce::jmax<size_t> (1, numJobsToUse))
{
}

juce::String BatchStatus::formatDuration (double seconds)
{
    // Rounds up, so 0.2 seconds left still reads "0:01"; negative input becomes "0:00".
    const auto total = static_cast<juce::int64> (std::ceil (juce::jmax (0.0, seconds)));
    const auto hours = total / 3600, minutes = total / 60 % 60, rest = total % 60;
    const auto twoDigits = [] (juce::int64 value) { return juce::String (value).paddedLeft ('0', 2); };

    if (hours > 0)
        return juce::String (hours) + ":" + twoDigits (minutes) + ":" + twoDigits (rest);

    return juce::String (minutes) + ":" + twoDigits (rest);
}

juce::String BatchStatus::describe (double fraction, size_t convolved, double seconds)
{
    const auto inWriting = fraction >= 0.5;
    auto& start = inWriting ? writing : convolving;

    // Only a phase's first report sets its start, and nothing resets it, so one object serves one
    // batch.
    if (! start.has_value())
        start = Start { fraction, seconds };

    // The job at work: the next source to be convolved, or the next file to be written.
    const auto writtenJobs = static_cast<size_t> (std::floor ((fraction - 0.5) * 2.0 * static_cast<double> (numJobs) + 1.0e-9));
    const auto job = juce::jmin (numJobs, (inWriting ? writtenJobs : convolved) + 1);
    auto text = (inWriting ? juce::String ("Writing ") : juce::String()) + juce::String (static_cast<juce::int64> (job)) + " of " + juce::String (static_cast<juce::int64> (numJobs));

    const auto end = inWriting ? 1.0 : 0.5;
    const auto done = fraction - start->fraction, elapsed = seconds - start->seconds;

    // With a start at 0.1 and 10 s, a report of 0.2 at 20 s gives 0.3 * 10 / 0.1, "0:30 left";
    // done above 0 also keeps the division valid.
    if (elapsed >= secondsBeforeEstimate && done > 0.0 && fraction < end)
        text << juce::String::fromUTF8 (" \xc2\xb7 ") << formatDuration ((end - fraction) * elapsed / done) << " left";

    return text;
}
