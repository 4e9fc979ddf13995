#include "read/DecodePieces.h"

#include "read/FiniteSamples.h"

#include <atomic>

namespace tarvox
{
namespace
{
    juce::int64 divideRoundingUp (juce::int64 numerator, juce::int64 denominator)
    {
        return (numerator + denominator - 1) / denominator;
    }
} // namespace

DecodePieces DecodePieces::plan (int numFrames, int numChannels, int numThreads)
{
    const auto samples = static_cast<juce::int64> (numFrames) * numChannels;

    if (numThreads <= 1 || samples < 2 * minSamplesPerPiece)
        return { numFrames, 1, numFrames };

    auto count = juce::jmax (divideRoundingUp (samples, maxSamplesPerPiece), juce::jmin<juce::int64> (numThreads, samples / minSamplesPerPiece));

    // A last round that only some threads work on leaves the others idle at the end.
    if (count > numThreads)
        count = divideRoundingUp (count, numThreads) * numThreads;

    const auto framesPerPiece = static_cast<int> (divideRoundingUp (numFrames, count));
    return { numFrames, static_cast<int> (divideRoundingUp (numFrames, framesPerPiece)), framesPerPiece };
}

DecodeOutcome decodeInPieces (SndfileReader& first, const ReaderOpener& reopen, juce::AudioBuffer<float>& destination, ParallelFor& threads)
{
    const auto pieces = DecodePieces::plan (destination.getNumSamples(), destination.getNumChannels(), threads.getNumThreads());

    // Each piece writes through a view of its own, so no two threads touch one buffer object.
    auto* const* channels = destination.getArrayOfWritePointers();
    std::atomic<bool> undecodable { false }, notFinite { false };

    const auto decode = [&] (int piece) {
        // Once a piece cannot be decoded, that is the outcome whatever the others hold.
        if (undecodable.load())
            return;

        std::unique_ptr<SndfileReader> own;
        auto* reader = &first;
        if (piece > 0)
        {
            own = reopen();
            reader = own.get();
        }

        juce::AudioBuffer<float> view (channels, destination.getNumChannels(), pieces.startOf (piece), pieces.lengthOf (piece));

        if (reader == nullptr || ! reader->readFrames (pieces.startOf (piece), view))
            undecodable.store (true);
        else if (! holdsOnlyFiniteSamples (view))
            notFinite.store (true);
    };

    // A source of one piece does not wake the other threads.
    if (pieces.count == 1)
        decode (0);
    else
        threads.run (pieces.count, [&decode] (int piece, int) { decode (piece); });

    if (undecodable.load())
        return DecodeOutcome::undecodable;
    return notFinite.load() ? DecodeOutcome::notFinite : DecodeOutcome::decoded;
}
} // namespace tarvox
