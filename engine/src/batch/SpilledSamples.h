#pragma once

#include "batch/SpillFile.h"
#include "write/ResultSamples.h"

#include <atomic>
#include <functional>

namespace tarvox
{
/** A result that waits in its spill file, fetched a range at a time as it is written, with the
    samples that clip counted on the way, as each range is fetched once.
*/
class SpilledSamples final : public ResultSamples
{
public:
    /** Counts the samples of a range that clip. */
    using ClipCounter = std::function<juce::int64 (const float* samples, int count)>;

    SpilledSamples (const SpillFile& spillToRead, int numChannels, int numSamples, ClipCounter counter);

    int getNumChannels() const override { return channels; }
    int getNumSamples() const override { return samples; }
    const float* read (int channel, juce::int64 start, int count, float* scratch) const override;

    /** Whether a range could not be fetched. */
    bool hasFailed() const noexcept { return failed; }

    juce::int64 getClippedSamples() const noexcept { return clipped; }

private:
    const SpillFile& spill;
    const int channels, samples;
    const ClipCounter countClipped;
    mutable std::atomic<bool> failed { false };
    mutable std::atomic<juce::int64> clipped { 0 };
};
} // namespace tarvox
