#include "base/Pieces.h"

namespace tarvox
{
namespace
{
    juce::int64 divideRoundingUp (juce::int64 numerator, juce::int64 denominator)
    {
        return (numerator + denominator - 1) / denominator;
    }
} // namespace

Pieces Pieces::plan (juce::int64 numFrames, juce::int64 unitsPerFrame, int numThreads, juce::int64 minUnits, juce::int64 maxUnits)
{
    const auto units = numFrames * unitsPerFrame;

    if (numThreads <= 1 || units < 2 * minUnits)
        return { numFrames, 1, numFrames };

    auto count = juce::jmax (divideRoundingUp (units, maxUnits), juce::jmin<juce::int64> (numThreads, units / minUnits));

    // A last round that only some threads work on leaves the others idle at the end.
    if (count > numThreads)
        count = divideRoundingUp (count, numThreads) * numThreads;

    const auto framesPerPiece = divideRoundingUp (numFrames, count);
    return { numFrames, static_cast<int> (divideRoundingUp (numFrames, framesPerPiece)), framesPerPiece };
}
} // namespace tarvox
