#pragma once

#include "base/ParallelFor.h"
#include "tarvox/ArrayConvolution.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

namespace tarvox::ArrayConvolution
{
/** The caller's samples as a buffer of the framework's, which only reads them. */
class ViewBuffer
{
public:
    explicit ViewBuffer (const SignalView& view)
    {
        for (int c = 0; c < view.numChannels; ++c)
            channels.push_back (const_cast<float*> (view.samples) + static_cast<std::int64_t> (c) * view.numFrames);

        buffer = juce::AudioBuffer<float> (channels.data(), view.numChannels, static_cast<int> (view.numFrames));
    }

    const juce::AudioBuffer<float>& get() const noexcept { return buffer; }

private:
    std::vector<float*> channels;
    juce::AudioBuffer<float> buffer;
};

/** What the calls need to know of the machine: its cores and its memory. Reading them
    from the control groups takes longer than a short call's convolution, so they are
    read again at most once a second.
*/
struct Machine
{
    int cores = 1;
    juce::int64 physicalBytes = 0;

    static Machine now();
};

/** The threads a call of numJobs works on: those asked for, or one per core, but no more than
    there is work for: each job keeps a lane busy, and the blocks of one can keep every core busy.
*/
int threadsFor (int asked, std::size_t numJobs);

/** Runs count jobs on every worker of threads, the calling thread as worker 0: each takes the
    next job not taken, and one with none left helps the others' convolutions until all are
    done. Once stopped, the jobs not started are passed over. work must not throw.
*/
void runOnLanes (ParallelFor& threads, std::size_t count, const std::stop_token& stop, const std::function<void (std::size_t job, int lane)>& work);

/** Multiplies count samples by gain in double and rounds them to floats, as the writer forms a
    32-bit floating-point sample; beyond the float range they stay at its end.
*/
void multiplyInto (const float* samples, float* destination, std::int64_t count, double gain) noexcept;

/** Memory for a result, not cleared, as every sample of it is written; a large one in huge pages. */
std::unique_ptr<float[]> allocateSamples (int numChannels, std::int64_t numFrames);

/** Runs body (start, count) for the pieces of total samples on the threads that join in. */
void forEachPiece (ParallelFor& threads, std::int64_t total, const std::function<void (std::int64_t start, std::int64_t count)>& body);

/** Whether every sample is a number: no NaN and no infinity. */
bool holdsOnlyNumbers (const SignalView& view, ParallelFor& threads);

} // namespace tarvox::ArrayConvolution
