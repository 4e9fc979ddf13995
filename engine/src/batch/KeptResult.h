#pragma once

#include "base/SourceMetadata.h"
#include "batch/GainRule.h"
#include "batch/SpillFile.h"
#include "tarvox/BatchTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <variant>

namespace tarvox
{
class LaneSchedule;

/** Which result it is and what it holds: where it is written, as what, and from which IR. */
struct ResultShape
{
    juce::File outputFile;
    double sampleRate = 0.0; ///< the source's; the IR's rate is never used
    int bitDepth = 16; ///< the source's
    size_t position = 0; ///< in the batch, and from the gains on in the whole batch, which its dither follows
    size_t irIndex = 0;
    int numChannels = 0, numSamples = 0;
    size_t pair = 0; ///< its pair's place in the batch's pairs
    std::shared_ptr<const SourceMetadata> metadata; ///< what of its source's metadata its output is to carry; none for none
};

/** The ways a result's samples wait for the write phase. */
namespace Kept
{
    /** Nowhere: its level is measured and its samples are let go, as a batch that only
        measures does; nothing is written of it.
    */
    struct PeakOnly
    {
    };

    /** In memory, over its source's samples. */
    struct InPlace
    {
        juce::AudioBuffer<float> buffer;
        juce::int64 heldBytes = 0; ///< counted against the budget
    };

    /** In memory, in a buffer of its own beside its source's. */
    struct Beside
    {
        juce::AudioBuffer<float> buffer;
        juce::int64 heldBytes = 0; ///< counted against the budget; 0 where the machine could not count it
    };

    /** In a spill file, read back whole when it is written. */
    struct Spilled
    {
        std::unique_ptr<SpillFile> spill;
        juce::int64 bytes = 0; ///< of the result, counted as read back from its write on
        juce::AudioBuffer<float> readBack;
        bool readingBack = false; ///< counted by the budget until the samples are let go
    };

    /** In a spill file, written from it a range at a time, never read back whole. */
    struct Streamed
    {
        std::unique_ptr<SpillFile> spill;
    };

    /** Nowhere, as it had nowhere to wait: only its level counts, and its write fails. */
    struct Unwritable
    {
        juce::String reason;
        int cause = 0; ///< the system's error number of its spill file's failure, where known
    };
} // namespace Kept

using KeptSamples = std::variant<Kept::PeakOnly, Kept::InPlace, Kept::Beside, Kept::Spilled, Kept::Streamed, Kept::Unwritable>;

/** One convolved result, held from its convolution until its write. */
struct KeptResult
{
    ResultShape shape;
    LevelMeasure level; ///< of its samples as held
    GainRule::Gain gain;
    KeptSamples samples;
    std::vector<std::string> carriedMetadata; ///< what its file carries of its source's metadata, once written

    /** The integrated loudness of the result at its true level, read from wherever it waits;
        minus infinity where it waits nowhere.
    */
    double measureLoudness() const;

    /** Lets its samples go, after which only its level is kept, and gives back to the lanes
        what the budget counted of them.
    */
    void release (LaneSchedule& lanes);

    /** What the file written from it reports: the result's own peak and gain. */
    WrittenFile writtenAs (juce::int64 clippedSamples) const;
};
} // namespace tarvox
