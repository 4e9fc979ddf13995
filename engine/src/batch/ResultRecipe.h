#pragma once

#include "convolve/TrueStereoConvolver.h"
#include "write/ResultSamples.h"
#include "write/WavWriter.h"

#include "convolve/OverlapAddConvolver.h"
#include "tarvox/BatchTypes.h"

#include <map>
#include <memory>
#include <mutex>

namespace tarvox
{
class ParallelFor;

//==============================================================================
/** What a batch's results are made of and how they are written, as its options ask, beyond
    reading, convolving, normalising and writing WAV at the source's depth: the IR shaped and converted to each source's rate, results mixed
    with their sources, cut to their length or made true-stereo, and written in another format
    or with dither. With every option at its default none of it is used and the batch takes its
    plain road.

    Used by one batch; makeResult may be called from several of its threads at once, each IR
    at a rate being made once and used by one of them at a time. The IR must outlive it.
*/
class ResultRecipe final
{
public:
    ResultRecipe (const BatchOptions& options, OverlapAddConvolver::Options convolverOptions);

    /** Cuts the IR's lead-in and tail, and its late part, where the options ask, before anything
        else uses it.
    */
    void shapeImpulseResponse (juce::AudioBuffer<float>& ir, double sampleRate) const;

    /** The early part of an IR shaped as the options ask, that training targets go through. */
    juce::AudioBuffer<float> earlyPartOf (const juce::AudioBuffer<float>& shapedIr, double sampleRate) const;

    /** True when results need nothing beyond the plain convolution: they may be made in place
        or in spill files.
    */
    bool convolvesPlainly() const noexcept;

    /** One source's result, made with the options: source is at 2^irExponent of the level of
        the IR, which is at irRate and convolved by plainConvolver; a result aligned to the peak
        starts at that of alignedBy, the batch's IR at irRate whose peak the result follows (the
        whole IR, for a training target through its early part). Gives an empty buffer and sets
        reason when an IR cannot be converted to the source's rate, or when a recording to
        deconvolve is no longer than the sweep. Throws std::bad_alloc when memory runs out, and
        nothing else.
    */
    juce::AudioBuffer<float> makeResult (const juce::AudioBuffer<float>& source,
                                         double sourceRate,
                                         OverlapAddConvolver& plainConvolver,
                                         double irRate,
                                         int irExponent,
                                         const juce::AudioBuffer<float>& alignedBy,
                                         juce::String& reason);

    /** What of a source's metadata its output carries, as the options and the format allow;
        none when that is nothing.
    */
    std::shared_ptr<const SourceMetadata> carriedMetadata (const std::shared_ptr<const SourceMetadata>& source) const;

    /** The bits per sample a result of a source of sourceBits is written with. */
    int outputBits (int sourceBits) const noexcept;

    /** Writes buffer as the output and the options ask, short of replacing the target (see
        WavWriter::prepare); the file's place in the batch seeds its dither. The output's bits
        are those outputBits gives. The WAV writer's own road, byte for byte, whenever the output
        is WAV without dither; only that road uses threads, where they are given (see
        WavWriter::prepare).
    */
    PreparedOutput prepare (const ResultSamples& buffer, const OutputTarget& output, size_t position, const std::stop_token& stop, ParallelFor* threads = nullptr) const;

    /** How many samples of buffer × the output's gain the output cannot hold. */
    juce::int64 countClipped (const juce::AudioBuffer<float>& buffer, const OutputTarget& output) const noexcept;

    /** The same for count samples of a result. */
    juce::int64 countClipped (const float* samples, int count, const OutputTarget& output) const noexcept;

private:
    /** The IR at one source rate, with its convolvers. */
    struct RateIr
    {
        std::mutex inUse; // a convolver takes one call at a time
        juce::AudioBuffer<float> ir;
        std::unique_ptr<OverlapAddConvolver> convolver;
        std::unique_ptr<TrueStereoConvolver> trueStereo;
        int peakFrame = 0; ///< of the IR at this rate
    };

    RateIr* findIr (const juce::AudioBuffer<float>& ir, double irRate, double sourceRate, juce::String& reason);

    const BatchOptions& options;
    const OverlapAddConvolver::Options convolverOptions;
    std::mutex irByRateLock;
    std::map<std::pair<const void*, double>, std::unique_ptr<RateIr>> irByRate; // by IR and rate

    JUCE_DECLARE_NON_COPYABLE (ResultRecipe)
};
} // namespace tarvox
