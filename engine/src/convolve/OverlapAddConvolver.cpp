#include "convolve/OverlapAddConvolver.h"

#include "base/AlignedFloats.h"
#include "base/CpuQuota.h"
#include "base/ParallelFor.h"
#include "convolve/BlockPlan.h"
#include "convolve/IrKernels.h"

#include <algorithm>
#include <future>
#include <system_error>
#include <thread>

#if JUCE_LINUX
    #include <sched.h>
#endif

namespace tarvox
{
namespace
{
    /** signal *= kernel over the non-negative-frequency bins, interleaved complex. */
    void multiplySpectra (float* signal, const float* kernel, size_t numBins) noexcept
    {
        for (size_t j = 0; j < numBins; ++j)
        {
            const auto ar = signal[2 * j], ai = signal[2 * j + 1];
            const auto br = kernel[2 * j], bi = kernel[2 * j + 1];
            signal[2 * j] = br * ar - bi * ai;
            signal[2 * j + 1] = br * ai + bi * ar;
        }
    }
} // namespace

/** Gives up the spectra a convolution must make unless they were made, whatever ends it
    first, so that neither this convolver nor another waits for them.
*/
class OverlapAddConvolver::KernelMaking
{
public:
    KernelMaking (IrKernelCache& cacheToUse, IrKernels* spectraToMake)
        : cache (cacheToUse), spectra (spectraToMake) {}
    ~KernelMaking()
    {
        if (spectra != nullptr)
            cache.abandon (*spectra);
    }

    void made()
    {
        cache.finish (*spectra);
        spectra = nullptr;
    }

private:
    IrKernelCache& cache;
    IrKernels* spectra;

    JUCE_DECLARE_NON_COPYABLE (KernelMaking)
};

//==============================================================================
/** The blocks of one convolution in flight, a wave at a time, in two sets of arrays that take
    turns: a wave's results are written while the next wave is transformed into the other set.
    The overlap a wave's last block leaves waits for the next wave's writing in one of two
    carries, taking turns too.

    A wave holds as many blocks as the threads that are free to take them when it starts, so a
    convolver among many busy ones keeps its memory small, and one left alone grows its waves
    to every thread, up to a limit of its memory. Which blocks share a wave changes no sample.

    A source read a wave at a time has its blocks side by side, every channel's first block,
    then every channel's second, so that a wave needs only a few rows of the source; the rows
    are read before the wave's blocks are transformed, and each channel's overlap waits for
    the channel's next block in a carry of its own, one of two taking turns.
*/
class OverlapAddConvolver::Waves
{
public:
    Waves (const BlockPlan& blockPlan, const std::vector<ChannelJob>& channelJobs, int length, IrKernels& irKernels, const juce::AudioBuffer<float>& impulseResponse, ParallelFor& threadsToUse, const Writer& writerToUse, Rows* rowsToRead)
        : plan (blockPlan)
        , rows (rowsToRead)
        , jobs (channelJobs)
        , sourceLength (length)
        , spectra (irKernels)
        , ir (impulseResponse)
        , threads (threadsToUse)
        , writer (writerToUse)
        , spectrumFloats (AlignedFloats::stride (irKernels.transforms.front()->getSpectrumFloats()))
        , numJobs (static_cast<int> (channelJobs.size()))
        , numTasks (blockPlan.numTasks)
        , maxWaveLength (std::min ({ numTasks, BlockPlan::blocksPerWave (threadsToUse.getNumThreads(), blockPlan.order), rowsToRead != nullptr ? rowsToRead->maxBlocksPerWave : numTasks }))
        , carries { AlignedFloats (carryLength()), AlignedFloats (carryLength()) }
    {
        start (0, 0);
    }

