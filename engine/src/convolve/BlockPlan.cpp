#include "convolve/BlockPlan.h"

#include "base/AlignedFloats.h"

#include <algorithm>
#include <limits>

namespace tarvox
{
namespace
{
    /** Smallest and largest FFT orders considered; a result of 2^30 samples fits the largest. */
    constexpr int minOrder = 6;
    constexpr int maxOrder = 30;

    /** Small blocks are handed out several to a thread per wave, so that waking the threads and
        waiting for them stays small beside the work: a wave gives each thread about this many
        samples of blocks.
    */
    constexpr juce::int64 samplesPerThreadAndWave = juce::int64 { 1 } << 17;

    /** FFTW's cost per point and stage rises once a transform no longer fits the caches
        (measured with the framework's FFTW plans; only the ratios matter).
    */
    double cacheFactor (int order)
    {
        if (order <= 17)
            return 1.0;
        if (order <= 20)
            return 1.35;
        if (order == 21)
            return 1.55;
        return 1.9;
    }
} // namespace

BlockPlan BlockPlan::of (int sourceLength, int irLength, size_t numChannels)
{
    BlockPlan plan;
    plan.order = chooseFftOrder (sourceLength, irLength);
    plan.size = size_t { 1 } << plan.order;
    plan.blockLength = static_cast<int> (std::min<juce::int64> (sourceLength, static_cast<juce::int64> (plan.size) - irLength + 1));
    plan.numBlocks = (sourceLength + plan.blockLength - 1) / plan.blockLength;
    plan.tailLength = irLength - 1;
    plan.numTasks = static_cast<juce::int64> (numChannels) * plan.numBlocks;
    jassert (plan.numBlocks == 1 || plan.blockLength >= plan.tailLength);
    return plan;
}

int BlockPlan::chooseFftOrder (juce::int64 sourceLength, int irLength)
{
    const auto resultLength = sourceLength + irLength - 1;
    auto best = maxOrder;
    auto bestCost = std::numeric_limits<double>::max();

    for (int order = minOrder; order <= maxOrder; ++order)
    {
        const auto size = juce::int64 { 1 } << order;
        const auto blockLength = size - irLength + 1;
        const auto oneBlock = size >= resultLength;

        // A block shorter than the IR's tail would spread its tail over several later blocks,
        // and the overlaps could no longer be added independently.
        if (blockLength < 1 || (blockLength < irLength - 1 && ! oneBlock))
            continue;

        const auto blocks = (sourceLength + blockLength - 1) / blockLength;
        const auto perBlock = static_cast<double> (size) * (2.0 * order * cacheFactor (order) + 1.0);
        const auto cost = static_cast<double> (blocks) * perBlock;

        if (cost < bestCost)
        {
            bestCost = cost;
            best = order;
        }

        // Larger transforms only add zeros once the whole result fits one block.
        if (oneBlock)
            break;
    }

    return best;
}

namespace
{
    /** The floats of a block's spectrum. */
    juce::int64 spectrumFloatsOf (juce::int64 size)
    {
#if TARVOX_FFTW_DIRECT
        return static_cast<juce::int64> (AlignedFloats::stride (static_cast<size_t> (size) + 2));
#else
        return 2 * size;
#endif
    }
} // namespace

juce::int64 BlockPlan::blockBytes() const
{
    return (2 * static_cast<juce::int64> (size) + spectrumFloatsOf (static_cast<juce::int64> (size))) * static_cast<juce::int64> (sizeof (float));
}

juce::int64 BlockPlan::workingBytes (int fftOrder, int irChannels, int irLength, int numThreads)
{
    const auto size = juce::int64 { 1 } << fftOrder;
    const auto blocks = blocksPerWave (numThreads, fftOrder);
    // Each block of a wave holds its samples, twice over as one wave is written while the
    // next is transformed, and while it is transformed, its spectrum.
    const auto spectrumFloats = spectrumFloatsOf (size);
#if TARVOX_FFTW_DIRECT
    const auto engineBytes = size * 16; // plans and twiddles, shared by the threads
#else
    const auto engineBytes = size * 16 * numThreads; // one FFT object per thread
#endif
    // The IR's spectra are made beside the first wave, each through samples and a spectrum of
    // its own.
    const auto floats = blocks * (2 * size + spectrumFloats) + (size + 2) * irChannels /* spectra */
                        + (size + spectrumFloats) * std::min<juce::int64> (irChannels, numThreads) /* making them */ + 2 * irLength /* overlaps */;
    return floats * static_cast<juce::int64> (sizeof (float)) + engineBytes;
}

BlockPlan::Rows BlockPlan::rowsOf (int sourceChannels, int numThreads) const
{
    const auto outputChannels = std::max<juce::int64> (1, numTasks / std::max (1, numBlocks));
    const auto rowBytes = static_cast<juce::int64> (sourceChannels) * blockLength * static_cast<juce::int64> (sizeof (float));

    // Waves hold whole rows, so that no row is read twice.
    const auto rowsFor = [&] (juce::int64 wave) { return std::min<juce::int64> (numBlocks, std::max<juce::int64> (1, wave / outputChannels)); };

    auto wave = blocksPerWave (numThreads, order);

    while (wave > outputChannels && wave * blockBytes() + rowsFor (wave) * rowBytes > maxStreamedWorkingBytes)
        --wave;

    const auto rows = rowsFor (wave);
    return { static_cast<int> (rows), rows * outputChannels };
}

juce::int64 BlockPlan::streamedBytes (int sourceChannels, int irChannels, int numThreads) const
{
    const auto rows = rowsOf (sourceChannels, numThreads);
    const auto outputChannels = std::max<juce::int64> (1, numTasks / std::max (1, numBlocks));
    const auto input = static_cast<juce::int64> (sourceChannels) * rows.perWave * blockLength;
    const auto carries = 2 * outputChannels * tailLength;
    const auto blocksLeftOut = blocksPerWave (numThreads, order) - rows.blocksPerWave;
    const auto waves = workingBytes (order, irChannels, tailLength + 1, numThreads) - blocksLeftOut * blockBytes();
    return (input + carries) * static_cast<juce::int64> (sizeof (float)) + waves;
}

juce::int64 BlockPlan::blocksPerWave (int numThreads, int order)
{
    const auto perThread = std::max<juce::int64> (1, samplesPerThreadAndWave >> order);
    return numThreads * perThread;
}
} // namespace tarvox
