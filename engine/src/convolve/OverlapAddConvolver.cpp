#include "convolve/OverlapAddConvolver.h"
#include "base/AlignedFloats.h"
#include "base/ParallelFor.h"

#include <algorithm>
#include <limits>
#include <map>
#include <mutex>
#include <new>
#include <thread>

namespace tarvox
{
namespace
{
    /** Smallest and largest FFT orders considered; a result of 2^30 samples fits the largest. */
    constexpr int minOrder = 6;
    constexpr int maxOrder = 30;

    /** Small blocks are handed out several to a thread per wave, so that waking the threads and
        waiting for them stays small beside the work: a wave gives each thread about this many
        samples of blocks.
    */
    constexpr juce::int64 samplesPerThreadAndWave = juce::int64 { 1 } << 17;

    /** FFTW's cost per point and stage rises once a transform no longer fits the caches
        (measured with the framework's FFTW plans; only the ratios matter).
    */
    double cacheFactor (int order)
    {
        if (order <= 17)
            return 1.0;
        if (order <= 20)
            return 1.35;
        if (order == 21)
            return 1.55;
        return 1.9;
    }

    /** The FFT engines do not report running out of memory (FFTW aborts, the others would
        dereference null), so make sure their tables fit before one is built: this throws
        std::bad_alloc instead. The memory is only reserved, never touched, and given back at once.
    */
    void ensureFftHeadroom (size_t fftSize)
    {
        constexpr size_t bytesPerPoint = 64;
        ::operator delete (::operator new (fftSize* bytesPerPoint));
    }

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

    /** Blocks of a wave: as many as the threads, or more of them while they are small. */
    juce::int64 blocksPerWave (int numThreads, int order)
    {
        const auto perThread = std::max<juce::int64> (1, samplesPerThreadAndWave >> order);
        return numThreads * perThread;
    }
} // namespace

//==============================================================================
/** The IR's bins at one FFT size, one array per IR channel, scaled for the inverse. */
struct OverlapAddConvolver::IrBins
{
    enum State
    {
        making,
        made,
        abandoned
    };

    std::vector<AlignedFloats> channels;
    std::atomic<int> state { making };
};

struct OverlapAddConvolver::Spectra
{
    int order = 0;
    std::vector<std::unique_ptr<RealFft>> transforms; // one per thread
    std::shared_ptr<IrBins> bins;
};

class SharedIrSpectra final
{
public:
    explicit SharedIrSpectra (const juce::AudioBuffer<float>& impulseResponse)
        : ir (impulseResponse) {}

