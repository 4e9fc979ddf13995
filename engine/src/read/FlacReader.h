#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <FLAC/stream_decoder.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tarvox
{
/** Decodes a FLAC stream with libFLAC and accepts it only when it decodes completely and
    consistently: no decode error, every frame of the channels, rate and depth that STREAMINFO
    gives, exactly as many frames as it claims, and the MD5 of the audio where one is stored.
    A STREAMINFO total of 0 means an unknown length (an encoder writing to a pipe cannot go
    back to fill it in): such a stream is decoded once to count its frames.
*/
class FlacReader final
{
public:
    /** Reads the metadata; nothing when the stream is not FLAC or its STREAMINFO is unusable.
        When the length is unknown, open gives a second stream from the start to count the
        frames on; nothing when that stream does not decode completely and consistently.
    */
    static std::unique_ptr<FlacReader> open (const std::function<std::unique_ptr<juce::InputStream>()>& open);

    ~FlacReader();

    juce::int64 numFrames() const { return totalFrames; }
    int numChannels() const { return channels; }
    double sampleRate() const { return rate; }
    int bitsPerSample() const { return bits; }

    /** The stream's Vorbis comments, "NAME=value" each, without the vendor's. */
    const std::vector<std::string>& vorbisComments() const { return comments; }

    /** Decodes the whole stream into buffer, which must have numChannels channels and
        numFrames samples. False when the stream does not decode completely and consistently.
    */
    bool read (juce::AudioBuffer<float>& buffer);

private:
    explicit FlacReader (std::unique_ptr<juce::InputStream> streamToUse);

    static std::unique_ptr<FlacReader> openStream (std::unique_ptr<juce::InputStream> stream);

    /** Decodes the whole stream without keeping its samples; its frame count when it decodes
        completely and consistently.
    */
    std::optional<juce::int64> countFrames();

    static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte bytes[], size_t* count, void* self);
    static FLAC__StreamDecoderSeekStatus seekTo (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self);
    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self);
    static FLAC__StreamDecoderLengthStatus lengthOf (const FLAC__StreamDecoder*, FLAC__uint64* length, void* self);
    static FLAC__bool isAtEnd (const FLAC__StreamDecoder*, void* self);
    static FLAC__StreamDecoderWriteStatus takeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const samples[], void* self);
    static void takeMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self);
    static void noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self);

    std::unique_ptr<juce::InputStream> stream;
    FLAC__StreamDecoder* decoder = nullptr;
    bool haveStreamInfo = false, damaged = false, counting = false;
    juce::int64 totalFrames = 0, framesDecoded = 0;
    int channels = 0, bits = 0;
    double rate = 0.0;
    std::vector<std::string> comments;
    juce::AudioBuffer<float>* destination = nullptr;

    JUCE_DECLARE_NON_COPYABLE (FlacReader)
};
} // namespace tarvox