    /** Starts a wave at firstTask and makes room for its blocks. */
    void start (juce::int64 wave, juce::int64 firstTask)
    {
        const auto free = 1 + threads.getNumIdle();
        auto tasks = std::min ({ numTasks - firstTask, BlockPlan::blocksPerWave (free, plan.order), maxWaveLength });

        // Rows are read whole, once each.
        if (rows != nullptr)
            tasks = std::min (numTasks - firstTask, std::max<juce::int64> (numJobs, tasks / numJobs * numJobs));

        waves[wave % 2] = { firstTask, static_cast<int> (tasks) };

        const auto length = static_cast<size_t> (tasksIn (wave));
        if (auto& arrays = results[wave % 2]; arrays.size() < length * plan.size)
            arrays = AlignedFloats (length * plan.size);
        if (scratch.size() < length * spectrumFloats)
            scratch = AlignedFloats (length * spectrumFloats);
    }

    int tasksIn (juce::int64 wave) const { return waves[wave % 2].numTasks; }

    /** Reads the rows of the wave's blocks, where the source is read a wave at a time; false
        when they could not be read.
    */
    bool readRowsOf (juce::int64 wave)
    {
        if (rows == nullptr)
            return true;

        const auto first = blockOf (wave, 0), last = blockOf (wave, tasksIn (wave) - 1);
        const auto start = startOf (first);
        const auto count = std::min<juce::int64> (static_cast<juce::int64> (last - first + 1) * plan.blockLength, sourceLength - start);
        juce::AudioBuffer<float> frames (rows->input.getArrayOfWritePointers(), rows->input.getNumChannels(), static_cast<int> (count));
        rows->firstRow = first;
        return rows->read (start, frames);
    }

    /** The first task after the wave. */
    juce::int64 endOf (juce::int64 wave) const { return taskOf (wave, tasksIn (wave)); }

    /** A block's spectrum: the first half of its transform, apart while the IR's spectra are
        still being made beside the first blocks' own.
    */
    void forward (juce::int64 wave, int index, int thread)
    {
        const auto block = blockOf (wave, index);
        const auto count = static_cast<int> (std::min<juce::int64> (plan.blockLength, sourceLength - startOf (block)));
        const auto row = static_cast<size_t> (block - (rows != nullptr ? rows->firstRow : 0));
        auto* result = resultOf (wave, index);

        // Zeros after the block up to the FFT size keep the circular convolution linear.
        std::fill (std::copy_n (jobOf (wave, index).input + row * static_cast<size_t> (plan.blockLength), count, result), result + plan.size, 0.0f);
        spectra.transforms[static_cast<size_t> (thread)]->forward (result, binsOf (index));
    }

    /** The block's spectrum times the IR's, back to samples. */
    void backward (juce::int64 wave, int index, int thread)
    {
        const auto& kernel = spectra.bins->channels[static_cast<size_t> (juce::jmin (jobOf (wave, index).channel, ir.getNumChannels() - 1))];
        multiplySpectra (binsOf (index), kernel.data(), plan.size / 2 + 1);
        spectra.transforms[static_cast<size_t> (thread)]->inverse (binsOf (index), resultOf (wave, index));
    }

    void transform (juce::int64 wave, int index, int thread)
    {
        forward (wave, index, thread);
        backward (wave, index, thread);
    }

    /** Adds the tail of the block before and writes the block's finished samples. */
    void write (juce::int64 wave, int index, int thread)
    {
        const auto block = blockOf (wave, index);
        const auto start = startOf (block);
        const auto count = static_cast<int> (std::min<juce::int64> (plan.blockLength, sourceLength - start));
        const bool last = block == plan.numBlocks - 1;
        const auto job = static_cast<size_t> (jobIndexOf (wave, index));
        auto* result = resultOf (wave, index);

        // The IR's tail left by the block before, which blocks longer than the tail leave
        // untouched while they add their own.
        if (block > 0)
        {
            const auto* before = rows != nullptr ? (index >= numJobs ? resultOf (wave, index - numJobs) + plan.blockLength : rows->carryOf (wave, job))
                                 : index > 0     ? resultOf (wave, index - 1) + plan.blockLength
                                                 : carries[wave % 2].data();
            juce::FloatVectorOperations::add (result, before, plan.tailLength);
        }

        if (! last && rows != nullptr && index + numJobs >= tasksIn (wave))
            std::copy_n (result + plan.blockLength, plan.tailLength, rows->carryOf (wave + 1, job));
        else if (! last && rows == nullptr && index == tasksIn (wave) - 1)
            std::copy_n (result + plan.blockLength, plan.tailLength, carries[(wave + 1) % 2].data());

        writer (jobs[job].channel, start, result, last ? count + plan.tailLength : count, thread);
    }

