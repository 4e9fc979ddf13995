/*
 * Checks that a result gives the same output bytes however its samples were kept until writing,
 * and that a result without samples fails with a reason. The fixture makes one buffer of noise and
 * wraps it in a KeptResult for each way of keeping. Each is passed to writeResult, replaceTarget
 * has to succeed before the output is read back, and release then lets the samples go.
 */
#include "batch/ResultWriting.h"
#include "TestFiles.h"

#include "base/FailureTexts.h"
#include "base/ParallelFor.h"
#include "batch/LaneSchedule.h"
#include "batch/ResultRecipe.h"

#include <gtest/gtest.h>

#include <functional>

using namespace tarvox;

namespace
{
// The 1 is widened before the shift, as a 32-bit int cannot be shifted by 40.
constexpr juce::int64 plenty = juce::int64 { 1 } << 40;

/** One result, kept each way it can wait, written by the road that way gives. */
class ResultWritingTest : public TemporaryFolderTest
{
protected:
    ResultWritingTest()
        : recipe (options, { 1 }), lanes ({ plenty, plenty }, 1, {}), threads (1)
    {
    }

    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        samples = makeNoise (2, 5000, 7);
    }

    /** The result as the given way keeps it, at a gain that clips some samples. */
    KeptResult resultIn (const juce::String& name, const std::function<KeptSamples (const juce::File&)>& keep) const
    {
        KeptResult result;
        result.shape = { folder.getChildFile (name), 44100.0, 24, 0, 0, samples.getNumChannels(), samples.getNumSamples() };
        result.gain.held = 2.0;
        // Comes after the shape is filled, because keep is handed the output file and may create a
        // spill file beside it.
        result.samples = keep (result.shape.outputFile);
        return result;
    }

    /** A spill file beside the output, holding the samples channel after channel. */
    std::unique_ptr<SpillFile> spillOf (const juce::File& output) const
    {
        auto spill = SpillFile::create (output, bytes());
        for (int c = 0; c < samples.getNumChannels(); ++c)
            spill->append (samples.getReadPointer (c), samples.getNumSamples());
        // EXPECT rather than ASSERT, since a fatal assertion returns no value and cannot be used
        // in a function that has to return one.
        EXPECT_TRUE (spill->finish());
        return spill;
    }

    // Two channels of 5000 floats take 2 × 5000 × 4 = 40,000 bytes; the first cast makes the whole
    // product 64-bit.
    juce::int64 bytes() const { return static_cast<juce::int64> (samples.getNumChannels()) * samples.getNumSamples() * static_cast<juce::int64> (sizeof (float)); }

    // Has to stay ahead of recipe: members are initialised in the order of declaration, and recipe
    // is built from options.
    BatchOptions options;
    ResultRecipe recipe;
    LaneSchedule lanes;
    ParallelFor threads;
    juce::AudioBuffer<float> samples;
};
} // namespace

TEST_F (ResultWritingTest, EveryWayOfKeepingWritesTheSameFile)
{
    const std::vector<std::pair<juce::String, std::function<KeptSamples (const juce::File&)>>> ways {
        { "in_place.wav", [this] (const juce::File&) { return Kept::InPlace { samples, bytes() }; } },
        { "beside.wav", [this] (const juce::File&) { return Kept::Beside { samples, bytes() }; } },
        { "spilled.wav", [this] (const juce::File& output) { return Kept::Spilled { spillOf (output), bytes(), {}, false }; } },
        { "streamed.wav", [this] (const juce::File& output) { return Kept::Streamed { spillOf (output) }; } },
    };

    juce::MemoryBlock first;
    // Below zero until the first way has been written; that one becomes the reference for the
    // other three.
    juce::int64 firstClipped = -1;

    for (const auto& [name, keep] : ways)
    {
        SCOPED_TRACE (name.toStdString());
        auto result = resultIn (name, keep);
        auto write = writeResult (result, recipe, lanes, threads, {});
        ASSERT_TRUE (write.output.reason.isEmpty()) << write.output.reason;
        ASSERT_TRUE (write.output.replaceTarget().isEmpty());
        EXPECT_GT (write.clippedSamples, 0);

        result.release (lanes);
        EXPECT_TRUE (std::holds_alternative<Kept::PeakOnly> (result.samples)) << "the samples are let go";

        juce::MemoryBlock bytesWritten;
        ASSERT_TRUE (result.shape.outputFile.loadFileAsData (bytesWritten));

        if (firstClipped < 0)
        {
            first = bytesWritten;
            firstClipped = write.clippedSamples;
            continue;
        }

        EXPECT_TRUE (bytesWritten == first);
        EXPECT_EQ (write.clippedSamples, firstClipped);
    }

    // Every result and write has gone out of scope with its pass of the loop, and the list is
    // compared whole, so a temporary output left behind would fail here too.
    EXPECT_EQ (listFileNames (folder), juce::StringArray ({ "beside.wav", "in_place.wav", "spilled.wav", "streamed.wav" })) << "no spill file is left";
}

TEST_F (ResultWritingTest, AResultKeptNowhereFailsAndLeavesItsOutputAlone)
{
    auto unwritable = resultIn ("unwritable.wav", [] (const juce::File&) { return Kept::Unwritable { "the reason it had" }; });
    EXPECT_EQ (writeResult (unwritable, recipe, lanes, threads, {}).output.reason, "the reason it had");

    auto measured = resultIn ("measured.wav", [] (const juce::File&) { return Kept::PeakOnly {}; });
    // PeakOnly carries no reason of its own, so the text expected is the general one with the
    // output's full path.
    EXPECT_EQ (writeResult (measured, recipe, lanes, threads, {}).output.reason, FailureTexts::couldNotCreateOutput (measured.shape.outputFile.getFullPathName()));

    EXPECT_TRUE (listFileNames (folder).isEmpty());
}
