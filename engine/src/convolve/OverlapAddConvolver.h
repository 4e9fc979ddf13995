#pragma once

#include "base/AlignedFloats.h"
#include "fft/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace tarvox
{
class ParallelFor;
class IrKernelCache;
struct IrKernels;
struct BlockPlan;
class SharedIrKernels;

//==============================================================================
/** Overlap-add FFT convolution with one impulse response, for many sources.

    The source is cut into blocks that each fit one FFT together with the IR's length, so the
    working memory depends on the FFT size only, never on the source's length. The FFT size is
    chosen per source by a cost model; the transforms and the IR's spectra are made once per
    FFT size, on the calling thread, and kept for every later source. When the whole result
    fits one block this is a single FFT of the whole result.

    The blocks of every channel are independent once the IR's spectra exist, so they are
    transformed on several threads at once, in waves: every block of a wave is transformed
    before any output of the wave is written, which happens while the next wave is
    transformed, and the overlaps are added in block order, so the result is the same for
    every thread count.

    One call at a time; the IR buffer must outlive the convolver.
*/
class OverlapAddConvolver final
{
public:
    struct Options
    {
        /** The threads that convolve one source, the caller among them; 0 for one per core.
            Each thread beyond the first adds to the working memory (see BlockPlan::workingBytes).
        */
        int numThreads = 0;
        /** Ends the work between waves of blocks; the result is then incomplete, and the
            caller, who asks the token, drops it.
        */
        std::stop_token stop;
        /** Threads shared with other convolvers, which then take the place of numThreads: a
            convolver called by one of their workers spreads its blocks over whichever of them
            join in. They must outlive the convolver.
        */
        ParallelFor* sharedThreads = nullptr;
        /** The IR's spectra shared by the convolvers of one IR on the same shared threads,
            so that those of each FFT size are made once; ignored by a convolver of any other
            IR buffer than the one they were made for.
        */
        std::shared_ptr<SharedIrKernels> sharedKernels;
    };

    /** Spectra to share between the convolvers of this IR buffer (see Options). */
    static std::shared_ptr<SharedIrKernels> shareKernelsOf (const juce::AudioBuffer<float>& impulseResponse);

    /** Convolves on the calling thread alone. */
    explicit OverlapAddConvolver (const juce::AudioBuffer<float>& impulseResponse);
    OverlapAddConvolver (const juce::AudioBuffer<float>& impulseResponse, Options options);
    ~OverlapAddConvolver();

    const juce::AudioBuffer<float>& getImpulseResponse() const noexcept { return ir; }

    /** The threads it convolves on: fewer than asked for when the system refused some. */
    int getNumThreads() const noexcept;

    /** The cores this process may run on (its affinity, and its control groups' CPU quota), and
        at least one.
    */
    static int defaultNumThreads();

    /** Receives finished output samples, in order for each channel, channel after channel. */
    using Sink = std::function<void (int channel, juce::int64 start, const float* samples, int count)>;

    /** Convolves every output channel of source with the IR: max of the two channel counts, an
        input with fewer channels repeating its last one. The sink's calls come one at a time
        and in order, though not always from the calling thread, while the next blocks are
        transformed. Throws std::bad_alloc when memory runs out, and nothing else. Both inputs
        must hold samples.
    */
    void process (const juce::AudioBuffer<float>& source, const Sink& sink);

    /** Replaces a source by its convolution in the same memory, so that a result costs no more
        than its own samples. storage has the result's shape; its first sourceChannels channels
        and sourceLength samples hold the source. Returns the largest magnitude of the result.
        Throws std::bad_alloc when memory runs out, and nothing else.
    */
    float processInPlace (juce::AudioBuffer<float>& storage, int sourceChannels, int sourceLength);

    /** Fills frames, which has the source's channels, with the source's frames from start on;
        false when they could not be read.
    */
    using SegmentReader = std::function<bool (juce::int64 start, juce::AudioBuffer<float>& frames)>;

    /** Receives a finished range of one output channel, with the thread that made it: one of
        getNumThreads(), or one beyond them that writes on its own.
    */
    using ParallelSink = std::function<void (int channel, juce::int64 start, const float* samples, int count, int thread)>;

    /** Convolves a source that is read a segment of a few blocks at a time, so that neither it
        nor its result is ever held whole: the same samples as process, as the blocks and the
        order their overlaps are added in are the same. The sink may be called from every
        thread at once, for ranges apart. False when reading failed or the convolution was
        stopped; the result is then incomplete. Throws std::bad_alloc when memory runs out.
    */
    bool processInSegments (int sourceChannels, int sourceLength, const SegmentReader& read, const ParallelSink& sink);

    /** Hears, on the calling thread, after each wave of blocks of every call from now on, the
        fraction of the call's blocks that is written; none stops it. The fractions do not
        change a sample.
    */
    using ProgressListener = std::function<void (double fraction)>;
    void setProgressListener (ProgressListener listener) { progressListener = std::move (listener); }

private:
    /** One output channel and the input channel it is made from. */
    struct ChannelJob
    {
        int channel;
        const float* input; ///< at the source's first frame, or the first of its rows read
    };

    /** The rows of a source read a wave at a time: the frames of the blocks of the wave being
        transformed, whose first block is firstRow, and each channel's overlap on its way to
        the channel's next block, in two sets: the one a wave's first blocks add, and the one
        its last blocks leave for the next wave.
    */
    struct Rows
    {
        juce::AudioBuffer<float> input;
        int firstRow = 0;
        SegmentReader read;
        std::vector<AlignedFloats> carries;
        juce::int64 maxBlocksPerWave = 1;

        float* carryOf (juce::int64 wave, size_t job) { return carries[static_cast<size_t> (wave % 2) * carries.size() / 2 + job].data(); }
    };

    using Writer = ParallelSink;

    /** Convolves the channels in the order given. Each range is written after every input
        range of its wave has been read, and never over the input of a later wave; with
        writeInParallel the writer may be called from every thread at once, otherwise its
        calls come one at a time, in order.
    */
    void convolveChannels (const std::vector<ChannelJob>& jobs, int sourceLength, const Writer& writer, bool writeInParallel);

    class Waves;
    class KernelMaking;

    /** Makes the IR's new spectra beside the first wave's forward transforms, then finishes
        the first wave's transforms.
    */
    void transformFirstWaveWithNewSpectra (Waves& waves, IrKernels& spectra, KernelMaking& making);

    /** Convolves every block of the plan, its rows read a wave at a time where rows are
        given; false when stopped or a read failed.
    */
    bool convolveWaves (const BlockPlan& plan, const std::vector<ChannelJob>& jobs, int sourceLength, const Writer& writer, bool writeInParallel, Rows* rows);

    const juce::AudioBuffer<float>& ir;
    std::stop_token stopRequest;
    std::unique_ptr<ParallelFor> ownThreads;
    ParallelFor* threads;
    std::unique_ptr<IrKernelCache> irKernels;
    ProgressListener progressListener;

    JUCE_DECLARE_NON_COPYABLE (OverlapAddConvolver)
};
} // namespace tarvox
