#pragma once

#include "base/AlignedFloats.h"
#include "fft/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <vector>

namespace tarvox
{
class ParallelFor;

/** The IR's bins at one FFT size, one array per IR channel, scaled for the inverse. */
struct IrBins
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

/** The transforms and the IR's spectra for one FFT order. */
struct IrKernels
{
    int order = 0;
    std::vector<std::unique_ptr<RealFft>> transforms; ///< one per thread
    std::shared_ptr<IrBins> bins;
};

/** The IR's bins of every FFT order made so far, shared by the convolvers of one IR buffer. */
class SharedIrKernels final
{
public:
    explicit SharedIrKernels (const juce::AudioBuffer<float>& impulseResponse)
        : ir (impulseResponse) {}

    const juce::AudioBuffer<float>& ir;
    std::mutex lock;
    std::map<int, std::shared_ptr<IrBins>> byOrder;
};

/** One convolver's transforms and IR spectra, by FFT order, made once; with a share, the
    bins of each order are made by the first convolver to need them and taken by the others.
*/
class IrKernelCache final
{
public:
    /** share is used only when it was made for this very IR buffer. */
    IrKernelCache (const juce::AudioBuffer<float>& impulseResponse, const std::stop_token& stop, ParallelFor& threads, std::shared_ptr<SharedIrKernels> share);

    /** The transforms and the IR's spectra for an FFT order. The spectra of an order new to
        every convolver sharing them are only allocated here, mustMake is set, and the caller
        fills them by makeSpectrum and then finishes or abandons them. Where another convolver
        is making them, waits for it, helping. Nothing when stopped meanwhile.
    */
    IrKernels* get (int order, bool& mustMake);

    void makeSpectrum (IrKernels& spectra, int irChannel, int thread);
    void finish (IrKernels& spectra);

    /** Gives up spectra left half made, so that neither this convolver nor another waits for
        them or uses them.
    */
    void abandon (const IrKernels& spectra);

private:
    std::shared_ptr<IrBins> makeBins (size_t size) const;

    const juce::AudioBuffer<float>& ir;
    const std::stop_token& stop;
    ParallelFor& threads;
    std::shared_ptr<SharedIrKernels> share;
    std::vector<std::unique_ptr<IrKernels>> byOrder;
};
} // namespace tarvox
