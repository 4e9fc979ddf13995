/*
 * Checks convolution done in blocks, first for accuracy and then for identical output however the
 * work is run. Accuracy is measured against one FFT over the whole result and against the direct
 * sum. Helpers then drive the same convolver in place, through an ordered sink, and from segments
 * read on demand, each returning a full buffer. The result on one thread is the anchor: other
 * thread counts and ways of reading must match it byte for byte. The last tests cover the writing
 * thread, early stops, shared spectra and the default thread count.
 */
#include "convolve/OverlapAddConvolver.h"
#include "ReferenceConvolution.h"
#include "TestFiles.h"
#include "base/CpuQuota.h"
#include "base/ParallelFor.h"
#include "convolve/BlockPlan.h"
#include "convolve/FftConvolution.h"

#include <atomic>
#include <cstring>
#include <sched.h>
#include <thread>

using namespace tarvox;

namespace
{
/** Agreement is measured against the result's peak: float rounding of both FFT methods stays
    far below this, while a misplaced or missing block shows at the level of the signal.
*/
constexpr double relativeTolerance = 2.0e-6;

// Takes the largest absolute sample over all channels, so one scale serves the whole buffer and a
// quiet channel is judged against the loudest.
double peakOf (const juce::AudioBuffer<float>& buffer)
{
    double peak = 0.0;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, static_cast<double> (buffer.getMagnitude (c, 0, buffer.getNumSamples())));
    return peak;
}

/** The largest difference to the reference, relative to the reference's peak. */
double relativeError (const juce::AudioBuffer<float>& result, const juce::AudioBuffer<float>& reference)
{
    // The loops run over the reference's shape, so the result must be at least as large. The
    // reference must also hold a nonzero sample, as its peak is the divisor.
    double worst = 0.0;
    for (int c = 0; c < reference.getNumChannels(); ++c)
        for (int n = 0; n < reference.getNumSamples(); ++n)
            worst = std::max (worst, std::abs (static_cast<double> (result.getSample (c, n)) - reference.getSample (c, n)));
    return worst / peakOf (reference);
}

bool fitsOneBlock (int sourceLength, int irLength)
{
    // One block is enough when the transform holds the full result. For 100 with 5000 samples that
    // is 5099, which order 13 holds with 8192.
    return (juce::int64 { 1 } << BlockPlan::chooseFftOrder (sourceLength, irLength)) >= sourceLength + irLength - 1;
}

struct BlockCase
{
    int sourceChannels, sourceLength, irChannels, irLength;
};
} // namespace

class OverlapAddConvolverTest : public ::testing::TestWithParam<BlockCase>
{
};

TEST_P (OverlapAddConvolverTest, AgreesWithTheWholeResultFftAndTheDefinition)
{
    const auto& p = GetParam();
    // If the whole result fitted one transform, nothing would be split or added at the block
    // borders and the comparison would prove little.
    ASSERT_FALSE (fitsOneBlock (p.sourceLength, p.irLength)) << "the case must cut the source into blocks";

    const auto source = makeNoise (p.sourceChannels, p.sourceLength, 7);
    const auto ir = makeNoise (p.irChannels, p.irLength, 9);
    const auto result = FftConvolution::convolve (source, ir);
    const auto reference = wholeResultFftConvolution (source, ir);

    ASSERT_EQ (result.getNumChannels(), reference.getNumChannels());
    ASSERT_EQ (result.getNumSamples(), reference.getNumSamples());
    EXPECT_LT (relativeError (result, reference), relativeTolerance);

    // The whole-result reference is itself an FFT, so an error common to both transforms could
    // hide there. The direct sum depends on none, and is narrowed to float to be compared in the
    // result's own format.
    juce::AudioBuffer<float> direct (result.getNumChannels(), result.getNumSamples());
    for (int c = 0; c < direct.getNumChannels(); ++c)
    {
        const auto exact = directConvolution (source.getReadPointer (std::min (c, p.sourceChannels - 1)),
                                              p.sourceLength,
                                              ir.getReadPointer (std::min (c, p.irChannels - 1)),
                                              p.irLength);
        for (int n = 0; n < direct.getNumSamples(); ++n)
            direct.setSample (c, n, static_cast<float> (exact[static_cast<size_t> (n)]));
    }
    EXPECT_LT (relativeError (result, direct), relativeTolerance);
}

