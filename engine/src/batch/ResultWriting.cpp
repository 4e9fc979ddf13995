/*
 * Turns each kept result into a prepared output file, taking the road that the way its samples are
 * kept calls for. In-memory results go straight to the recipe's writer, spilled ones are first
 * read back into memory and then join the same road, and streamed ones are pulled from their spill
 * file while the writer runs. Failures come back as a reason inside the returned write. The batch
 * class keeps one slot per result: a job is run first, and after that its write can be taken and
 * its samples let go.
 */
#include "batch/ResultWriting.h"

#include "base/FailureTexts.h"
#include "base/Overloaded.h"
#include "batch/LaneSchedule.h"
#include "batch/ResultRecipe.h"
#include "batch/SpilledSamples.h"

namespace tarvox
{
namespace
{
    // The clipped count stays 0, so a failed write adds nothing to a total of clipped samples.
    ResultWrite failure (const juce::String& reason, int cause = 0)
    {
        ResultWrite failed;
        failed.output.reason = reason;
        failed.output.cause = cause;
        return failed;
    }

    OutputTarget targetOf (const KeptResult& result, const ResultRecipe& recipe)
    {
        // The gain goes along with the target instead of being applied to the samples, so counting
        // clips and writing both work from the same gain.
        return { result.shape.outputFile, result.shape.sampleRate, recipe.outputBits (result.shape.bitDepth), result.gain.held, result.shape.metadata };
    }

    /** Writes a result held whole in memory, counting the samples that clip. */
    ResultWrite writeWhole (juce::AudioBuffer<float>& buffer, const KeptResult& result, const ResultRecipe& recipe, ParallelFor& threads, const std::stop_token& stop)
    {
        try
        {
            const auto output = targetOf (result, recipe);
            ResultWrite write;
            write.clippedSamples = recipe.countClipped (buffer, output);
            write.output = recipe.prepare (BufferSamples (buffer), output, result.shape.position, stop, &threads);
            return write;
        }
        catch (const std::bad_alloc&)
        {
            // On a lane of its own nothing above could take it.
            buffer.setSize (0, 0);
            // The samples are let go first, which leaves memory for building this text.
            return failure (FailureTexts::notEnoughMemoryToWrite (result.shape.outputFile.getFullPathName()));
        }
    }

    /** Reads a spilled result back whole, once the budget lets it, and writes it. */
    ResultWrite writeReadBack (Kept::Spilled& kept, const KeptResult& result, const ResultRecipe& recipe, LaneSchedule& lanes, ParallelFor& threads, const std::stop_token& stop)
    {
        if (! lanes.startReadBack (kept.bytes))
            return {};

        // The bytes count against the budget from the moment startReadBack agrees, so this is set
        // before the read, which may still fail or run out of memory.
        kept.readingBack = true;
        const auto& shape = result.shape;

        try
        {
            if (! kept.spill->readInto (kept.readBack, shape.numChannels, shape.numSamples))
                return failure (FailureTexts::couldNotCreateOutput (shape.outputFile.getFullPathName()));
        }
        catch (const std::bad_alloc&)
        {
            return failure (FailureTexts::notEnoughMemoryToWrite (shape.outputFile.getFullPathName()));
        }

        // From here the samples in memory are the only copy needed; the failures above leave the
        // spill file with the result.
        kept.spill.reset();
        return writeWhole (kept.readBack, result, recipe, threads, stop);
    }

    /** Writes a streamed result from its spill file a range at a time, counting the samples
        that clip on the way.
    */
    ResultWrite writeFromSpill (const SpillFile& spill, const KeptResult& result, const ResultRecipe& recipe, ParallelFor& threads, const std::stop_token& stop)
    {
        const auto& shape = result.shape;
        const auto output = targetOf (result, recipe);
        // The counter refers to output, which therefore has to be declared before samples and
        // outlive it.
        const SpilledSamples samples (spill, shape.numChannels, shape.numSamples, [&recipe, &output] (const float* range, int count) { return recipe.countClipped (range, count, output); });

        try
        {
            ResultWrite write;
            write.output = recipe.prepare (samples, output, shape.position, stop, &threads);
            // Ranges are counted as prepare pulls them, so the total is complete only after it
            // returns.
            write.clippedSamples = samples.getClippedSamples();

            // A range that could not be read shows only here, and the failure is then returned in
            // place of whatever was prepared.
            if (samples.hasFailed())
                return failure (FailureTexts::couldNotCreateOutput (shape.outputFile.getFullPathName()));

            return write;
        }
        catch (const std::bad_alloc&)
        {
            return failure (FailureTexts::notEnoughMemoryToWrite (shape.outputFile.getFullPathName()));
        }
    }
} // namespace

ResultWrite writeResult (KeptResult& result, const ResultRecipe& recipe, LaneSchedule& lanes, ParallelFor& threads, const std::stop_token& stop)
{
    // A result kept only as its peak has no samples to write, so it ends as a failure.
    auto write = std::visit (Overloaded {
                                 [&] (Kept::InPlace& kept) { return writeWhole (kept.buffer, result, recipe, threads, stop); },
                                 [&] (Kept::Beside& kept) { return writeWhole (kept.buffer, result, recipe, threads, stop); },
                                 [&] (Kept::Spilled& kept) { return writeReadBack (kept, result, recipe, lanes, threads, stop); },
                                 [&] (Kept::Streamed& kept) { return writeFromSpill (*kept.spill, result, recipe, threads, stop); },
                                 [&] (Kept::Unwritable& kept) { return failure (kept.reason, kept.cause); },
                                 [&] (Kept::PeakOnly&) { return failure (FailureTexts::couldNotCreateOutput (result.shape.outputFile.getFullPathName())); },
                             },
                             result.samples);

    // Copied before the write is handed over, since its output is moved away later.
    result.carriedMetadata = write.output.metadata;
    return write;
}

// The slots are all made here and the vector never grows, so jobs on different lanes each fill
// their own without a lock. Everything passed in is held by reference and must outlive this
// object.
ResultWrites::ResultWrites (std::vector<KeptResult>& resultsToWrite, const ResultRecipe& recipeToUse, LaneSchedule& schedule, ParallelFor& threadsToUse, const std::stop_token& stopToken)
    : results (resultsToWrite), recipe (recipeToUse), lanes (schedule), threads (threadsToUse), stop (stopToken), writes (resultsToWrite.size())
{
}

void ResultWrites::run (size_t job, int)
{
    writes[job] = writeResult (results[job], recipe, lanes, threads, stop);
}

void ResultWrites::tidy (size_t job)
{
    // Only for a job whose run has returned, as the write reads these samples.
    results[job].release (lanes);
}

ResultWrite ResultWrites::take (size_t job)
{
    // Moves the slot's contents out, so each job is to be taken once.
    return std::move (writes[job]);
}
} // namespace tarvox
