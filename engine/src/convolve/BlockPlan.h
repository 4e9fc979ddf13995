#pragma once

#include <juce_core/juce_core.h>

namespace tarvox
{
/** How the overlap-add convolver cuts a source into blocks, and what that costs: the FFT order
    its cost model picks, the blocks of that order, and the working memory. Pure arithmetic.
*/
struct BlockPlan
{
    int order = 0;
    size_t size = 0; ///< points of each FFT
    int blockLength = 0; ///< source samples per block
    int numBlocks = 0; ///< blocks of each channel
    int tailLength = 0; ///< the IR's length less one, which each block leaves to the next
    juce::int64 numTasks = 0; ///< blocks of every channel

    /** The working memory a source read a wave at a time is held to, where a block for each
        thread would take more: the long blocks of a long IR on many threads would otherwise
        take as much as a short source whole.
    */
    static constexpr juce::int64 maxStreamedWorkingBytes = juce::int64 { 384 } << 20;

    /** The plan for numChannels channels of a source of sourceLength with an IR of irLength. */
    static BlockPlan of (int sourceLength, int irLength, size_t numChannels);

    /** The FFT order the cost model picks for a source of this length with an IR of irLength.
        Blocks always hold the IR's tail, unless one block holds the whole result.
    */
    static int chooseFftOrder (juce::int64 sourceLength, int irLength);

    /** The bytes of working memory that convolving one source with this FFT order may need, on
        numThreads threads.
    */
    static juce::int64 workingBytes (int fftOrder, int irChannels, int irLength, int numThreads = 1);

    /** Blocks of a wave: as many as the threads, or more of them while they are small. */
    static juce::int64 blocksPerWave (int numThreads, int order);

    /** How a source read a wave at a time is cut: the rows of blocks (every channel's block
        of a place) a wave reads at most, and the blocks of a wave at most.
    */
    struct Rows
    {
        int perWave = 1;
        juce::int64 blocksPerWave = 1;
    };

    /** The rows of this plan for a source of sourceChannels on numThreads threads: a block for
        each thread, as far as the memory allows.
    */
    Rows rowsOf (int sourceChannels, int numThreads) const;

    /** The bytes of working memory convolving a source read a wave at a time may need: its
        rows, the working arrays and the overlaps.
    */
    juce::int64 streamedBytes (int sourceChannels, int irChannels, int numThreads) const;

private:
    /** The bytes one block of a wave holds: its samples twice over, and its spectrum. */
    juce::int64 blockBytes() const;
};
} // namespace tarvox
