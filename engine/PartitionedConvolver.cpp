#include "PartitionedConvolver.h"

#include <cmath>
#include <new>

namespace
{
/** Smallest and largest FFT orders considered; a result of 2^30 samples fits the largest. */
constexpr int minOrder = 6;
constexpr int maxOrder = 30;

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
} // namespace

//==============================================================================
struct PartitionedConvolver::Spectra
{
    int order = 0;
    std::unique_ptr<juce::dsp::FFT> fft;
    std::vector<std::vector<float>> channels; // the IR's bins, one vector per IR channel
};

PartitionedConvolver::PartitionedConvolver (const juce::AudioBuffer<float>& impulseResponse)
    : ir (impulseResponse)
{
}

PartitionedConvolver::~PartitionedConvolver() = default;

int PartitionedConvolver::chooseFftOrder (juce::int64 sourceLength, int irLength)
{
    const auto resultLength = sourceLength + irLength - 1;
    auto best = maxOrder;
    auto bestCost = std::numeric_limits<double>::max();

    for (int order = minOrder; order <= maxOrder; ++order)
    {
        const auto size = juce::int64 { 1 } << order;
        const auto blockLength = size - irLength + 1;

        if (blockLength < 1)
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
        if (size >= resultLength)
            break;
    }

    return best;
}

juce::int64 PartitionedConvolver::workingBytes (int fftOrder, int irChannels, int irLength)
{
    const auto size = juce::int64 { 1 } << fftOrder;
    const auto floats = 2 * size /* work */ + (size + 2) * irChannels /* spectra */ + irLength /* overlap */;
    return floats * static_cast<juce::int64> (sizeof (float)) + size * 16 /* the FFT engine's plans and twiddles */;
}

const PartitionedConvolver::Spectra& PartitionedConvolver::getSpectra (int order)
{
    for (const auto& spectra : spectraByOrder)
        if (spectra->order == order)
            return *spectra;

    const auto size = size_t { 1 } << order;
    ensureFftHeadroom (size);

    auto spectra = std::make_unique<Spectra>();
    spectra->order = order;
    spectra->fft = std::make_unique<juce::dsp::FFT> (order);

    for (int c = 0; c < ir.getNumChannels(); ++c)
    {
        // The transform works in place and needs room for the whole complex spectrum.
        std::vector<float> bins (2 * size, 0.0f);
        std::copy_n (ir.getReadPointer (c), ir.getNumSamples(), bins.begin());
        spectra->fft->performRealOnlyForwardTransform (bins.data(), true);
        bins.resize (size + 2);
        bins.shrink_to_fit();
        spectra->channels.push_back (std::move (bins));
    }

    spectraByOrder.push_back (std::move (spectra));
    return *spectraByOrder.back();
}

void PartitionedConvolver::process (const juce::AudioBuffer<float>& source, const Sink& sink)
{
    const auto numChannels = juce::jmax (source.getNumChannels(), ir.getNumChannels());

    for (int c = 0; c < numChannels; ++c)
        processChannel (source.getReadPointer (juce::jmin (c, source.getNumChannels() - 1)), source.getNumSamples(), c, sink);
}

float PartitionedConvolver::processInPlace (juce::AudioBuffer<float>& storage, int sourceChannels, int sourceLength)
{
    auto peak = 0.0f;
    const auto write = [&storage, &peak] (int channel, juce::int64 start, const float* samples, int count) {
        const auto range = juce::FloatVectorOperations::findMinAndMax (samples, count);
        peak = juce::jmax (peak, range.getEnd(), -range.getStart());
        storage.copyFrom (channel, static_cast<int> (start), samples, count);
    };

    // The last source channel may feed several outputs; going backwards, it is overwritten
    // only by the last of them.
    for (int c = storage.getNumChannels(); --c >= 0;)
        processChannel (storage.getReadPointer (juce::jmin (c, sourceChannels - 1)), sourceLength, c, write);

    return peak;
}

void PartitionedConvolver::processChannel (const float* input, int sourceLength, int channel, const Sink& sink)
{
    const auto irLength = ir.getNumSamples();
    const auto order = chooseFftOrder (sourceLength, irLength);
    const auto& spectra = getSpectra (order);

    const auto size = size_t { 1 } << order;
    const auto blockLength = static_cast<int> (std::min<juce::int64> (sourceLength, static_cast<juce::int64> (size) - irLength + 1));
    const auto overlapLength = static_cast<size_t> (irLength - 1);
    std::vector<float> work (2 * size), overlap (overlapLength);
    const auto& kernel = spectra.channels[static_cast<size_t> (juce::jmin (channel, ir.getNumChannels() - 1))];

    for (int start = 0; start < sourceLength; start += blockLength)
    {
        const auto count = juce::jmin (blockLength, sourceLength - start);

        // Zeros after the block up to the FFT size keep the circular convolution linear.
        std::fill (std::copy_n (input + start, count, work.begin()), work.begin() + static_cast<std::ptrdiff_t> (size), 0.0f);
        spectra.fft->performRealOnlyForwardTransform (work.data(), true);
        multiplySpectra (work.data(), kernel.data(), size / 2 + 1);
        spectra.fft->performRealOnlyInverseTransform (work.data());

        // The block's own samples and the IR's tail left by the blocks before it.
        for (size_t i = 0; i < overlapLength; ++i)
            work[i] += overlap[i];

        const bool last = start + count >= sourceLength;
        const auto finished = last ? count + static_cast<int> (overlapLength) : count;
        sink (channel, start, work.data(), finished);

        if (! last)
            std::copy_n (work.begin() + count, overlapLength, overlap.begin());
    }
}