INSTANTIATE_TEST_SUITE_P (Blocks,
                          OverlapAddConvolverTest,
                          ::testing::Values (BlockCase { 1, 200000, 1, 3 }, // many small blocks
                                             BlockCase { 2, 150001, 1, 64 }, // a short last block
                                             BlockCase { 1, 120000, 2, 1000 }, // more IR than source channels
                                             BlockCase { 3, 90000, 2, 1025 }, // an IR one past a power of two
                                             BlockCase { 1, 200000, 1, 20000 }, // a long IR
                                             BlockCase { 2, 300000, 2, 1 }),
                          [] (const auto& testInfo) {
                              const auto& p = testInfo.param;
                              return std::to_string (p.sourceChannels) + "x" + std::to_string (p.sourceLength) + "_with_"
                                     + std::to_string (p.irChannels) + "x" + std::to_string (p.irLength);
                          });

TEST (OverlapAddConvolverTest, IsTheWholeResultFftWhenTheResultFitsOneBlock)
{
    // The pairs cover a source much shorter than the IR, equal lengths, and an IR several times
    // longer. Equal lengths come close to the limit: 4096 + 4096 - 1 = 8191, one below 8192.
    for (const auto& [sourceLength, irLength] : { std::pair { 100, 5000 }, std::pair { 4096, 4096 }, std::pair { 3000, 20000 } })
    {
        ASSERT_TRUE (fitsOneBlock (sourceLength, irLength));
        const auto source = makeNoise (2, sourceLength, 3);
        const auto ir = makeNoise (2, irLength, 4);
        const auto result = FftConvolution::convolve (source, ir);
        const auto reference = wholeResultFftConvolution (source, ir);

#if TARVOX_FFTW_DIRECT
        // FFTW's own plans round differently from the framework's FFT that the reference uses.
        EXPECT_LT (relativeError (result, reference), relativeTolerance) << sourceLength << " with " << irLength;
#else
        // Here the values must be equal without tolerance, so a single block has to go through the
        // same arithmetic as the reference, including its rounding.
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < reference.getNumSamples(); ++n)
                ASSERT_EQ (result.getSample (c, n), reference.getSample (c, n)) << sourceLength << " with " << irLength << " at " << n;
#endif
    }
}

TEST (OverlapAddConvolverTest, ReusesTheIrKernelsForLaterSourcesWithTheSameResult)
{
    const auto ir = makeNoise (2, 700, 5);
    // Lives across all the sources below, so whatever it keeps from one length is still there when
    // the next arrives.
    OverlapAddConvolver convolver (ir);

    // The length drops to 5000 and returns to 100000, so kernels kept from a source of another
    // length must not leak into the result. Both runs at 100000 use the same noise arguments.
    for (const auto length : { 100000, 5000, 100000, 77777 })
    {
        const auto source = makeNoise (1, length, length);
        const auto shared = FftConvolution::convolve (source, convolver);
        // Given the IR itself, this call cannot draw on the kernels held by convolver, which makes
        // it the independent side of the comparison.
        const auto fresh = FftConvolution::convolve (source, ir);
        ASSERT_EQ (shared.getNumSamples(), fresh.getNumSamples());
        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < fresh.getNumSamples(); ++n)
                ASSERT_EQ (shared.getSample (c, n), fresh.getSample (c, n)) << "length " << length << ", sample " << n;
    }
}

