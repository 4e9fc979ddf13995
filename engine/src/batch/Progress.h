#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tarvox
{
/** The batch's progress as one fraction from 0 to 1: reading and convolving fill the first
    half, writing the second.
*/
class Progress final
{
public:
    explicit Progress (const std::function<void (double)>& callbackToUse)
        : callback (callbackToUse) {}

    void report (double fraction) const
    {
        if (callback)
            callback (juce::jlimit (0.0, 1.0, fraction));
    }

    /** Once the given job of count in the phase (0 for convolving, 1 for writing) is reported. */
    void reportJob (int phase, size_t job, size_t count) const
    {
        report (static_cast<double> (job + 1) / static_cast<double> (juce::jmax<size_t> (1, count)) * 0.5 + 0.5 * phase);
    }

private:
    const std::function<void (double)>& callback;
};
} // namespace tarvox
