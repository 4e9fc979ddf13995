#pragma once

#include "base/SourceMetadata.h"
#include "tarvox/BatchTypes.h"

#include <functional>
#include <limits>
#include <memory>
#include <optional>

namespace tarvox
{
class ParallelFor;

/** Opens the audio data from its start; called as often as the loader needs a fresh stream. */
using AudioStreamOpener = std::function<std::unique_ptr<juce::InputStream>()>;

/** Says whether a source of this many channels and frames may be loaded and convolved now. */
using MemoryCheck = std::function<bool (int numChannels, juce::int64 numFrames)>;

/** The channels and samples of a buffer. */
struct BufferShape
{
    int numChannels = 0;
    int numSamples = 0;
};

/** The buffer to decode a source of this many channels and frames into: at least the source's
    own shape, larger to leave room for what will replace it. Nothing when the source may not
    be loaded and convolved now.
*/
using StoragePlan = std::function<std::optional<BufferShape> (int numChannels, juce::int64 numFrames)>;

/** A source decoded into the head of a buffer that may be larger than the source: the first
    numChannels channels and numFrames samples of audio.buffer hold it, the rest is not
    initialised.
*/
struct LoadedSource
{
    LoadedAudio audio;
    int numChannels = 0;
    int numFrames = 0;
};

/** A source whose header is checked and whose decoder is open, before any of its samples is
    read: its shape, to plan its memory by, then its samples, whole or a segment at a time.
    The failure texts name the source's path, as loadAudioFile gives them.
*/
class OpenedSource final
{
public:
    /** Opens a regular file as loadSourceFile does; nothing, with errorMessage set, when it
        cannot be read or is too long. A source that holds no samples has no channels or frames.
    */
    static std::unique_ptr<OpenedSource> open (const juce::File& file, juce::String& errorMessage, juce::int64 maxSamples);

    /** The same for any stream, read as the format extension names (every format if empty). */
    static std::unique_ptr<OpenedSource> open (const AudioStreamOpener& open, const juce::String& path, const juce::String& extension, juce::String& errorMessage, juce::int64 maxSamples);

    ~OpenedSource();

    int getNumChannels() const noexcept;
    juce::int64 getNumFrames() const noexcept;
    double getSampleRate() const noexcept;
    int getBitDepth() const noexcept;

    /** What the source says of itself beyond its samples: a WAV file's descriptive chunks, a FLAC
        file's Vorbis comments; never null, and empty for any other format.
    */
    const std::shared_ptr<const SourceMetadata>& getMetadata() const noexcept;

    /** Whether frames can be read from anywhere in the source (WAV, AIFF, W64 and CAF). */
    bool readsInSegments() const noexcept;

    /** Decodes destination.getNumSamples() frames from start on into destination, which has
        the source's channels, in pieces on threads where given: the samples and the failure of
        decoding the whole source, for those frames. False, with errorMessage set, when they did
        not all decode or one is not a number.
    */
    bool readSegment (juce::int64 start, juce::AudioBuffer<float>& destination, juce::String& errorMessage, ParallelFor* threads) const;

    /** The whole source, as loadSourceFile gives it. */
    LoadedSource readWhole (juce::String& errorMessage, const StoragePlan& plan, ParallelFor* threads) const;

    struct Decoder;

private:
    OpenedSource (std::unique_ptr<Decoder>, const juce::String& path);

    std::unique_ptr<Decoder> decoder;
    juce::String path;

    JUCE_DECLARE_NON_COPYABLE (OpenedSource)
};

/** Decodes audio from any stream the opener gives, as loadAudioFile does for a file: the header
    is checked before any reader sees it, nothing is sized from an unchecked count, and
    the failure texts name path. A refused memory check gives "Not enough memory to convolve: ".
*/
LoadedAudio loadAudio (const AudioStreamOpener& open, const juce::String& path, juce::String& errorMessage, juce::int64 maxSamples, const MemoryCheck& fits);

/** The same, taking the data only as the one format a file of that name extension is read
    as (as the framework's format manager does); an empty extension allows every format. With
    threads, WAV, AIFF, W64 and CAF decode in pieces on them, to the same samples and failures, and open
    is called on those threads too.
*/
LoadedAudio loadAudio (const AudioStreamOpener& open, const juce::String& path, const juce::String& extension, juce::String& errorMessage, juce::int64 maxSamples, const MemoryCheck& fits, ParallelFor* threads = nullptr);

/** Decodes a whole audio file of any registered format into float samples: loadAudio for a
    file, read as the format its extension names; it must be a regular file, so a pipe or a
    device is never opened.

    On failure sets errorMessage and returns an empty result. A file that opens but holds no
    samples gives an empty result and leaves errorMessage untouched. A file longer than
    maxSamples gives "Too long to convolve: " + path; running out of memory, or a refused
    memory check, gives "Not enough memory to convolve: " + path.
*/
LoadedAudio loadAudioFile (const juce::File& file, juce::String& errorMessage, juce::int64 maxSamples = std::numeric_limits<int>::max(), const MemoryCheck& fits = {});

/** loadAudioFile into a buffer of the shape the plan gives. With threads, a WAV, AIFF, W64 or CAF file
    decodes in pieces on them, to the same samples and failures as on the calling thread alone.
*/
LoadedSource loadSourceFile (const juce::File& file, juce::String& errorMessage, juce::int64 maxSamples, const StoragePlan& plan, ParallelFor* threads = nullptr);
} // namespace tarvox