namespace
{
struct ThreadCase
{
    int sourceChannels, sourceLength, irChannels, irLength;
};

// The count of 1 is repeated against a first result also made on one thread, which checks that two
// runs agree. Eight threads exceed the three blocks of the 700-sample shape, so some of them get
// no block.
constexpr int threadCounts[] = { 1, 2, 3, 8 };

OverlapAddConvolver::Options onThreads (int numThreads)
{
    // Sets the first option only; the remaining ones keep their defaults.
    return { numThreads };
}

/** The result in the source's own memory, as the batch makes it. */
juce::AudioBuffer<float> convolveInPlace (const juce::AudioBuffer<float>& source, OverlapAddConvolver& convolver)
{
    const auto& ir = convolver.getImpulseResponse();
    // Sized for the finished result, not for the source: the tail needs IR length - 1 more
    // samples, and an IR with more channels needs more outputs.
    juce::AudioBuffer<float> storage (std::max (source.getNumChannels(), ir.getNumChannels()), source.getNumSamples() + ir.getNumSamples() - 1);
    // A new AudioBuffer of a given size holds undefined samples. Clearing it leaves silence in the
    // tail and in the channels that the source does not fill.
    storage.clear();
    for (int c = 0; c < source.getNumChannels(); ++c)
        storage.copyFrom (c, 0, source, c, 0, source.getNumSamples());

    // The source's own channel count and length are passed along because the storage is larger and
    // cannot tell where the input ends.
    convolver.processInPlace (storage, source.getNumChannels(), source.getNumSamples());
    return storage;
}

juce::AudioBuffer<float> convolveInPlace (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& ir, int numThreads)
{
    OverlapAddConvolver convolver (ir, onThreads (numThreads));
    return convolveInPlace (source, convolver);
}

/** The result as a sink receives it; every range must follow the one before it. */
juce::AudioBuffer<float> convolveToSink (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& ir, int numThreads)
{
    juce::AudioBuffer<float> collected (std::max (source.getNumChannels(), ir.getNumChannels()), source.getNumSamples() + ir.getNumSamples() - 1);
    collected.clear();
    // Where the next range must start: at 0 of the next channel once a channel is complete.
    auto expectedChannel = -1;
    // Starting at the full length sends the first range through the same branch as a change of
    // channel: -1 becomes 0 and the start returns to 0.
    auto expectedStart = static_cast<juce::int64> (collected.getNumSamples());

    OverlapAddConvolver convolver (ir, onThreads (numThreads));
    convolver.process (source, [&] (int channel, juce::int64 start, const float* samples, int count) {
        if (expectedStart == collected.getNumSamples())
        {
            ++expectedChannel;
            expectedStart = 0;
        }

        EXPECT_EQ (channel, expectedChannel);
        EXPECT_EQ (start, expectedStart);
        collected.copyFrom (channel, static_cast<int> (start), samples, count);
        // The end of this range is the only start accepted next, so a gap, an overlap or a swapped
        // pair of ranges fails at the following call.
        expectedStart = start + count;
    });

    // The checks inside the sink cannot notice output that stops early. Ending on the last channel
    // at full length shows that nothing was left out.
    EXPECT_EQ (expectedChannel, collected.getNumChannels() - 1);
    EXPECT_EQ (expectedStart, collected.getNumSamples());
    return collected;
}

/** The result of the source read a segment at a time; every segment must follow the one before
    it, and every output range must be given once.
*/
juce::AudioBuffer<float> convolveInSegments (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& ir, int numThreads, int* numSegments = nullptr)
{
    juce::AudioBuffer<float> collected (std::max (source.getNumChannels(), ir.getNumChannels()), source.getNumSamples() + ir.getNumSamples() - 1);
    collected.clear();
    // One counter for each output sample, laid out channel after channel. Sink calls on different
    // threads touch different elements as long as their ranges do not overlap.
    std::vector<int> given (static_cast<size_t> (collected.getNumChannels() * collected.getNumSamples()), 0);
    juce::int64 nextStart = 0;
    auto segments = 0;

    OverlapAddConvolver convolver (ir, onThreads (numThreads));
    // The convolver decides the segment size through the buffer it hands over; this side only
    // fills it. The plain counters captured here rely on reads coming one at a time.
    const auto read = [&] (juce::int64 start, juce::AudioBuffer<float>& frames) {
        EXPECT_EQ (start, nextStart);
        EXPECT_EQ (frames.getNumChannels(), source.getNumChannels());
        for (int c = 0; c < source.getNumChannels(); ++c)
            frames.copyFrom (c, 0, source, c, static_cast<int> (start), frames.getNumSamples());
        nextStart = start + frames.getNumSamples();
        ++segments;
        // True lets the convolver go on; false would make processInSegments give up.
        return true;
    };
    // Taken once, as taking a write pointer marks the buffer, and the sink runs on every thread.
    std::vector<float*> outputs;
    for (int c = 0; c < collected.getNumChannels(); ++c)
        outputs.push_back (collected.getWritePointer (c));

    // Unlike the sink in convolveToSink, this one accepts ranges in any order, so it checks
    // coverage instead of sequence. The unnamed last argument is the number of the calling thread.
    const auto sink = [&] (int channel, juce::int64 start, const float* samples, int count, int) {
        std::copy_n (samples, count, outputs[static_cast<size_t> (channel)] + start);
        for (int i = 0; i < count; ++i)
            ++given[static_cast<size_t> (channel * collected.getNumSamples() + start + i)];
    };

    EXPECT_TRUE (convolver.processInSegments (source.getNumChannels(), source.getNumSamples(), read, sink));
    EXPECT_EQ (nextStart, source.getNumSamples());
    // Counting the ones catches errors that a sum would miss: one sample skipped and another given
    // twice keep the sum but lower this count by two.
    EXPECT_EQ (std::count (given.begin(), given.end(), 1), static_cast<std::ptrdiff_t> (given.size())) << "some output samples given twice or never";

    if (numSegments != nullptr)
        *numSegments = segments;
    return collected;
}

bool sameBytes (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Shapes come first, since comparing channels of different length would read past the shorter
    // one.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;

    // Comparing memory is stricter than comparing floats: 0.0 and -0.0 differ here, though ==
    // calls them equal.
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * static_cast<size_t> (a.getNumSamples())) != 0)
            return false;

    return true;
}
} // namespace