    /** Writes numWrites of the blocks of one wave, all of them as one task unless they may be
        written in parallel, beside the first numTransforms transforms of another.
    */
    void writeBesideTransforms (juce::int64 writing, int numWrites, bool writeInParallel, juce::int64 transforming, int numTransforms)
    {
        threads.run (numWrites + numTransforms, [&] (int index, int thread) {
            if (index >= numWrites)
                transform (transforming, index - numWrites, thread);
            else if (writeInParallel)
                write (writing, index, thread);
            else
                writeAll (writing, thread);
        });
    }

    /** Writes every block of the wave, one after the other. */
    void writeAll (juce::int64 wave, int thread)
    {
        for (int each = 0; each < tasksIn (wave); ++each)
            write (wave, each, thread);
    }

    /** Starts writing the wave on a thread of its own. Where the system refuses one, writes it
        here before the transforms beside it, which gives the same samples, as neither touches
        what the other uses; the future is then empty.
    */
    std::future<void> writeBehind (juce::int64 wave, int thread)
    {
        try
        {
            return std::async (std::launch::async, [this, wave, thread] { writeAll (wave, thread); });
        }
        catch (const std::system_error&)
        {
            writeAll (wave, thread);
            return {};
        }
    }

private:
    struct Wave
    {
        juce::int64 firstTask = 0;
        int numTasks = 0;
    };

    size_t carryLength() const { return plan.numBlocks > 1 ? static_cast<size_t> (plan.tailLength) : 0; }
    juce::int64 taskOf (juce::int64 wave, int index) const { return waves[wave % 2].firstTask + index; }

    /** Channel after channel, or side by side where the source is read a wave at a time. */
    int blockOf (juce::int64 wave, int index) const { return static_cast<int> (rows != nullptr ? taskOf (wave, index) / numJobs : taskOf (wave, index) % plan.numBlocks); }
    int jobIndexOf (juce::int64 wave, int index) const { return static_cast<int> (rows != nullptr ? taskOf (wave, index) % numJobs : taskOf (wave, index) / plan.numBlocks); }
    const ChannelJob& jobOf (juce::int64 wave, int index) const { return jobs[static_cast<size_t> (jobIndexOf (wave, index))]; }

    /** The first source frame of a block. */
    juce::int64 startOf (int block) const { return static_cast<juce::int64> (block) * plan.blockLength; }
    float* resultOf (juce::int64 wave, int index) { return results[wave % 2].data() + static_cast<size_t> (index) * plan.size; }
    float* binsOf (int index) { return scratch.data() + static_cast<size_t> (index) * spectrumFloats; }

