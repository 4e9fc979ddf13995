#pragma once

#include <juce_core/juce_core.h>

namespace tarvox
{
/** Where a run of frames is cut so that several threads can each take pieces of it, as both
    reading and writing do: one piece on one thread or for a short run, otherwise at least one
    piece a thread, in whole rounds of the threads, and none of more than maxUnits units but
    for the rounding up to whole frames. A unit is what the caller counts: samples decoded,
    bytes written.
*/
struct Pieces
{
    /** Pieces worth minUnits units at least, where there are enough of them. */
    static Pieces plan (juce::int64 numFrames, juce::int64 unitsPerFrame, int numThreads, juce::int64 minUnits, juce::int64 maxUnits);

    juce::int64 startOf (int piece) const { return piece * framesPerPiece; }
    juce::int64 lengthOf (int piece) const { return juce::jmin (framesPerPiece, numFrames - startOf (piece)); }

    juce::int64 numFrames = 0;
    int count = 1;
    juce::int64 framesPerPiece = 0;
};
} // namespace tarvox
