/*
 * Feeds a spilled result to its writer range by range, adding up clipped samples on the way.
 */
#include "batch/SpilledSamples.h"

namespace tarvox
{
SpilledSamples::SpilledSamples (const SpillFile& spillToRead, int numChannels, int numSamples, ClipCounter counter)
    : spill (spillToRead), channels (numChannels), samples (numSamples), countClipped (std::move (counter))
{
}

const float* SpilledSamples::read (int channel, juce::int64 start, int count, float* scratch) const
{
    // A failed range adds nothing to the count, and the flag stays set.
    if (! spill.readSamples (scratch, count, static_cast<juce::int64> (channel) * samples + start))
    {
        failed = true;
        return nullptr;
    }

    clipped += countClipped (scratch, count);
    return scratch;
}
} // namespace tarvox