    const BlockPlan& plan;
    Rows* const rows;
    const std::vector<ChannelJob>& jobs;
    const int sourceLength;
    IrKernels& spectra;
    const juce::AudioBuffer<float>& ir;
    ParallelFor& threads;
    const Writer& writer;
    const size_t spectrumFloats;
    const int numJobs;
    const juce::int64 numTasks, maxWaveLength;
    Wave waves[2];
    AlignedFloats results[2], scratch;
    AlignedFloats carries[2];
};

std::shared_ptr<SharedIrKernels> OverlapAddConvolver::shareKernelsOf (const juce::AudioBuffer<float>& impulseResponse)
{
    return std::make_shared<SharedIrKernels> (impulseResponse);
}

OverlapAddConvolver::OverlapAddConvolver (const juce::AudioBuffer<float>& impulseResponse)
    : OverlapAddConvolver (impulseResponse, Options { 1 })
{
}

OverlapAddConvolver::OverlapAddConvolver (const juce::AudioBuffer<float>& impulseResponse, Options options)
    : ir (impulseResponse)
    , stopRequest (std::move (options.stop))
    , ownThreads (options.sharedThreads != nullptr ? nullptr : std::make_unique<ParallelFor> (options.numThreads > 0 ? options.numThreads : defaultNumThreads()))
    , threads (options.sharedThreads != nullptr ? options.sharedThreads : ownThreads.get())
    , irKernels (std::make_unique<IrKernelCache> (impulseResponse, stopRequest, *threads, options.sharedThreads != nullptr ? options.sharedKernels : nullptr))
{
}

OverlapAddConvolver::~OverlapAddConvolver() = default;

int OverlapAddConvolver::getNumThreads() const noexcept
{
    return threads->getNumThreads();
}

int OverlapAddConvolver::defaultNumThreads()
{
    auto cores = static_cast<int> (std::max (1u, std::thread::hardware_concurrency()));

#if JUCE_LINUX
    // A process held to some cores (taskset) or to some processor time (a container's CPU
    // limit) gains nothing from threads beyond them.
    cpu_set_t allowed;
    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0)
        cores = std::max (1, CPU_COUNT (&allowed));

    if (const auto quota = CpuQuota::cores (juce::File ("/")))
        cores = std::min (cores, *quota);
#endif

    return cores;
}

void OverlapAddConvolver::process (const juce::AudioBuffer<float>& source, const Sink& sink)
{
    const auto numChannels = juce::jmax (source.getNumChannels(), ir.getNumChannels());
    std::vector<ChannelJob> jobs;

    for (int c = 0; c < numChannels; ++c)
        jobs.push_back ({ c, source.getReadPointer (juce::jmin (c, source.getNumChannels() - 1)) });

    convolveChannels (
        jobs,
        source.getNumSamples(),
        [&sink] (int channel, juce::int64 start, const float* samples, int count, int) { sink (channel, start, samples, count); },
        false);
}

float OverlapAddConvolver::processInPlace (juce::AudioBuffer<float>& storage, int sourceChannels, int sourceLength)
{
    // The last source channel may feed several outputs; going backwards, it is overwritten
    // only by the last of them.
    std::vector<ChannelJob> jobs;

    for (int c = storage.getNumChannels(); --c >= 0;)
        jobs.push_back ({ c, storage.getReadPointer (juce::jmin (c, sourceChannels - 1)) });

    // Taken here once, because taking a write pointer also marks the buffer as not clear,
    // which the threads must not do all at once.
    std::vector<float*> outputs;

    for (int c = 0; c < storage.getNumChannels(); ++c)
        outputs.push_back (storage.getWritePointer (c));

    std::vector<float> peaks (static_cast<size_t> (getNumThreads()), 0.0f);
    const auto write = [&outputs, &peaks] (int channel, juce::int64 start, const float* samples, int count, int thread) {
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples, count);
        auto& peak = peaks[static_cast<size_t> (thread)];
        peak = juce::jmax (peak, range.getEnd(), -range.getStart());
        juce::FloatVectorOperations::copy (outputs[static_cast<size_t> (channel)] + start, samples, count);
    };

    convolveChannels (jobs, sourceLength, write, true);
    return *std::max_element (peaks.begin(), peaks.end());
}

void OverlapAddConvolver::convolveChannels (const std::vector<ChannelJob>& jobs, int sourceLength, const Writer& writer, bool writeInParallel)
{
    const auto plan = BlockPlan::of (sourceLength, ir.getNumSamples(), jobs.size());
    convolveWaves (plan, jobs, sourceLength, writer, writeInParallel, nullptr);
}