class OverlapAddConvolverThreadTest : public ::testing::TestWithParam<ThreadCase>
{
protected:
    // GetParam is already valid while the fixture is constructed, so both buffers can be member
    // initialisers and are built anew for each test.
    juce::AudioBuffer<float> source = makeNoise (GetParam().sourceChannels, GetParam().sourceLength, 11);
    juce::AudioBuffer<float> ir = makeNoise (GetParam().irChannels, GetParam().irLength, 13);
};

TEST_P (OverlapAddConvolverThreadTest, GivesTheSameBytesOnEveryThreadCountInPlace)
{
    const auto first = convolveInPlace (source, ir, 1);
    // Only this one result is measured against the reference. The other thread counts inherit its
    // accuracy by having the same bytes.
    EXPECT_LT (relativeError (first, wholeResultFftConvolution (source, ir)), relativeTolerance);

    for (const auto numThreads : threadCounts)
        EXPECT_TRUE (sameBytes (convolveInPlace (source, ir, numThreads), first)) << numThreads << " threads";
}

TEST_P (OverlapAddConvolverThreadTest, GivesTheSameBytesOnEveryThreadCountThroughASink)
{
    // Anchored on the sink's own output on one thread, so a failure here points to threading and
    // not to a difference from the in-place path.
    const auto first = convolveToSink (source, ir, 1);
    EXPECT_LT (relativeError (first, wholeResultFftConvolution (source, ir)), relativeTolerance);

    for (const auto numThreads : threadCounts)
        EXPECT_TRUE (sameBytes (convolveToSink (source, ir, numThreads), first)) << numThreads << " threads";
}

TEST_P (OverlapAddConvolverThreadTest, ReadsEverySourceRangeBeforeOverwritingItInPlace)
{
    // The sink's source stays untouched, so any input read after its overwrite would show.
    for (const auto numThreads : threadCounts)
        EXPECT_TRUE (sameBytes (convolveInPlace (source, ir, numThreads), convolveToSink (source, ir, numThreads))) << numThreads << " threads";
}

INSTANTIATE_TEST_SUITE_P (Shapes,
                          OverlapAddConvolverThreadTest,
                          ::testing::Values (ThreadCase { 1, 100000, 1, 3 }, // many small blocks, several to a wave
                                             ThreadCase { 2, 150001, 1, 64 }, // a short last block
                                             ThreadCase { 1, 120000, 3, 1000 }, // one source channel feeding three outputs
                                             ThreadCase { 3, 90000, 2, 1025 }, // the last IR channel feeding two outputs
                                             ThreadCase { 2, 400000, 2, 20000 }, // large blocks, one to a thread
                                             ThreadCase { 3, 700, 1, 300 }), // one block per channel
                          [] (const auto& testInfo) {
                              const auto& p = testInfo.param;
                              return std::to_string (p.sourceChannels) + "x" + std::to_string (p.sourceLength) + "_with_"
                                     + std::to_string (p.irChannels) + "x" + std::to_string (p.irLength);
                          });

// A fixture of its own lets longer shapes be instantiated for the segment test alone. The tests of
// the parent fixture do not run on them.
class OverlapAddConvolverSegmentTest : public OverlapAddConvolverThreadTest
{
};

