#pragma once

#include "fft/RealFft.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace tarvox
{
class ParallelFor;
class SharedIrSpectra;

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
            Each thread beyond the first adds to the working memory (see workingBytes).
        */
        int numThreads = 0;
        /** measure for the programs; estimate where planning must cost nothing, as in tests. */
        FftPlanning planning = FftPlanning::estimate;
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
        std::shared_ptr<SharedIrSpectra> sharedSpectra;
    };

    /** Spectra to share between the convolvers of this IR buffer (see Options). */
    static std::shared_ptr<SharedIrSpectra> shareSpectraOf (const juce::AudioBuffer<float>& impulseResponse);

    /** Convolves on the calling thread alone, with plans estimated rather than measured. */
    explicit OverlapAddConvolver (const juce::AudioBuffer<float>& impulseResponse);
    OverlapAddConvolver (const juce::AudioBuffer<float>& impulseResponse, Options options);
    ~OverlapAddConvolver();

    const juce::AudioBuffer<float>& getImpulseResponse() const noexcept { return ir; }

    /** The threads it convolves on: fewer than asked for when the system refused some. */
    int getNumThreads() const noexcept;

    /** The machine's cores, and at least one. */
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

    /** The FFT order the cost model picks for a source of this length with an IR of irLength.
        Blocks always hold the IR's tail, unless one block holds the whole result.
    */
    static int chooseFftOrder (juce::int64 sourceLength, int irLength);

    /** The bytes of working memory that one process call with this FFT order may need, on
        numThreads threads.
    */
    static juce::int64 workingBytes (int fftOrder, int irChannels, int irLength, int numThreads = 1);

private:
    friend class SharedIrSpectra;
    struct Spectra;
    struct IrBins;

    /** The transforms and the IR's spectra for an FFT order, made once. The spectra of an order
        new to every convolver sharing them are only allocated here, mustMake is set, and the
        caller fills them by makeSpectrum and then finishes or abandons them. Where another
        convolver is making them, waits for it, helping. Nothing when stopped meanwhile.
    */
    Spectra* getSpectra (int order, bool& mustMake);
    void makeSpectrum (Spectra& spectra, int irChannel, int thread);
    void finishSpectra (Spectra& spectra);
    void abandonSpectra (const Spectra& spectra);

    /** One output channel and the input channel it is made from. */
    struct ChannelJob
    {
        int channel;
        const float* input;
    };

    /** Receives a finished range of one output channel, with the thread that made it. */
    using Writer = std::function<void (int channel, juce::int64 start, const float* samples, int count, int thread)>;

    /** Convolves the channels in the order given. Each range is written after every input
        range of its wave has been read, and never over the input of a later wave; with
        writeInParallel the writer may be called from every thread at once, otherwise its
        calls come one at a time, in order.
    */
    void convolveChannels (const std::vector<ChannelJob>& jobs, int sourceLength, const Writer& writer, bool writeInParallel);

    const juce::AudioBuffer<float>& ir;
    FftPlanning planning;
    std::stop_token stopRequest;
    std::unique_ptr<ParallelFor> ownThreads;
    ParallelFor* threads;
    std::vector<std::unique_ptr<Spectra>> spectraByOrder;
    std::shared_ptr<SharedIrSpectra> share;

    JUCE_DECLARE_NON_COPYABLE (OverlapAddConvolver)
};
} // namespace tarvox
