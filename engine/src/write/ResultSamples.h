#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarvox
{
/** The samples of a result on their way to its file: in memory, or fetched a range at a time
    from wherever they wait, so that a writer never needs the whole result at once.
*/
class ResultSamples
{
public:
    virtual ~ResultSamples() = default;

    virtual int getNumChannels() const = 0;
    virtual int getNumSamples() const = 0;

    /** count samples of channel from start: a pointer into the result where it is in memory,
        otherwise scratch, which has room for count, filled with them; nothing when they could
        not be fetched. Safe from several threads at once.
    */
    virtual const float* read (int channel, juce::int64 start, int count, float* scratch) const = 0;
};

/** A result held whole in a buffer. */
class BufferSamples final : public ResultSamples
{
public:
    explicit BufferSamples (const juce::AudioBuffer<float>& bufferToRead)
        : buffer (bufferToRead) {}

    int getNumChannels() const override { return buffer.getNumChannels(); }
    int getNumSamples() const override { return buffer.getNumSamples(); }

    const float* read (int channel, juce::int64 start, int, float*) const override
    {
        return buffer.getReadPointer (channel, static_cast<int> (start));
    }

private:
    const juce::AudioBuffer<float>& buffer;
};
} // namespace tarvox
