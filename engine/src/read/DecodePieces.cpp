#include "read/DecodePieces.h"

#include "read/FiniteSamples.h"

#include <atomic>

namespace tarvox
{
DecodeOutcome decodeInPieces (SndfileReader& first, const ReaderOpener& reopen, juce::AudioBuffer<float>& destination, ParallelFor& threads, juce::int64 startFrame)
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

        juce::AudioBuffer<float> view (channels, destination.getNumChannels(), static_cast<int> (pieces.startOf (piece)), static_cast<int> (pieces.lengthOf (piece)));

        if (reader == nullptr || ! reader->readFrames (startFrame + pieces.startOf (piece), view))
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
