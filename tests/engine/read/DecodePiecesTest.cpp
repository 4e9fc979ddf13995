/*
 * Checks how DecodePieces::plan divides a source's frames into pieces for a number of threads.
 * Each case in plans runs through both tests: one walks the pieces in order and adds up their
 * lengths, the other compares the number of pieces with the thread count and the source's size in
 * samples, which is frames times channels.
 */
#include "read/DecodePieces.h"

#include <gtest/gtest.h>

#include <limits>

using namespace tarvox;

namespace
{
struct PlanCase
{
    int numFrames;
    int numChannels;
    int numThreads;
};

constexpr auto minSamples = static_cast<int> (DecodePieces::minSamplesPerPiece);

const PlanCase plans[] {
    { 0, 2, 8 },
    { minSamples, 2, 8 }, // short: one piece
    { 2 * minSamples - 1, 1, 15 },
    { 3 * minSamples + 5, 1, 8 }, // pieces shorter than the longest a piece may be, not one a thread
    { 48000 * 600, 2, 15 }, // ten minutes of stereo at 48 kHz
    { 48000 * 600, 2, 1 },
    { 96000 * 3600, 2, 15 },
    { std::numeric_limits<int>::max(), 1, 7 },
    { 1000003, 6, 3 },
};

class DecodePiecesTest : public ::testing::TestWithParam<PlanCase>
{
};
} // namespace

TEST_P (DecodePiecesTest, CoversEveryFrameOnceInPiecesOfBoundedLength)
{
    const auto& c = GetParam();
    const auto pieces = DecodePieces::plan (c.numFrames, c.numChannels, c.numThreads);

    // Zero frames must still give one piece; the loop below would pass over an empty plan without
    // a failure.
    ASSERT_GE (pieces.count, 1);
    juce::int64 covered = 0;
    for (int piece = 0; piece < pieces.count; ++piece)
    {
        EXPECT_EQ (pieces.startOf (piece), covered) << "piece " << piece;
        EXPECT_TRUE (pieces.lengthOf (piece) > 0 || c.numFrames == 0) << "piece " << piece;
        if (pieces.count > 1)
        {
            // A piece is a whole number of frames, so it may pass the limit by up to one frame.
            EXPECT_LE (static_cast<juce::int64> (pieces.lengthOf (piece) - 1) * c.numChannels, DecodePieces::maxSamplesPerPiece) << "piece " << piece;
        }
        covered += pieces.lengthOf (piece);
    }
    EXPECT_EQ (covered, c.numFrames);
}

TEST_P (DecodePiecesTest, GivesEveryThreadItsShareOfALongSourceAndAShortOneOnePiece)
{
    const auto& c = GetParam();
    const auto pieces = DecodePieces::plan (c.numFrames, c.numChannels, c.numThreads);
    const auto samples = static_cast<juce::int64> (c.numFrames) * c.numChannels;

    // With 3 * minSamples + 5 mono samples on 8 threads neither of the first two branches applies,
    // and the division expects 3 pieces.
    if (c.numThreads == 1 || samples < 2 * DecodePieces::minSamplesPerPiece)
        EXPECT_EQ (pieces.count, 1);
    else if (samples >= c.numThreads * DecodePieces::minSamplesPerPiece)
        EXPECT_EQ (pieces.count % c.numThreads, 0) << pieces.count << " pieces";
    else
        EXPECT_EQ (pieces.count, samples / DecodePieces::minSamplesPerPiece);
}

INSTANTIATE_TEST_SUITE_P (Sources, DecodePiecesTest, ::testing::ValuesIn (plans), [] (const auto& testCase) {
    // gtest needs unique names without punctuation, such as 1000003x6on3.
    return std::to_string (testCase.param.numFrames) + "x" + std::to_string (testCase.param.numChannels) + "on" + std::to_string (testCase.param.numThreads);
});
