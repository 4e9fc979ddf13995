/*
 * Counts the bytes a batch has in memory and works out, for one source at a time, whether its
 * result is held, spilled or streamed and what peak that gives. plan changes nothing; start and
 * finish count the work in and out, while a held result stays counted until changeHeld takes it
 * off. Results being read back count as work in flight. There is no lock here, so threads that
 * share a budget must guard it themselves.
 */
#include "batch/MemoryBudget.h"

#include "base/AddressSpace.h"

#include "base/PhysicalMemory.h"
#include "convolve/BlockPlan.h"

namespace tarvox
{
namespace
{
    juce::int64 bytesOf (int numChannels, juce::int64 numFrames)
    {
        // The cast of sizeof keeps the product signed, so that byte counts can be subtracted and
        // negated.
        return static_cast<juce::int64> (numChannels) * numFrames * static_cast<juce::int64> (sizeof (float));
    }
} // namespace

MemoryBudget::MemoryBudget (MemoryLimits limitsToUse, int numThreadsToUse)
    : limits (limitsToUse), numThreads (numThreadsToUse)
{
}

SourcePlan MemoryBudget::plan (int numChannels, juce::int64 numFrames, int irChannels, int irLength, bool streamable) const
{
    jassert (numChannels > 0 && numFrames > 0 && irChannels > 0 && irLength > 0);

    const auto resultChannels = juce::jmax (numChannels, irChannels);
    const auto resultFrames = numFrames + irLength - 1;

    SourcePlan result;
    result.resultBytes = bytesOf (resultChannels, resultFrames);
    // Only held results count against the budget; work in flight is weighed further down, against
    // the physical limit.
    result.resultHeld = heldBytes + result.resultBytes <= limits.budgetBytes;

    // A result longer than the streamed road's working memory is streamed whatever the budget,
    // so that no source takes more memory for being long.
    if (streamable && (! result.resultHeld || result.resultBytes > BlockPlan::maxStreamedWorkingBytes))
    {
        result.resultHeld = false;
        const auto blocks = BlockPlan::of (static_cast<int> (numFrames), irLength, static_cast<size_t> (resultChannels));
        result.streamed = true;
        result.workBytes = bytesOf (irChannels, irLength) + blocks.streamedBytes (numChannels, irChannels, numThreads);
        result.peakBytes = heldBytes + inFlightBytes + result.workBytes;
        result.fits = result.peakBytes <= limits.physicalBytes;
        return result;
    }

    // A result that is held replaces its source in the same memory.
    const auto samples = result.resultHeld ? result.resultBytes : bytesOf (numChannels, numFrames);
    const auto order = BlockPlan::chooseFftOrder (numFrames, irLength);
    // With a source of 40 MB, a result of 50, an IR of 5 and working arrays of 15, a held result
    // gives 20 of work and a peak of 70; a spilled one gives 60 for both, before what other
    // sources add to the peak.
    result.workBytes = (result.resultHeld ? 0 : samples) + bytesOf (irChannels, irLength) + BlockPlan::workingBytes (order, irChannels, irLength, numThreads);
    result.peakBytes = heldBytes + inFlightBytes + (result.resultHeld ? samples : 0) + result.workBytes;
    result.fits = result.peakBytes <= limits.physicalBytes;

    result.storage = result.resultHeld ? BufferShape { resultChannels, static_cast<int> (resultFrames) }
                                       : BufferShape { numChannels, static_cast<int> (numFrames) };
    return result;
}

bool MemoryBudget::canHoldBeside (const SourcePlan& plan) const
{
    return plan.resultHeld || plan.peakBytes + plan.resultBytes <= limits.physicalBytes;
}

void MemoryBudget::start (const SourcePlan& plan)
{
    inFlightBytes += plan.workBytes;
    ++sourcesInFlight;

    if (plan.resultHeld)
        heldBytes += plan.resultBytes;
}

void MemoryBudget::finish (const SourcePlan& plan)
{
    inFlightBytes -= plan.workBytes;
    --sourcesInFlight;
}

void MemoryBudget::hold (const SourcePlan& plan)
{
    heldBytes += plan.resultBytes;
}

bool MemoryBudget::canReadBack (juce::int64 bytes) const noexcept
{
    // A lone read-back is let through even over the limit, as there may be no other finish left to
    // wait for.
    return readingBack == 0 || heldBytes + inFlightBytes + bytes <= limits.physicalBytes;
}

void MemoryBudget::startReadBack (juce::int64 bytes) noexcept
{
    inFlightBytes += bytes;
    ++readingBack;
}

void MemoryBudget::finishReadBack (juce::int64 bytes) noexcept
{
    inFlightBytes -= bytes;
    --readingBack;
}

MemoryLimits MemoryBudget::limitsOfThisMachine()
{
    // The value is widened before the multiplication: 4096 MB is 2^32 bytes, too many for a 32-bit
    // int.
    const auto machine = static_cast<juce::int64> (juce::SystemStats::getMemorySizeInMegabytes()) * 1024 * 1024;
    auto physical = PhysicalMemory::bytes (machine, juce::File ("/"));

    // Under an address-space limit, what is left of it is all there is.
    if (const auto room = AddressSpace::headroom())
        physical = juce::jmin (physical, juce::jmax<juce::int64> (0, *room));

    return { physical / 2, physical };
}
} // namespace tarvox
