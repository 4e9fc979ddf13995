#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <functional>
#include <memory>
#include <vector>

//==============================================================================
/** Overlap-add FFT convolution with one impulse response, for many sources.

    The source is cut into blocks that each fit one FFT together with the IR's length, so the
    working memory depends on the FFT size only, never on the source's length. The FFT size is
    chosen per source by a cost model; the IR's spectra are computed once per FFT size and kept
    for every later source. When the whole result fits one block this is a single FFT of the
    whole result.

    Not thread-safe; the IR buffer must outlive the convolver.
*/
class PartitionedConvolver final
{
public:
    explicit PartitionedConvolver (const juce::AudioBuffer<float>& impulseResponse);
    ~PartitionedConvolver();

    const juce::AudioBuffer<float>& getImpulseResponse() const noexcept { return ir; }

    /** Receives finished output samples, in order for each channel, channel after channel. */
    using Sink = std::function<void (int channel, juce::int64 start, const float* samples, int count)>;

    /** Convolves every output channel of source with the IR: max of the two channel counts, an
        input with fewer channels repeating its last one. Throws std::bad_alloc when memory
        runs out, and nothing else. Both inputs must hold samples.
    */
    void process (const juce::AudioBuffer<float>& source, const Sink& sink);

    /** Replaces a source by its convolution in the same memory, so that a result costs no more
        than its own samples. storage has the result's shape; its first sourceChannels channels
        and sourceLength samples hold the source. Returns the largest magnitude of the result.
        Throws std::bad_alloc when memory runs out, and nothing else.
    */
    float processInPlace (juce::AudioBuffer<float>& storage, int sourceChannels, int sourceLength);

    /** The FFT order the cost model picks for a source of this length with an IR of irLength. */
    static int chooseFftOrder (juce::int64 sourceLength, int irLength);

    /** The bytes of working memory that one process call with this FFT order may need. */
    static juce::int64 workingBytes (int fftOrder, int irChannels, int irLength);

private:
    struct Spectra;
    const Spectra& getSpectra (int order);

    /** One output channel from one input channel. Each sink call comes after the input samples
        of its range have been read, so the sink may overwrite them.
    */
    void processChannel (const float* input, int sourceLength, int channel, const Sink& sink);

    const juce::AudioBuffer<float>& ir;
    std::vector<std::unique_ptr<Spectra>> spectraByOrder;

    JUCE_DECLARE_NON_COPYABLE (PartitionedConvolver)
};
