#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <sndfile.h>

namespace tarvox
{
/** Decodes a WAV or AIFF stream with libsndfile, through its virtual I/O on the stream. Meant
    for a CheckedStream: libsndfile then sees only a format chunk and sample data that are there.
*/
class SndfileReader final
{
public:
    /** Nothing when libsndfile cannot read the stream. */
    static std::unique_ptr<SndfileReader> open (std::unique_ptr<juce::InputStream> stream);

    ~SndfileReader();

    juce::int64 numFrames() const { return info.frames; }
    int numChannels() const { return info.channels; }
    double sampleRate() const { return info.samplerate; }

    /** Decodes the first buffer.getNumSamples() frames into buffer, which must have
        numChannels channels and no more samples than numFrames. False when they did not all
        decode.
    */
    bool read (juce::AudioBuffer<float>& buffer);

    /** Decodes destination.getNumSamples() frames, from startFrame on, into destination, which
        must have numChannels channels. False when they did not all decode.
    */
    bool readFrames (juce::int64 startFrame, juce::AudioBuffer<float>& destination);

private:
    explicit SndfileReader (std::unique_ptr<juce::InputStream> streamToUse);

    std::unique_ptr<juce::InputStream> stream;
    SF_VIRTUAL_IO io;
    SNDFILE* file = nullptr;
    SF_INFO info {};

    JUCE_DECLARE_NON_COPYABLE (SndfileReader)
};
} // namespace tarvox
