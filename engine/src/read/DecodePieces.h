#pragma once

#include "base/ParallelFor.h"
#include "base/Pieces.h"
#include "read/SndfileReader.h"

#include <functional>
#include <memory>

namespace tarvox
{
/** Where a source's frames are cut so that several threads can decode it, each piece with a
    reader of its own.
*/
namespace DecodePieces
{
    /** A piece's output: large enough that its reader's open and seek cost little beside it. */
    constexpr juce::int64 maxSamplesPerPiece = 1 << 20;

    /** Below this a piece is not worth a reader of its own. */
    constexpr juce::int64 minSamplesPerPiece = 1 << 16;

    inline Pieces plan (int numFrames, int numChannels, int numThreads)
    {
        return Pieces::plan (numFrames, numChannels, numThreads, minSamplesPerPiece, maxSamplesPerPiece);
    }
} // namespace DecodePieces

/** What decoding a whole source into memory came to. */
enum class DecodeOutcome
{
    decoded,
    undecodable, ///< some frames did not decode
    notFinite ///< all decoded, and some sample is NaN or infinite
};

/** Opens another reader on the same source, from its start; nothing when it cannot. */
using ReaderOpener = std::function<std::unique_ptr<SndfileReader>()>;

/** Decodes destination.getNumSamples() frames from startFrame on into destination and checks
    them, in the pieces its plan for the threads gives: the first piece with first, every other
    with a reader that reopen gives it. The samples and the outcome are those of one reader
    decoding them all, whichever piece fails. A piece's scratch is a few thousand frames,
    whatever its length. Allocation may throw std::bad_alloc when memory runs out.
*/
DecodeOutcome decodeInPieces (SndfileReader& first, const ReaderOpener& reopen, juce::AudioBuffer<float>& destination, ParallelFor& threads, juce::int64 startFrame = 0);
} // namespace tarvox