    const juce::AudioBuffer<float>& ir;
    std::mutex lock;
    std::map<int, std::shared_ptr<OverlapAddConvolver::IrBins>> byOrder;
};

std::shared_ptr<SharedIrSpectra> OverlapAddConvolver::shareSpectraOf (const juce::AudioBuffer<float>& impulseResponse)
{
    return std::make_shared<SharedIrSpectra> (impulseResponse);
}

OverlapAddConvolver::OverlapAddConvolver (const juce::AudioBuffer<float>& impulseResponse)
    : OverlapAddConvolver (impulseResponse, Options { 1, FftPlanning::estimate })
{
}

OverlapAddConvolver::OverlapAddConvolver (const juce::AudioBuffer<float>& impulseResponse, Options options)
    : ir (impulseResponse)
    , planning (options.planning)
    , stopRequest (std::move (options.stop))
    , ownThreads (options.sharedThreads != nullptr ? nullptr : std::make_unique<ParallelFor> (options.numThreads > 0 ? options.numThreads : defaultNumThreads()))
    , threads (options.sharedThreads != nullptr ? options.sharedThreads : ownThreads.get())
    , share (options.sharedThreads != nullptr && options.sharedSpectra != nullptr && &options.sharedSpectra->ir == &impulseResponse ? options.sharedSpectra : nullptr)
{
}

OverlapAddConvolver::~OverlapAddConvolver() = default;

int OverlapAddConvolver::getNumThreads() const noexcept
{
    return threads->getNumThreads();
}

int OverlapAddConvolver::defaultNumThreads()
{
    return static_cast<int> (std::max (1u, std::thread::hardware_concurrency()));
}

int OverlapAddConvolver::chooseFftOrder (juce::int64 sourceLength, int irLength)
{
    const auto resultLength = sourceLength + irLength - 1;
    auto best = maxOrder;
    auto bestCost = std::numeric_limits<double>::max();

    for (int order = minOrder; order <= maxOrder; ++order)
    {
        const auto size = juce::int64 { 1 } << order;
        const auto blockLength = size - irLength + 1;
        const auto oneBlock = size >= resultLength;

        // A block shorter than the IR's tail would spread its tail over several later blocks,
        // and the overlaps could no longer be added independently.
        if (blockLength < 1 || (blockLength < irLength - 1 && ! oneBlock))
            continue;

        const auto blocks = (sourceLength + blockLength - 1) / blockLength;
        const auto perBlock = static_cast<double> (size) * (2.0 * order * cacheFactor (order) + 1.0);
        const auto cost = static_cast<double> (blocks) * perBlock;

        if (cost < bestCost)
        {
            bestCost = cost;
            best = order;
        }

        // Larger transforms only add zeros once the whole result fits one block.
        if (oneBlock)
            break;
    }

    return best;
}

juce::int64 OverlapAddConvolver::workingBytes (int fftOrder, int irChannels, int irLength, int numThreads)
{
    const auto size = juce::int64 { 1 } << fftOrder;
    const auto blocks = blocksPerWave (numThreads, fftOrder);
    // Each block of a wave holds its samples, twice over as one wave is written while the
    // next is transformed, and while it is transformed, its spectrum.
#if TARVOX_FFTW_DIRECT
    const auto spectrumFloats = static_cast<juce::int64> (AlignedFloats::stride (static_cast<size_t> (size) + 2));
    const auto engineBytes = size * 16; // plans and twiddles, shared by the threads
#else
    const auto spectrumFloats = 2 * size;
    const auto engineBytes = size * 16 * numThreads; // one FFT object per thread
#endif
    // The IR's spectra are made beside the first wave, each through samples and a spectrum of
    // its own.
    const auto floats = blocks * (2 * size + spectrumFloats) + (size + 2) * irChannels /* spectra */
                        + (size + spectrumFloats) * std::min<juce::int64> (irChannels, numThreads) /* making them */ + 2 * irLength /* overlaps */;
    return floats * static_cast<juce::int64> (sizeof (float)) + engineBytes;
}

OverlapAddConvolver::Spectra* OverlapAddConvolver::getSpectra (int order, bool& mustMake)
{
    mustMake = false;

    for (auto known = spectraByOrder.begin(); known != spectraByOrder.end(); ++known)
    {
        if ((*known)->order != order)
            continue;

        // Being made by another convolver: help it until they are there.
        auto& bins = *(*known)->bins;
        threads->helpUntil ([&bins] { return bins.state.load() != IrBins::making; }, stopRequest);

        if (bins.state.load() == IrBins::made)
            return known->get();

        if (stopRequest.stop_requested())
            return nullptr;

        // Given up by their maker: this convolver makes them.
        spectraByOrder.erase (known);
        break;
    }

    const auto size = size_t { 1 } << order;
    ensureFftHeadroom (size);

    auto spectra = std::make_unique<Spectra>();
    spectra->order = order;
    spectra->transforms.push_back (RealFft::create (order, planning));

    for (int thread = 1; thread < getNumThreads(); ++thread)
        spectra->transforms.push_back (spectra->transforms.front()->clone());

    const auto makeBins = [&] {
        auto bins = std::make_shared<IrBins>();
        for (int c = 0; c < ir.getNumChannels(); ++c)
            bins->channels.emplace_back (size + 2);
        return bins;
    };

    if (share != nullptr)
    {
        const std::scoped_lock guard (share->lock);
        auto& shared = share->byOrder[order];

        if (shared == nullptr || shared->state.load() == IrBins::abandoned)
        {
            shared = makeBins();
            mustMake = true;
        }

        spectra->bins = shared;
    }
    else
    {
        spectra->bins = makeBins();
        mustMake = true;
    }

    spectraByOrder.push_back (std::move (spectra));
    return mustMake ? spectraByOrder.back().get() : getSpectra (order, mustMake);
}

void OverlapAddConvolver::finishSpectra (Spectra& spectra)
{
    spectra.bins->state = IrBins::made;
    threads->notify();
}

void OverlapAddConvolver::abandonSpectra (const Spectra& spectra)
{
    spectra.bins->state = IrBins::abandoned;
    threads->notify();

    // Spectra left half made must not serve a later source.
    for (auto known = spectraByOrder.begin(); known != spectraByOrder.end(); ++known)
        if (known->get() == &spectra)
        {
            spectraByOrder.erase (known);
            break;
        }
}

void OverlapAddConvolver::makeSpectrum (Spectra& spectra, int irChannel, int thread)
{
    const auto size = size_t { 1 } << spectra.order;
    auto& fft = *spectra.transforms[static_cast<size_t> (thread)];
    AlignedFloats time (size), bins (fft.getSpectrumFloats());

    std::fill (std::copy_n (ir.getReadPointer (irChannel), ir.getNumSamples(), time.data()), time.data() + size, 0.0f);
    fft.forward (time.data(), bins.data());

    // Only the non-negative frequencies are kept; the inverse's missing scale is folded in
    // here once instead of into every block.
    auto& kept = spectra.bins->channels[static_cast<size_t> (irChannel)];
    std::copy_n (bins.data(), size + 2, kept.data());

    if (const auto scale = fft.getInverseScale(); scale != 1.0f)
        juce::FloatVectorOperations::multiply (kept.data(), scale, static_cast<int> (size + 2));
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
    const auto irLength = ir.getNumSamples();
    const auto order = chooseFftOrder (sourceLength, irLength);
    bool spectraAreNew = false;
    auto* found = getSpectra (order, spectraAreNew);

    if (found == nullptr)
        return;

    auto& spectra = *found;

    // Whatever ends this call before the spectra it must make are made gives them up, so that
    // neither this convolver nor another waits for them.
    struct Making
    {
        OverlapAddConvolver& convolver;
        Spectra* spectra;
        ~Making()
        {
            if (spectra != nullptr)
                convolver.abandonSpectra (*spectra);
        }
    } making { *this, spectraAreNew ? &spectra : nullptr };

    const auto size = size_t { 1 } << order;
    const auto blockLength = static_cast<int> (std::min<juce::int64> (sourceLength, static_cast<juce::int64> (size) - irLength + 1));
    const auto numBlocks = (sourceLength + blockLength - 1) / blockLength;
    const auto tailLength = irLength - 1;
    jassert (numBlocks == 1 || blockLength >= tailLength);

    const auto numTasks = static_cast<juce::int64> (jobs.size()) * numBlocks;
    const auto spectrumFloats = AlignedFloats::stride (spectra.transforms.front()->getSpectrumFloats());

    // A wave holds as many blocks as the threads that are free to take them when it starts,
    // so a convolver among many busy ones keeps its memory small, and one left alone grows its
    // waves to every thread. Which blocks share a wave changes no sample.
    struct Wave
    {
        juce::int64 firstTask = 0;
        int numTasks = 0;
    };

    Wave waves[2];
    const auto maxWaveLength = std::min (numTasks, blocksPerWave (getNumThreads(), order));
    const auto startWave = [&] (juce::int64 firstTask) {
        const auto free = 1 + threads->getNumIdle();
        return Wave { firstTask, static_cast<int> (std::min ({ numTasks - firstTask, blocksPerWave (free, order), maxWaveLength })) };
    };

    // A wave's results are written while the next wave is transformed into the other set of
    // arrays. The overlap left by a wave's last block waits for the next wave's writing in
    // one of two arrays, taking turns.
    AlignedFloats results[2], scratch;
    const auto carryLength = numBlocks > 1 ? static_cast<size_t> (tailLength) : 0;
    AlignedFloats carries[2] { AlignedFloats (carryLength), AlignedFloats (carryLength) };

    const auto makeRoom = [&] (juce::int64 wave) {
        const auto length = static_cast<size_t> (waves[wave % 2].numTasks);
        if (auto& arrays = results[wave % 2]; arrays.size() < length * size)
            arrays = AlignedFloats (length * size);
        if (scratch.size() < length * spectrumFloats)
            scratch = AlignedFloats (length * spectrumFloats);
    };

    const auto tasksIn = [&] (juce::int64 wave) { return waves[wave % 2].numTasks; };
    const auto taskOf = [&] (juce::int64 wave, int index) { return waves[wave % 2].firstTask + index; };
    const auto blockOf = [&] (juce::int64 wave, int index) { return static_cast<int> (taskOf (wave, index) % numBlocks); };
    const auto jobOf = [&] (juce::int64 wave, int index) -> const ChannelJob& { return jobs[static_cast<size_t> (taskOf (wave, index) / numBlocks)]; };
    const auto resultOf = [&] (juce::int64 wave, int index) { return results[wave % 2].data() + static_cast<size_t> (index) * size; };

    // A block's spectrum, then its product with the IR's back to samples: one step, or two
    // when the IR's spectra are still being made beside the first blocks' own.
    const auto forward = [&] (juce::int64 wave, int index, int thread) {
        const auto& job = jobOf (wave, index);
        const auto start = blockOf (wave, index) * blockLength;
        const auto count = std::min (blockLength, sourceLength - start);
        auto* result = resultOf (wave, index);

        // Zeros after the block up to the FFT size keep the circular convolution linear.
        std::fill (std::copy_n (job.input + start, count, result), result + size, 0.0f);
        spectra.transforms[static_cast<size_t> (thread)]->forward (result, scratch.data() + static_cast<size_t> (index) * spectrumFloats);
    };

    const auto backward = [&] (juce::int64 wave, int index, int thread) {
        const auto& kernel = spectra.bins->channels[static_cast<size_t> (juce::jmin (jobOf (wave, index).channel, ir.getNumChannels() - 1))];
        auto* bins = scratch.data() + static_cast<size_t> (index) * spectrumFloats;
        multiplySpectra (bins, kernel.data(), size / 2 + 1);
        spectra.transforms[static_cast<size_t> (thread)]->inverse (bins, resultOf (wave, index));
    };

    const auto transform = [&] (juce::int64 wave, int index, int thread) {
        forward (wave, index, thread);
        backward (wave, index, thread);
    };

    const auto write = [&] (juce::int64 wave, int index, int thread) {
        const auto block = blockOf (wave, index);
        const auto start = block * blockLength;
        const auto count = std::min (blockLength, sourceLength - start);
        const bool last = block == numBlocks - 1;
        auto* result = resultOf (wave, index);

        // The IR's tail left by the block before, which blocks longer than the tail leave
        // untouched while they add their own.
        if (block > 0)
            juce::FloatVectorOperations::add (result, index > 0 ? resultOf (wave, index - 1) + blockLength : carries[wave % 2].data(), tailLength);

        if (! last && index == tasksIn (wave) - 1)
            std::copy_n (result + blockLength, tailLength, carries[(wave + 1) % 2].data());

        writer (jobOf (wave, index).channel, start, result, last ? count + tailLength : count, thread);
    };

    // Step k writes wave k - 1 and transforms wave k. The writes never touch the input of a
    // later wave, so the two go on side by side; the writes of one wave come one at a time
    // and in order, as one task, unless they may run in parallel.
    waves[0] = startWave (0);
    makeRoom (0);

    if (spectraAreNew)
    {
        const auto irChannels = ir.getNumChannels();
        const auto firstBlocks = tasksIn (0);

        threads->run (irChannels + firstBlocks, [&] (int index, int thread) {
            if (index < irChannels)
                makeSpectrum (spectra, index, thread);
            else
                forward (0, index - irChannels, thread);
        });

        making.spectra = nullptr;
        finishSpectra (spectra);

        threads->run (firstBlocks, [&] (int index, int thread) { backward (0, index, thread); });
    }

    for (juce::int64 step = 0; ! stopRequest.stop_requested(); ++step)
    {
        const auto writing = step - 1, transforming = step;
        const auto transforms = step == 0 || taskOf (writing, tasksIn (writing)) < numTasks;

        if (transforms && step > 0)
        {
            waves[transforming % 2] = startWave (taskOf (writing, tasksIn (writing)));
            makeRoom (transforming);
        }

        const auto numWrites = writing >= 0 ? (writeInParallel ? tasksIn (writing) : 1) : 0;
        const auto numTransforms = transforms && ! (step == 0 && spectraAreNew) ? tasksIn (transforming) : 0;

        threads->run (numWrites + numTransforms, [&] (int index, int thread) {
            if (index >= numWrites)
                transform (transforming, index - numWrites, thread);
            else if (writeInParallel)
                write (writing, index, thread);
            else
                for (int each = 0; each < tasksIn (writing); ++each)
                    write (writing, each, thread);
        });

        if (! transforms)
            break;
    }
}
} // namespace tarvox
