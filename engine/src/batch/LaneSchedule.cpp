/*
 * Shares out memory and jobs among the lanes of a batch, with all shared state behind one mutex. A
 * source waits for its turn in admit, is planned against the budget and then started, made to wait
 * or refused; its turn passes on afterwards. Finished sources and released results raise a counter
 * that wakes those waiting for memory. Jobs are handed out in order by take, and beginPhase has to
 * reset their counters before a phase's lanes start.
 */
#include "batch/LaneSchedule.h"

namespace tarvox
{
LaneSchedule::LaneSchedule (const MemoryLimits& limits, int threadsToPlan, std::stop_token stopToken)
    : budget (limits, threadsToPlan), numThreads (threadsToPlan), stop (std::move (stopToken))
{
}

AdmissionStep decideAdmission (const AdmissionFacts& facts)
{
    using Action = AdmissionStep::Action;
    const auto needsMemory = ! facts.resultHeld && ! facts.hasSpill;

    // Asked before fits, so a result without a spill file goes beside its source even while others
    // are in flight.
    if (needsMemory && facts.canHoldBeside)
        return { Action::start, Keeping::beside };

    if ((needsMemory || ! facts.fits) && facts.othersInFlight)
        return { Action::wait, {} };

    // A result that still needs memory here has no others to wait for, so only its peak is kept.
    if (facts.fits)
        return { Action::start, facts.resultHeld ? Keeping::inPlace : needsMemory ? Keeping::peakOnly
                                                                                  : Keeping::spilled };

    return { Action::refuse, {} };
}

Admission LaneSchedule::admit (size_t index, int numChannels, juce::int64 numFrames, const juce::AudioBuffer<float>& ir, const juce::File& outputFile, bool streamable)
{
    std::unique_lock lock (mutex);
    Admission admission;
    // Stays false unless the source is started, which is how a caller learns of a stop or a
    // refusal.
    admission.plan.fits = false;

    if (! changed.wait (lock, stop, [&] { return nextToPlan == index; }))
        return admission;

    // Outlives each new plan, so a source that waits and is planned again tries for a spill file
    // just once.
    bool spillTried = false;

    for (;;)
    {
        auto plan = budget.plan (numChannels, numFrames, ir.getNumChannels(), ir.getNumSamples(), streamable);

        // For 48000 stereo frames and a mono IR of 4800 samples this is 2 * 52799 * 4 = 422392
        // bytes.
        if (! plan.resultHeld && ! spillTried)
        {
            // A plain result: every channel of the longer of the source and the IR, with its tail.
            const auto resultBytes = static_cast<juce::int64> (juce::jmax (numChannels, ir.getNumChannels())) * (numFrames + ir.getNumSamples() - 1) * static_cast<juce::int64> (sizeof (float));
            // A streamed result is written by every thread at once.
            admission.spill = plan.streamed ? SpillFile::createStriped (outputFile, resultBytes, numThreads, &admission.spillCause) : SpillFile::create (outputFile, resultBytes, &admission.spillCause);
            spillTried = true;
        }

        // Without a spill file a streamed result has nowhere to wait: the source is read whole.
        if (plan.streamed && admission.spill == nullptr)
        {
            streamable = false;
            continue;
        }

        const auto step = decideAdmission ({ plan.fits, plan.resultHeld, admission.spill != nullptr, budget.canHoldBeside (plan), budget.othersInFlight() });

        // When the batch is stopped the wait fails, and the loop is left with nothing started.
        if (step.action == AdmissionStep::Action::wait && waitForAFinish (lock))
            continue;

        if (step.action == AdmissionStep::Action::start)
        {
            admission.plan = plan;
            admission.keeping = plan.streamed ? Keeping::streamed : step.keeping;
            budget.start (plan);
            // The plan counted this result as spilled, so its bytes are added as held here.
            if (step.keeping == Keeping::beside)
                budget.hold (plan);
        }
        break;
    }

    if (! admission.plan.fits)
        admission.spill.reset();

    // Given on after a refusal too, or every later source would wait for this turn forever.
    ++nextToPlan;
    changed.notify_all();
    return admission;
}

void LaneSchedule::pass (size_t index)
{
    std::unique_lock lock (mutex);

    if (changed.wait (lock, stop, [&] { return nextToPlan == index; }))
    {
        ++nextToPlan;
        changed.notify_all();
    }
}

void LaneSchedule::finish (const SourcePlan& plan)
{
    const std::scoped_lock lock (mutex);
    budget.finish (plan);
    ++finishes;
    changed.notify_all();
}

// Test and count share one lock, so two lanes can't both claim the same free memory.
bool LaneSchedule::holdBeside (const SourcePlan& plan)
{
    const std::scoped_lock lock (mutex);

    if (! budget.canHoldBeside (plan))
        return false;

    budget.hold (plan);
    return true;
}

bool LaneSchedule::startReadBack (juce::int64 bytes)
{
    std::unique_lock lock (mutex);

    // Asked again after each finish, as it may have freed too little or another lane may have used
    // it.
    while (! budget.canReadBack (bytes))
        if (! waitForAFinish (lock))
            return false;

    budget.startReadBack (bytes);
    return true;
}

void LaneSchedule::released (juce::int64 bytes, bool readBack)
{
    const std::scoped_lock lock (mutex);

    if (readBack)
        budget.finishReadBack (bytes);
    else
        budget.changeHeld (-bytes);

    ++finishes;
    changed.notify_all();
}

std::optional<size_t> LaneSchedule::take (size_t count, size_t maxAhead, size_t leave)
{
    const std::scoped_lock lock (mutex);

    // With count 10 and leave 3, jobs 7 to 9 are left to others. With maxAhead 4 and 2 jobs
    // reported, job 5 is the last to be given. The subtraction is unsigned, so a job must be taken
    // before it is reported.
    if (nextJob + leave >= count || nextJob - reported >= maxAhead || stop.stop_requested())
        return std::nullopt;

    return nextJob++;
}

bool LaneSchedule::canTake (size_t count, size_t maxAhead, size_t leave)
{
    const std::scoped_lock lock (mutex);
    return nextJob + leave < count && nextJob - reported < maxAhead;
}

void LaneSchedule::markDone (size_t index)
{
    const std::scoped_lock lock (mutex);
    done[index] = true;
    // Counts calls, so each job must be marked once for allDone to hold at the right time.
    ++numDone;
}

bool LaneSchedule::isDone (size_t index)
{
    const std::scoped_lock lock (mutex);
    return done[index];
}

bool LaneSchedule::allDone()
{
    const std::scoped_lock lock (mutex);
    return numDone == done.size();
}

void LaneSchedule::markReported (size_t index)
{
    const std::scoped_lock lock (mutex);
    reported = index + 1;
}

void LaneSchedule::beginPhase (size_t count)
{
    // The planning turn isn't reset: source indices run on over the schedule's whole life.
    const std::scoped_lock lock (mutex);
    done.assign (count, false);
    nextJob = 0;
    numDone = 0;
    reported = 0;
}

bool LaneSchedule::waitForAFinish (std::unique_lock<std::mutex>& lock)
{
    // Read under the lock the caller already holds, so no finish slips in between its failed plan
    // and this wait. Each waiter compares with its own count, so one finish wakes them all, while
    // a mere change of turn doesn't.
    const auto seen = finishes;
    return changed.wait (lock, stop, [&] { return finishes != seen; });
}
} // namespace tarvox
