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
};
} // namespace tarvox