bool OverlapAddConvolver::processInSegments (int sourceChannels, int sourceLength, const SegmentReader& read, const ParallelSink& sink)
{
    jassert (sourceChannels > 0 && sourceLength > 0);
    const auto numChannels = juce::jmax (sourceChannels, ir.getNumChannels());
    const auto plan = BlockPlan::of (sourceLength, ir.getNumSamples(), static_cast<size_t> (numChannels));
    const auto cuts = plan.rowsOf (sourceChannels, getNumThreads());

    Rows rows { juce::AudioBuffer<float> (sourceChannels, static_cast<int> (std::min<juce::int64> (sourceLength, static_cast<juce::int64> (cuts.perWave) * plan.blockLength))), 0, read, {}, cuts.blocksPerWave };

    for (int c = 0; c < 2 * numChannels; ++c)
        rows.carries.emplace_back (static_cast<size_t> (plan.tailLength));

    std::vector<ChannelJob> jobs;

    for (int c = 0; c < numChannels; ++c)
        jobs.push_back ({ c, rows.input.getReadPointer (juce::jmin (c, sourceChannels - 1)) });

    return convolveWaves (plan, jobs, sourceLength, sink, true, &rows);
}

void OverlapAddConvolver::transformFirstWaveWithNewSpectra (Waves& waves, IrKernels& spectra, KernelMaking& making)
{
    const auto irChannels = ir.getNumChannels();
    const auto firstBlocks = waves.tasksIn (0);

    threads->run (irChannels + firstBlocks, [&] (int index, int thread) {
        if (index < irChannels)
            irKernels->makeSpectrum (spectra, index, thread);
        else
            waves.forward (0, index - irChannels, thread);
    });

    making.made();
    threads->run (firstBlocks, [&] (int index, int thread) { waves.backward (0, index, thread); });
}

bool OverlapAddConvolver::convolveWaves (const BlockPlan& plan, const std::vector<ChannelJob>& jobs, int sourceLength, const Writer& writer, bool writeInParallel, Rows* rows)
{
    bool spectraAreNew = false;
    auto* spectra = irKernels->get (plan.order, spectraAreNew);

    if (spectra == nullptr)
        return false;

    KernelMaking making (*irKernels, spectraAreNew ? spectra : nullptr);
    Waves waves (plan, jobs, sourceLength, *spectra, ir, *threads, writer, rows);

    if (! waves.readRowsOf (0))
        return false;

    if (spectraAreNew)
        transformFirstWaveWithNewSpectra (waves, *spectra, making);

    // Step k writes wave k - 1 and transforms wave k. The writes never touch the input of a
    // later wave, so the two go on side by side; the writes of one wave come one at a time
    // and in order, as one task, unless they may run in parallel. The rows a wave reads are
    // read before its step, once the wave before has taken its own.
    //
    // A single thread could only write a wave between transforms, and a source read a wave
    // at a time is written to a file, which keeps the thread waiting on the system: its writes
    // go on beside the transforms on a thread of their own, numbered after the others.
    const auto writeBehind = rows != nullptr && threads->getNumThreads() == 1;

    for (juce::int64 step = 0; ! stopRequest.stop_requested(); ++step)
    {
        const auto writing = step - 1, transforming = step;
        const auto transforms = step == 0 || waves.endOf (writing) < plan.numTasks;

        if (transforms && step > 0)
        {
            waves.start (transforming, waves.endOf (writing));

            if (! waves.readRowsOf (transforming))
                return false;
        }

        const auto numTransforms = transforms && ! (step == 0 && spectraAreNew) ? waves.tasksIn (transforming) : 0;
        auto writesBehind = writeBehind && writing >= 0 ? waves.writeBehind (writing, threads->getNumThreads()) : std::future<void> {};
        const auto numWrites = writing >= 0 && ! writeBehind ? (writeInParallel ? waves.tasksIn (writing) : 1) : 0;

        waves.writeBesideTransforms (writing, numWrites, writeInParallel, transforming, numTransforms);

        if (writesBehind.valid())
            writesBehind.get();

        if (progressListener && writing >= 0)
            progressListener (static_cast<double> (waves.endOf (writing)) / static_cast<double> (juce::jmax<juce::int64> (1, plan.numTasks)));

        if (! transforms)
            return true;
    }

    return false;
}
} // namespace tarvox
