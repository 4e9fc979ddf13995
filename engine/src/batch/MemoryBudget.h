#pragma once

#include "read/AudioLoading.h"
#include "tarvox/BatchTypes.h"

namespace tarvox
{
//==============================================================================
/** How a source is to be read and convolved beside the results held so far. */
struct SourcePlan
{
    /** The bytes the batch holds while it reads and convolves the source: the results held so
        far, the work of the other sources in flight, the source (within its result, when that
        is held rather than sent to a spill file), the IR and the convolution's working arrays
        and FFT tables.
    */
    juce::int64 peakBytes = 0;

    /** The bytes that are given back once the source is convolved: all of its own but a held
        result's.
    */
    juce::int64 workBytes = 0;

    juce::int64 resultBytes = 0; ///< the bytes of the result alone
    bool resultHeld = false; ///< the result stays in memory; otherwise it goes to a spill file
    bool streamed = false; ///< the source is read and its result spilled a segment at a time
    bool fits = false; ///< peakBytes are within the physical memory

    /** The buffer to read the source into: the result's shape when the result is held, so that
        it replaces the source in place, otherwise the source's own.
    */
    BufferShape storage;
};

//==============================================================================
/** The bytes of results a batch holds in memory, against its limits. The batch and the
    benchmark's estimate both plan every source through here, so they cannot disagree.
*/
class MemoryBudget final
{
public:
    /** numThreads: the threads that convolve one source, each with working arrays of its own.
        Several sources may be in flight at once, each counted from its start to its finish.
    */
    explicit MemoryBudget (MemoryLimits limitsToUse, int numThreads = 1);

    /** Plans a source of this many channels and frames (at least one) with an IR of this
        shape (at least one channel and one sample). A streamable source (one that can be read
        a wave of blocks at a time, for a plain result) is streamed, so that it holds no more
        than its rows, when the budget cannot hold its result or the result is longer than the
        streamed road's working memory; a shorter one the budget holds is convolved in place.
    */
    SourcePlan plan (int numChannels, juce::int64 numFrames, int irChannels, int irLength, bool streamable = false) const;

    /** True when the plan's result could be held in memory beside its source after all, beyond
        the budget but within the physical memory.
    */
    bool canHoldBeside (const SourcePlan& plan) const;

    /** Counts a planned source as in flight, and its result as held when the plan holds it. */
    void start (const SourcePlan& plan);

    /** Gives back the work of a source started before. */
    void finish (const SourcePlan& plan);

    /** True while a source started before has not finished. */
    bool othersInFlight() const noexcept { return sourcesInFlight > 0; }

    /** Counts a result that the plan sent to a spill file as held in memory after all. */
    void hold (const SourcePlan& plan);

    /** True when a result of this many bytes may be read back from its spill file beside the
        results held and those read back already: always when it is the only one.
    */
    bool canReadBack (juce::int64 bytes) const noexcept;

    /** Counts a spilled result as being read back until its write ends. */
    void startReadBack (juce::int64 bytes) noexcept;
    void finishReadBack (juce::int64 bytes) noexcept;

    /** Counts a result read back (positive) or written and released (negative), held or not. */
    void changeHeld (juce::int64 bytes) noexcept { heldBytes += bytes; }

    /** Half of the physical memory this process may use as the budget, and all of it. */
    static MemoryLimits limitsOfThisMachine();

private:
    MemoryLimits limits;
    int numThreads;
    juce::int64 heldBytes = 0;
    juce::int64 inFlightBytes = 0;
    int sourcesInFlight = 0, readingBack = 0;
};
} // namespace tarvox
