/*
 * Measures, releases and reports a convolved result, whichever way its samples wait to be written.
 * Measuring and releasing branch on the variant in samples, and the level's exponent turns figures
 * of the held samples into those of the result. Loudness has to be measured before release, which
 * leaves PeakOnly behind and then tells the LaneSchedule, so that lanes waiting for memory wake.
 * The report for the written file doesn't touch the samples, so it works after release too.
 */
#include "batch/KeptResult.h"

#include "base/Overloaded.h"
#include "batch/LaneSchedule.h"
#include "shape/Loudness.h"
#include "tarvox/Decibels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace tarvox
{
// Samples held at exponent 1 are twice the result's, about 6.02 dB louder, so -20 measured becomes
// about -26.02. Minus infinity stays minus infinity.
double KeptResult::measureLoudness() const
{
    const auto measure = [this] (const auto& readChannel) { return Loudness::integrated (shape.numChannels, shape.numSamples, shape.sampleRate, readChannel); };
    const auto fromBuffer = [&measure] (const juce::AudioBuffer<float>& buffer) {
        return measure ([&buffer] (int channel, juce::int64 start, int count, float* destination) {
            std::copy_n (buffer.getReadPointer (channel, static_cast<int> (start)), count, destination);
            return true;
        });
    };
    const auto fromSpill = [this, &measure] (const SpillFile& spill) {
        // Channels lie one after another in the spill file: at 48000 samples each, channel 1 from
        // start 100 is read at 48100.
        return measure ([&spill, numSamples = shape.numSamples] (int channel, juce::int64 start, int count, float* destination) {
            return spill.readSamples (destination, count, static_cast<juce::int64> (channel) * numSamples + start);
        });
    };

    const auto held = std::visit (Overloaded {
                                      [&] (const Kept::InPlace& kept) { return fromBuffer (kept.buffer); },
                                      [&] (const Kept::Beside& kept) { return fromBuffer (kept.buffer); },
                                      [&] (const Kept::Spilled& kept) { return fromSpill (*kept.spill); },
                                      [&] (const Kept::Streamed& kept) { return fromSpill (*kept.spill); },
                                      [] (const auto&) { return -std::numeric_limits<double>::infinity(); },
                                  },
                                  samples);

    // The samples are held at a level of their own.
    return held - Decibels::fromGain (std::ldexp (1.0, level.exponent));
}

void KeptResult::release (LaneSchedule& lanes)
{
    struct Counted
    {
        juce::int64 bytes;
        bool readBack;
    };

    // Copied out first, as replacing the samples destroys these figures. A spilled result counts
    // only once its reading back has begun, and a streamed one gives nothing back. A second
    // release finds PeakOnly, so no bytes are returned twice.
    const auto counted = std::visit (Overloaded {
                                         [] (const Kept::InPlace& kept) { return std::optional<Counted> ({ kept.heldBytes, false }); },
                                         [] (const Kept::Beside& kept) { return std::optional<Counted> ({ kept.heldBytes, false }); },
                                         [] (const Kept::Spilled& kept) { return kept.readingBack ? std::optional<Counted> ({ kept.bytes, true }) : std::nullopt; },
                                         [] (const auto&) { return std::optional<Counted>(); },
                                     },
                                     samples);

    // The samples are gone before the budget hears of it.
    samples = Kept::PeakOnly {};

    if (counted.has_value())
        lanes.released (counted->bytes, counted->readBack);
}

// A held gain of 0.5 at exponent 2 is reported as 2.
WrittenFile KeptResult::writtenAs (juce::int64 clippedSamples) const
{
    // The samples are held at a level of their own; the file's figures are those of the result.
    return { shape.outputFile,
             static_cast<float> (level.truePeak()),
             static_cast<float> (std::ldexp (gain.held, level.exponent)),
             shape.numSamples,
             shape.numChannels,
             shape.sampleRate,
             clippedSamples,
             level.loudness,
             gain.peakLimited,
             carriedMetadata };
}
} // namespace tarvox
