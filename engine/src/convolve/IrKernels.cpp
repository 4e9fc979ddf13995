#include "convolve/IrKernels.h"

#include "base/ParallelFor.h"
#include "fft/ChosenRealFft.h"

#include <algorithm>
#include <new>

namespace tarvox
{
namespace
{
    /** The FFT engines do not report running out of memory (FFTW aborts, the others would
        dereference null), so make sure their tables fit before one is built: this throws
        std::bad_alloc instead. The memory is only reserved, never touched, and given back at once.
    */
    void ensureFftHeadroom (size_t fftSize)
    {
        constexpr size_t bytesPerPoint = 64;
        ::operator delete (::operator new (fftSize* bytesPerPoint));
    }
} // namespace

IrKernelCache::IrKernelCache (const juce::AudioBuffer<float>& impulseResponse, const std::stop_token& stopToken, ParallelFor& threadsToUse, std::shared_ptr<SharedIrKernels> shared)
    : ir (impulseResponse)
    , stop (stopToken)
    , threads (threadsToUse)
    , share (shared != nullptr && &shared->ir == &impulseResponse ? std::move (shared) : nullptr)
{
}

std::shared_ptr<IrBins> IrKernelCache::makeBins (size_t size) const
{
    auto bins = std::make_shared<IrBins>();
    for (int c = 0; c < ir.getNumChannels(); ++c)
        bins->channels.emplace_back (size + 2);
    return bins;
}

IrKernels* IrKernelCache::get (int order, bool& mustMake)
{
    mustMake = false;

    for (auto known = byOrder.begin(); known != byOrder.end(); ++known)
    {
        if ((*known)->order != order)
            continue;

        // Being made by another convolver: help it until they are there.
        auto& bins = *(*known)->bins;
        threads.helpUntil ([&bins] { return bins.state.load() != IrBins::making; }, stop);

        if (bins.state.load() == IrBins::made)
            return known->get();

        if (stop.stop_requested())
            return nullptr;

        // Given up by their maker: this convolver makes them.
        byOrder.erase (known);
        break;
    }

    const auto size = size_t { 1 } << order;
    ensureFftHeadroom (size);

    auto spectra = std::make_unique<IrKernels>();
    spectra->order = order;
    spectra->transforms.push_back (createRealFft (order));

    for (int thread = 1; thread < threads.getNumThreads(); ++thread)
        spectra->transforms.push_back (spectra->transforms.front()->clone());

    if (share != nullptr)
    {
        const std::scoped_lock guard (share->lock);
        auto& shared = share->byOrder[order];

        if (shared == nullptr || shared->state.load() == IrBins::abandoned)
        {
            shared = makeBins (size);
            mustMake = true;
        }

        spectra->bins = shared;
    }
    else
    {
        spectra->bins = makeBins (size);
        mustMake = true;
    }

    byOrder.push_back (std::move (spectra));
    return mustMake ? byOrder.back().get() : get (order, mustMake);
}

void IrKernelCache::finish (IrKernels& spectra)
{
    spectra.bins->state = IrBins::made;
    threads.notify();
}

void IrKernelCache::abandon (const IrKernels& spectra)
{
    spectra.bins->state = IrBins::abandoned;
    threads.notify();

    for (auto known = byOrder.begin(); known != byOrder.end(); ++known)
        if (known->get() == &spectra)
        {
            byOrder.erase (known);
            break;
        }
}

void IrKernelCache::makeSpectrum (IrKernels& spectra, int irChannel, int thread)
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
} // namespace tarvox
