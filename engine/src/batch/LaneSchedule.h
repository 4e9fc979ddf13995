#pragma once

#include "batch/MemoryBudget.h"
#include "batch/SpillFile.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <vector>

namespace tarvox
{
/** How a result waits for the write phase. */
enum class Keeping
{
    inPlace, ///< in memory, where the source was read
    spilled, ///< in a spill file
    beside, ///< in memory beside its source, as its spill file could not be created
    peakOnly, ///< nowhere: only its peak counts, and it fails in the write phase
    streamed ///< in a spill file, a segment at a time, its source never held whole
};

/** A source admitted to be read and convolved, and how its result is kept. */
struct Admission
{
    SourcePlan plan;
    Keeping keeping = Keeping::inPlace;
    std::unique_ptr<SpillFile> spill;
    int spillCause = 0; ///< the system's error number where a spill file was tried and could not be made
};

/** What admitting a planned source depends on: its plan, whether its spill file could be
    made, and what the batch holds beside it.
*/
struct AdmissionFacts
{
    bool fits = false; ///< the plan fits beside the results held and the work in flight
    bool resultHeld = false; ///< the plan holds the result in memory
    bool hasSpill = false; ///< a spill file was made for a result not held
    bool canHoldBeside = false; ///< the machine could hold the result beside its source
    bool othersInFlight = false; ///< other sources are being read or convolved
};

/** What to do with a planned source: start it, kept as keeping; wait for another source to
    finish and plan again; or refuse it, as it would never fit.
*/
struct AdmissionStep
{
    enum class Action
    {
        start,
        wait,
        refuse
    };

    Action action = Action::refuse;
    Keeping keeping = Keeping::inPlace; ///< for start
};

/** The decision of LaneSchedule::admit, from the facts alone. A result that has no spill file
    stays in memory beside its source where the machine allows; otherwise only its peak is kept,
    which still counts for a shared gain. A source that does not fit, or needs memory, waits
    while others are in flight.
*/
AdmissionStep decideAdmission (const AdmissionFacts& facts);

/** What the lanes of a batch share, behind one lock; the work itself runs outside it.

    Sources are planned strictly in their order, each beside the results held before it and
    the work of the sources still in flight, so the plans are those of one source after the
    other: a source that does not fit beside the others waits for them rather than failing,
    and fails only when it would not fit alone.
*/
class LaneSchedule final
{
public:
    LaneSchedule (const MemoryLimits& limits, int threadsToPlan, std::stop_token stopToken);

    /** Waits for the source's turn and for the memory it needs, then plans and starts it,
        streamed where it is streamable and its result long (see MemoryBudget::plan). The plan
        does not fit when it never would, or when the batch was stopped meanwhile.
    */
    Admission admit (size_t index, int numChannels, juce::int64 numFrames, const juce::AudioBuffer<float>& ir, const juce::File& outputFile, bool streamable = false);

    /** Gives the turn on for a source that failed before it was planned. */
    void pass (size_t index);

    /** Gives back the work of a source admitted before. */
    void finish (const SourcePlan& plan);

    /** Holds a result whose spill file failed on the way in memory, if the machine allows. */
    bool holdBeside (const SourcePlan& plan);

    /** Waits until a spilled result of this many bytes may be read back, and counts it. */
    bool startReadBack (juce::int64 bytes);

    /** A result's write has ended and its samples are gone. */
    void released (juce::int64 bytes, bool readBack);

    /** Takes the next job of a phase of count jobs, unless it would run more than maxAhead
        jobs ahead of the first one not yet reported, no more than leave jobs are left, or the
        batch is stopped.
    */
    std::optional<size_t> take (size_t count, size_t maxAhead, size_t leave = 0);

    /** Whether take would give a job now. */
    bool canTake (size_t count, size_t maxAhead, size_t leave = 0);

    /** Marks job index as done, for the batch's thread to report. */
    void markDone (size_t index);

    bool isDone (size_t index);

    /** Every job of the phase is done. */
    bool allDone();

    /** Job index is reported: lanes may run further ahead. */
    void markReported (size_t index);

    /** Starts a phase of count jobs. */
    void beginPhase (size_t count);

private:
    /** Waits for a source or a write to finish; false when the batch is stopped. */
    bool waitForAFinish (std::unique_lock<std::mutex>& lock);

    std::mutex mutex;
    std::condition_variable_any changed;
    MemoryBudget budget;
    const int numThreads;
    std::stop_token stop;
    size_t nextToPlan = 0, nextJob = 0, reported = 0, numDone = 0;
    juce::uint64 finishes = 0;
    std::vector<bool> done;
};
} // namespace tarvox
