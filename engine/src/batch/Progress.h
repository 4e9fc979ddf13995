#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvox
{
/** The batch's progress as one fraction from 0 to 1: reading and convolving fill the first
    half, writing the second. A job's own report is its share of its phase done; between them,
    the work of the jobs in flight (see JobProgress) moves the fraction on. No report is below
    one before it.
*/
class Progress final
{
public:
    explicit Progress (const std::function<void (double)>& callbackToUse)
        : callback (callbackToUse) {}

    void report (double fraction) const
    {
        highest = juce::jmax (highest, juce::jlimit (0.0, 1.0, fraction));

        if (callback)
            callback (highest);
    }

    /** Once the given job of count in the phase (0 for convolving, 1 for writing) is reported. */
    void reportJob (int phase, size_t job, size_t count) const
    {
        reportJobs (phase, static_cast<double> (job + 1), count);
    }

    /** Between the jobs' own reports: so much work of the phase done, in jobs. */
    void reportJobs (int phase, double jobsDone, size_t count) const
    {
        report (jobsDone / static_cast<double> (juce::jmax<size_t> (1, count)) * 0.5 + 0.5 * phase);
    }

private:
    const std::function<void (double)>& callback;
    mutable double highest = 0.0;
};
} // namespace tarvox