TEST_P (OverlapAddConvolverSegmentTest, GivesTheBytesOfTheWholeSourceWhenReadASegmentAtATime)
{
    // Made in place from the complete source, so the comparison covers a different way of reading
    // as well as different thread counts.
    const auto whole = convolveInPlace (source, ir, 1);

    for (const auto numThreads : threadCounts)
    {
        auto numSegments = 0;
        EXPECT_TRUE (sameBytes (convolveInSegments (source, ir, numThreads, &numSegments), whole)) << numThreads << " threads";
        // More threads take larger segments, as many blocks as they convolve at once.
        if (numThreads == 1)
        {
            // With a single segment no overlap would have to be carried from one read to the next,
            // and the comparison would miss that step.
            EXPECT_GT (numSegments, 1);
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Shapes,
                          OverlapAddConvolverSegmentTest,
                          ::testing::Values (ThreadCase { 1, 1000000, 1, 3 }, // many small blocks to a segment
                                             ThreadCase { 2, 1500001, 1, 64 }, // a short last block in a short last segment
                                             ThreadCase { 1, 1200000, 3, 1000 }, // one source channel feeding three outputs
                                             ThreadCase { 3, 900000, 2, 1025 }, // the last IR channel feeding two outputs
                                             ThreadCase { 2, 1000000, 2, 100000 }), // long blocks, a wave to a segment
                          [] (const auto& testInfo) {
                              const auto& p = testInfo.param;
                              return std::to_string (p.sourceChannels) + "x" + std::to_string (p.sourceLength) + "_with_"
                                     + std::to_string (p.irChannels) + "x" + std::to_string (p.irLength);
                          });

TEST (OverlapAddConvolverTest, OnOneThreadASourceReadASegmentAtATimeIsWrittenBesideItsTransforms)
{
    // The writes of a wave overlap the next wave's transforms only on a thread of their own.
    const auto source = makeNoise (2, 600000, 5), ir = makeNoise (1, 4000, 6);
    OverlapAddConvolver convolver (ir, onThreads (1));
    const auto caller = std::this_thread::get_id();
    // Atomic because the sink is expected to run on another thread than the one that reads these
    // totals.
    std::atomic<int> writesOnTheCaller { 0 }, writes { 0 }, otherNumbers { 0 };

    EXPECT_TRUE (convolver.processInSegments (
        2,
        source.getNumSamples(),
        [&] (juce::int64 start, juce::AudioBuffer<float>& frames) {
            for (int c = 0; c < 2; ++c)
                frames.copyFrom (c, 0, source, c, static_cast<int> (start), frames.getNumSamples());
            return true;
        },
        [&] (int, juce::int64, const float*, int, int thread) {
            // Each write is classified twice: by the real thread it runs on, and by the number it
            // is given. That number must equal getNumThreads(), here 1, so storage indexed by it
            // needs a slot at that index too.
            ++writes;
            writesOnTheCaller += std::this_thread::get_id() == caller ? 1 : 0;
            otherNumbers += thread == convolver.getNumThreads() ? 0 : 1;
        }));

    // Two channels could be written with two calls in all. More than two shows that the output
    // came in several pieces, so there were writes that could fall between transforms.
    EXPECT_GT (writes.load(), 2);
    EXPECT_EQ (writesOnTheCaller.load(), 0) << "writes between the transforms, on the convolving thread";
    EXPECT_EQ (otherNumbers.load(), 0) << "the writing thread shares a number with a convolving one";
}

TEST (OverlapAddConvolverTest, GivesUpASourceReadASegmentAtATimeWhenAReadFailsOrTheBatchStops)
{
    const auto source = makeNoise (2, 1000000, 3), ir = makeNoise (2, 3000, 4);
    // The output is of no interest here; only the return value and the number of reads are judged.
    const auto ignore = [] (int, juce::int64, const float*, int, int) {};

    auto reads = 0;
    OverlapAddConvolver failing (ir, onThreads (2));
    // The first read counts 1 and succeeds, the second counts 2 and fails. The frames are left
    // unfilled, as the result is dropped.
    EXPECT_FALSE (failing.processInSegments (
        2,
        source.getNumSamples(),
        [&] (juce::int64, juce::AudioBuffer<float>&) { return ++reads < 2; },
        ignore));
    // Exactly two: one would mean that it gave up before the failure, three that it ignored it.
    EXPECT_EQ (reads, 2) << "reading went on after a segment failed";

    std::stop_source stop;
    reads = 0;
    OverlapAddConvolver stopped (ir, { 2, stop.get_token() });
    EXPECT_FALSE (stopped.processInSegments (
        2,
        source.getNumSamples(),
        [&] (juce::int64, juce::AudioBuffer<float>& frames) {
        // The frames must hold defined samples, since this read reports success and they may still
        // be convolved.
        frames.clear();
        // The stop is requested during a read that itself returns true, so the false result can
        // come only from the token.
        if (++reads == 2)
            stop.request_stop();
        return true; },
        ignore));
    EXPECT_EQ (reads, 2) << "reading went on after the stop";
}

TEST (OverlapAddConvolverTest, ConvolversSharingThreadsAndSpectraGiveTheBytesOfOneAlone)
{
    // Four convolvers of one IR on workers of one set, all at once, so that the spectra are made
    // by one of them while the others wait and help; a fifth of another IR, handed the same
    // spectra, must keep to its own.
    constexpr int numWorkers = 5;
    // Both IRs have the same shape, so spectra matched by channel count and length alone would be
    // wrongly taken for the fifth convolver.
    const auto ir = makeNoise (2, 5000, 21), otherIr = makeNoise (2, 5000, 22);
    ParallelFor threads (numWorkers, ParallelFor::OwnThreads {});
    // Declared before the workers and kept over both rounds, so the second round starts with
    // whatever spectra the first one left.
    const auto shared = OverlapAddConvolver::shareKernelsOf (ir);

    // The results get their full size up front, so each thread assigns its own element and the
    // vector never reallocates under the others.
    std::vector<juce::AudioBuffer<float>> sources, results (numWorkers);
    // Lengths run from 300000 to 304000, so every convolver has a different source and a mixed-up
    // result could not match.
    for (int i = 0; i < numWorkers; ++i)
        sources.push_back (makeNoise (2, 300000 + 1000 * i, 30 + i));

    for (int round = 0; round < 2; ++round)
    {
        std::vector<std::jthread> workers;
        for (int w = 0; w < numWorkers; ++w)
            workers.emplace_back ([&, w] {
                // Held as a local declared before the convolver, so it is destroyed after it and
                // covers all the work this thread does as worker w.
                const ParallelFor::Worker self (threads, w);
                const auto& ownIr = w == numWorkers - 1 ? otherIr : ir;
                // No thread count and no stop token are given; the set of threads and the shared
                // spectra are passed in their place.
                OverlapAddConvolver convolver (ownIr, { 0, {}, &threads, shared });
                results[static_cast<size_t> (w)] = convolveInPlace (sources[static_cast<size_t> (w)], convolver);
            });
        // Destroying a jthread joins it, so all the results are complete before they are read
        // below.
        workers.clear();

        for (int w = 0; w < numWorkers; ++w)
        {
            // A new convolver on one thread, without the shared set or spectra, gives the bytes
            // that sharing must not change.
            const auto alone = convolveInPlace (sources[static_cast<size_t> (w)], w == numWorkers - 1 ? otherIr : ir, 1);
            EXPECT_TRUE (sameBytes (results[static_cast<size_t> (w)], alone)) << "round " << round << ", convolver " << w;
        }
    }
}

TEST (OverlapAddConvolverTest, UsesTheThreadsItIsGivenOnePerCoreOrOnlyTheCallersAsBefore)
{
    const auto ir = makeNoise (1, 10, 1);
    EXPECT_EQ (OverlapAddConvolver (ir, onThreads (3)).getNumThreads(), 3);
    // One per core the process may use: its affinity mask, under its control groups' quota.
    cpu_set_t allowed;
    // Asserted, because the mask is not usable if the call fails. A process id of 0 asks about the
    // calling thread.
    ASSERT_EQ (sched_getaffinity (0, sizeof (allowed), &allowed), 0);
    // The smaller limit counts: 8 allowed processors with a quota of 2 give 2, and without a quota
    // the mask's 8 stands.
    const auto usable = std::min (CPU_COUNT (&allowed), CpuQuota::cores (juce::File ("/")).value_or (CPU_COUNT (&allowed)));
    EXPECT_EQ (OverlapAddConvolver (ir, OverlapAddConvolver::Options {}).getNumThreads(), usable);
    // hardware_concurrency may return 0 when the number is unknown, so at least 1 is assumed.
    EXPECT_LE (usable, static_cast<int> (std::max (1u, std::thread::hardware_concurrency())));
    // Leaving the options out differs from passing default ones: this form stays on the caller's
    // thread, while default options take the usable cores.
    EXPECT_EQ (OverlapAddConvolver (ir).getNumThreads(), 1);
}
