/*
 * Decides how much memory convolving one source takes and whether its result can stay in memory.
 * plan() weighs a source against the bytes already held without changing anything; hold() then
 * adds a result to them, so later plans see less room. Two limits apply: the budget for held
 * results and the physical memory for the peak.
 */
#include "MemoryBudget.h"

#include "PhysicalMemory.h"

#include "engine/PartitionedConvolver.h"

namespace
{
juce::int64 bytesOf (int numChannels, juce::int64 numFrames)
{
    // Widened before multiplying: 2 channels of 300,000,000 frames are 2,400,000,000 bytes, too
    // many for a 32-bit int.
    return static_cast<juce::int64> (numChannels) * numFrames * static_cast<juce::int64> (sizeof (float));
}
} // namespace

MemoryBudget::MemoryBudget (ConvolutionEngine::MemoryLimits limitsToUse, int numThreadsToUse)
    : limits (limitsToUse), numThreads (numThreadsToUse)
{
}

SourcePlan MemoryBudget::plan (int numChannels, juce::int64 numFrames, int irChannels, int irLength) const
{
    jassert (numChannels > 0 && numFrames > 0 && irChannels > 0 && irLength > 0);

    const auto resultChannels = juce::jmax (numChannels, irChannels);
    // The tail of the IR is included: 1000 frames with an IR of 100 give 1099.
    const auto resultFrames = numFrames + irLength - 1;

    SourcePlan result;
    result.resultBytes = bytesOf (resultChannels, resultFrames);
    result.resultHeld = heldBytes + result.resultBytes <= limits.budgetBytes;

    // A result that is held replaces its source in the same memory.
    const auto samples = result.resultHeld ? result.resultBytes : bytesOf (numChannels, numFrames);
    const auto order = PartitionedConvolver::chooseFftOrder (numFrames, irLength);
    result.peakBytes = heldBytes + samples + bytesOf (irChannels, irLength) + PartitionedConvolver::workingBytes (order, irChannels, irLength, numThreads);
    // Separate from resultHeld: a result within the budget can still fail here once the IR and the
    // working memory are added.
    result.fits = result.peakBytes <= limits.physicalBytes;

    result.storage = result.resultHeld ? BufferShape { resultChannels, static_cast<int> (resultFrames) }
                                       : BufferShape { numChannels, static_cast<int> (numFrames) };
    return result;
}

bool MemoryBudget::canHoldBeside (const SourcePlan& plan) const
{
    // The peak of a held result already contains it; otherwise the peak counts only the source,
    // and the result comes on top.
    return plan.resultHeld || plan.peakBytes + plan.resultBytes <= limits.physicalBytes;
}

void MemoryBudget::hold (const SourcePlan& plan)
{
    heldBytes += plan.resultBytes;
}

ConvolutionEngine::MemoryLimits MemoryBudget::limitsOfThisMachine()
{
    const auto machine = static_cast<juce::int64> (juce::SystemStats::getMemorySizeInMegabytes()) * 1024 * 1024;
    const auto physical = PhysicalMemory::bytes (machine, juce::File ("/"));
    return { physical / 2, physical };
}
