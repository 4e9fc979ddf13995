/*
 * Opens an audio stream, finds out from its header which reader fits, and decodes it into float
 * buffers. WAV, AIFF, W64 and CAF go through a checked, rebuilt stream to libsndfile, and other
 * streams are tried as FLAC and then as Ogg Vorbis. The result is a Decoder, a set of properties
 * with functions that hold their reader, which OpenedSource keeps for reading whole or in
 * segments. The opener is called again for the probe and for the readers, so it must give the same
 * bytes from the start each time. Failures come back as an outcome that is turned into a message
 * with the path.
 */
#include "read/AudioLoading.h"
#include "base/BitDepth.h"
#include "base/FailureTexts.h"
#include "files/OpenedFile.h"
#include "read/CheckedStream.h"
#include "read/DecodePieces.h"
#include "read/FiniteSamples.h"
#include "read/FlacReader.h"
#include "read/SndfileReader.h"
#include "read/header/AudioHeader.h"
#include "read/header/MetadataChunks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

namespace tarvox
{
/** A stream opened by its reader: what it holds, and how to decode all of it. */
struct OpenedSource::Decoder
{
    // Stays 0 for an empty source and for one that is too long. In both cases read and readAt are
    // left unset, so they must not be called.
    juce::int64 numFrames = 0;
    int numChannels = 0;
    double sampleRate = 0.0;
    int bitsPerSample = 16;
    // Kept apart from numFrames, which is 0 here too: without the flag, a source that is too long
    // would pass for an empty one.
    bool tooLong = false;
    // Starts as an empty object and is replaced only by another object, so getMetadata's pointer
    // can be followed without a null check.
    std::shared_ptr<const SourceMetadata> metadata = std::make_shared<SourceMetadata>();

    /** Decodes numFrames frames into a buffer of numChannels channels and that many samples;
        false when the stream does not decode completely.
    */
    std::function<bool (juce::AudioBuffer<float>&)> read;

    /** Decodes and checks frames from a start on, on several threads where given, where the
        format allows.
    */
    std::function<DecodeOutcome (juce::int64, juce::AudioBuffer<float>&, ParallelFor*)> readAt;
};

namespace
{
    // No codec packs more frames than this into one byte: FLAC's constant blocks of silence come
    // nearest, at a few hundred.
    constexpr juce::int64 maxFramesPerCompressedByte = 2048;

    // The readers ask for a few kilobytes at a time; one system call each is slow.
    constexpr int readAheadBytes = 1 << 18;

    /** Which of the formats, by their name extensions, a stream may be read as. */
    using FormatFilter = std::function<bool (const juce::StringArray& extensions)>;

    /** The name extensions of a checked file's format. */
    juce::StringArray extensionsOf (CheckedAudioLayout::Format format)
    {
        switch (format)
        {
            case CheckedAudioLayout::Format::aiff:
                return juce::AiffAudioFormat().getFileExtensions();
            case CheckedAudioLayout::Format::w64:
                return { ".w64" };
            case CheckedAudioLayout::Format::caf:
                return { ".caf" };
            case CheckedAudioLayout::Format::wav:
                break;
        }
        return juce::WavAudioFormat().getFileExtensions();
    }

    using Decoder = OpenedSource::Decoder;

    /** WAV, AIFF, W64 and CAF: libsndfile reads the rebuilt file, so it sees only what the check
        accepted.
    */
    std::optional<Decoder> openChecked (const AudioStreamOpener& open, const CheckedAudioLayout& layout)
    {
        Decoder decoder;
        decoder.numChannels = layout.numChannels;
        decoder.sampleRate = layout.sampleRate;
        decoder.bitsPerSample = layout.bitsPerSample;

        // The check comes before any reader is opened, and the caller turns the flag into the "too
        // long" message rather than "could not open".
        if (! CheckedStream::fits (layout))
        {
            decoder.tooLong = true;
            return decoder;
        }

        // An empty file is a valid source, so it is returned with its shape and rate and without a
        // reader.
        if (layout.numFrames == 0)
            return decoder;

        // Every piece's reader sees the same rebuilt file, so it decodes its frames as the first would.
        const ReaderOpener openReader = [open, layout]() -> std::unique_ptr<SndfileReader> {
            // Each call makes a reader with a stream of its own, so pieces can be decoded side by
            // side without sharing a position. A reader whose channel count differs from the
            // checked layout is refused, since the buffers are sized from that layout.
            auto reader = SndfileReader::open (std::make_unique<CheckedStream> (open(), layout));
            if (reader == nullptr || reader->numChannels() != layout.numChannels)
                return nullptr;
            return reader;
        };

        // Shared because both functions below capture it, and they outlive this call inside the
        // Decoder.
        std::shared_ptr<SndfileReader> reader = openReader();
        if (reader == nullptr)
            return std::nullopt;

        // The smaller count wins, so neither claim can make a read run past the other: 1000 frames
        // in the layout and 998 in the reader give 998.
        decoder.numFrames = juce::jmin (layout.numFrames, reader->numFrames());
        decoder.sampleRate = reader->sampleRate();
        decoder.read = [reader] (juce::AudioBuffer<float>& buffer) { return reader->read (buffer); };
        decoder.readAt = [reader, openReader] (juce::int64 start, juce::AudioBuffer<float>& buffer, ParallelFor* threads) {
            // With several threads the pieces report their own outcome. On a single thread the
            // samples are decoded first and then checked for infinities and NaNs below.
            if (threads != nullptr && threads->getNumThreads() > 1)
                return decodeInPieces (*reader, openReader, buffer, *threads, start);

            if (! reader->readFrames (start, buffer))
                return DecodeOutcome::undecodable;
            return holdsOnlyFiniteSamples (buffer) ? DecodeOutcome::decoded : DecodeOutcome::notFinite;
        };
        return decoder;
    }

    /** Whether the claimed length is possible for the bytes there are. */
    bool isPlausibleLength (juce::int64 numFrames, juce::int64 bytes)
    {
        // A file of 1,000 bytes may claim up to 2,048,000 frames. A larger claim is refused before
        // a buffer is sized from it.
        return numFrames >= 0 && numFrames <= bytes * maxFramesPerCompressedByte;
    }

    // Opens FLAC with a reader that decodes from the start only: readAt stays unset, so such a
    // source can't be read in segments and is decoded on one thread. Its Vorbis comments, if there
    // are any, become the metadata.
    std::optional<Decoder> openFlac (const AudioStreamOpener& open, juce::int64 bytes)
    {
        std::shared_ptr<FlacReader> reader = FlacReader::open (open);

        if (reader == nullptr || reader->numChannels() > maxAudioChannels || ! isPlausibleLength (reader->numFrames(), bytes))
            return std::nullopt;

        Decoder decoder;
        decoder.numFrames = reader->numFrames();
        decoder.numChannels = reader->numChannels();
        decoder.sampleRate = reader->sampleRate();
        decoder.bitsPerSample = reader->bitsPerSample();
        decoder.read = [reader] (juce::AudioBuffer<float>& buffer) { return reader->read (buffer); };

        if (! reader->vorbisComments().empty())
        {
            auto metadata = std::make_shared<SourceMetadata>();
            metadata->vorbisComments = reader->vorbisComments();
            decoder.metadata = std::move (metadata);
        }

        return decoder;
    }

    /** Ogg Vorbis: the framework's decoder checks its own stream. */
    std::optional<Decoder> openOggVorbis (const AudioStreamOpener& open, juce::int64 bytes)
    {
        // The reader takes over the released stream, and true has the framework delete it if
        // opening fails, so it is not leaked either way.
        std::shared_ptr<juce::AudioFormatReader> reader (juce::OggVorbisAudioFormat().createReaderFor (open().release(), true));

        if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > maxAudioChannels || ! isPlausibleLength (reader->lengthInSamples, bytes))
            return std::nullopt;

        Decoder decoder;
        decoder.numFrames = reader->lengthInSamples;
        decoder.numChannels = static_cast<int> (reader->numChannels);
        decoder.sampleRate = reader->sampleRate;
        decoder.bitsPerSample = static_cast<int> (reader->bitsPerSample);
        decoder.read = [reader] (juce::AudioBuffer<float>& buffer) {
            reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
            return true;
        };
        return decoder;
    }

    // Tries the compressed formats that the filter allows, each on a fresh stream. Without an
    // extension, a stream that fails as FLAC is still tried as Ogg Vorbis; with ".flac" it is not.
    std::optional<Decoder> openCompressed (const AudioStreamOpener& open, const FormatFilter& allowed)
    {
        const auto bytes = open()->getTotalLength();

        if (allowed (juce::FlacAudioFormat().getFileExtensions()))
            if (auto decoder = openFlac (open, bytes))
                return decoder;

        if (allowed (juce::OggVorbisAudioFormat().getFileExtensions()))
            return openOggVorbis (open, bytes);

        return std::nullopt;
    }

    // Chooses the reader by content first and by extension second. Both must agree when an
    // extension is given: a WAV stream named ".flac" is accepted by the header check but then
    // turned away by the filter. A stream whose header is refused is not tried as a compressed
    // format.
    std::optional<Decoder> openDecoder (const AudioStreamOpener& open, const FormatFilter& allowed)
    {
        auto probe = open();

        if (probe == nullptr)
            return std::nullopt;

        const auto check = checkAudioHeader (*probe);

        switch (check.verdict)
        {
            case AudioHeaderCheck::Verdict::notWavOrAiff:
                // The probe is closed before the readers open streams of their own.
                probe.reset();
                return openCompressed (open, allowed);
            case AudioHeaderCheck::Verdict::refused:
                return std::nullopt;
            case AudioHeaderCheck::Verdict::accepted:
                break;
        }

        if (! allowed (extensionsOf (check.layout.format)))
            return std::nullopt;

        // What a WAV file says of itself goes to its outputs, which are little-endian.
        const auto isPlainWav = check.layout.format == CheckedAudioLayout::Format::wav && ! check.layout.bigEndian;
        // The chunks are read while the probe is still open, since they come from that stream and
        // not from the rebuilt one.
        auto chunks = isPlainWav ? readMetadataChunks (*probe) : std::vector<SourceMetadata::Chunk> {};
        probe.reset();

        auto decoder = openChecked (open, check.layout);

        // Without chunks the decoder keeps the empty metadata it started with.
        if (decoder.has_value() && ! chunks.empty())
            decoder->metadata = std::make_shared<SourceMetadata> (SourceMetadata { std::move (chunks), {} });

        return decoder;
    }

    /** The source's own shape, when fits allows it. */
    StoragePlan exactShape (const MemoryCheck& fits)
    {
        // An empty check sets no limit. The cast to int holds because OpenedSource::open has
        // already refused sources with more frames than an int can count.
        return [fits] (int numChannels, juce::int64 numFrames) -> std::optional<BufferShape> {
            if (fits && ! fits (numChannels, numFrames))
                return std::nullopt;
            return BufferShape { numChannels, static_cast<int> (numFrames) };
        };
    }

    // The outcomes of decoding, plus the one that arises before it, when the storage is refused or
    // can't be allocated.
    enum class ReadOutcome
    {
        read,
        undecodable,
        notFinite,
        notEnoughMemory
    };

    ReadOutcome outcomeOf (DecodeOutcome decoded)
    {
        switch (decoded)
        {
            case DecodeOutcome::undecodable:
                return ReadOutcome::undecodable;
            case DecodeOutcome::notFinite:
                return ReadOutcome::notFinite;
            case DecodeOutcome::decoded:
                break;
        }
        return ReadOutcome::read;
    }

    /** Allocates what the plan asks for and decodes the source into its head. Allocation may
        still throw std::bad_alloc when memory runs out.
    */
    ReadOutcome readInto (const Decoder& decoder, const StoragePlan& plan, ParallelFor* threads, LoadedSource& result)
    {
        const auto shape = plan (decoder.numChannels, decoder.numFrames);

        // A plan may ask for more room than the source needs but not for less. A shape that is too
        // small is reported like a refused one, so decoding never writes outside the storage.
        if (! shape.has_value() || shape->numChannels < decoder.numChannels || shape->numSamples < decoder.numFrames)
            return ReadOutcome::notEnoughMemory;

        auto& storage = result.audio.buffer;
        storage.setSize (shape->numChannels, shape->numSamples);
        result.numChannels = decoder.numChannels;
        result.numFrames = static_cast<int> (decoder.numFrames);

        // A view onto the storage, not a copy. With a plan of 4 channels by 96,000 samples for a
        // stereo source of 48,000 frames, it covers the first 2 channels and their first 48,000
        // samples. The rest is not written here, so a caller that asks for extra room must not
        // expect silence in it.
        juce::AudioBuffer<float> source (storage.getArrayOfWritePointers(), result.numChannels, result.numFrames);

        // readAt checks for finite samples itself, so its outcome is final. Formats without it
        // take the path below even when threads are given, and are checked afterwards.
        if (threads != nullptr && threads->getNumThreads() > 1 && decoder.readAt)
            return outcomeOf (decoder.readAt (0, source, threads));

        if (! decoder.read (source))
            return ReadOutcome::undecodable;
        return holdsOnlyFiniteSamples (source) ? ReadOutcome::read : ReadOutcome::notFinite;
    }

    /** The text of a failed read. */
    juce::String failureText (ReadOutcome outcome, const juce::String& path)
    {
        switch (outcome)
        {
            case ReadOutcome::undecodable:
                return FailureTexts::couldNotOpen (path);
            case ReadOutcome::notFinite:
                return FailureTexts::notFinite (path);
            case ReadOutcome::notEnoughMemory:
                return FailureTexts::notEnoughMemoryToConvolve (path);
            case ReadOutcome::read:
                break;
        }
        return {};
    }
} // namespace

// Opens the stream and settles its limits before any sample buffer is allocated. An empty
// extension allows each format, and case is ignored, so ".WAV" is read as WAV. On failure it
// returns null with the reason in errorMessage; an empty source is no failure and gives an object
// with 0 channels and 0 frames.
std::unique_ptr<OpenedSource> OpenedSource::open (const AudioStreamOpener& open, const juce::String& path, const juce::String& extension, juce::String& errorMessage, juce::int64 maxSamples)
{
    const auto allowed = [&extension] (const juce::StringArray& extensions) {
        return extension.isEmpty() || extensions.contains (extension, true);
    };
    std::optional<Decoder> decoder;
    try
    {
        decoder = openDecoder (open, allowed);
    }
    catch (const std::bad_alloc&)
    {
        errorMessage = FailureTexts::notEnoughMemoryToConvolve (path);
        return {};
    }

    if (! decoder.has_value())
    {
        errorMessage = FailureTexts::couldNotOpen (path);
        return {};
    }

    // Either count being zero makes the source empty, so both are cleared and callers can test the
    // frames alone. The tooLong flag is tested first because such a decoder has 0 frames too.
    if (! decoder->tooLong && (decoder->numChannels <= 0 || decoder->numFrames <= 0))
    {
        decoder->numFrames = 0;
        // The limit counts frames per channel and is never above 2,147,483,647, because buffers
        // are sized with an int.
        decoder->numChannels = 0;
    }
    else if (decoder->tooLong || decoder->numFrames > juce::jmin<juce::int64> (maxSamples, std::numeric_limits<int>::max()))
    {
        errorMessage = FailureTexts::tooLongToConvolve (path);
        return {};
    }

    return std::unique_ptr<OpenedSource> (new OpenedSource (std::make_unique<Decoder> (std::move (*decoder)), path));
}

// Opens a file by the same path as a stream, naming it by its full path in messages. A file
// without an extension is refused here, whereas a stream without one may be any format.
std::unique_ptr<OpenedSource> OpenedSource::open (const juce::File& file, juce::String& errorMessage, juce::int64 maxSamples)
{
    // As with the framework's format manager, the extension says which format the file is
    // read as. Every reader, a piece's too, reads the one version of the file opened here.
    const auto opened = file.getFileExtension().isEmpty() ? nullptr : OpenedFile::open (file);

    if (opened == nullptr)
    {
        errorMessage = FailureTexts::couldNotOpen (file.getFullPathName());
        return {};
    }

    // The function holds on to the opened file, so the file stays available to readers that open
    // further streams later.
    const auto stream = [opened]() -> std::unique_ptr<juce::InputStream> { return opened->stream (readAheadBytes); };
    return open (stream, file.getFullPathName(), file.getFileExtension(), errorMessage, maxSamples);
}

OpenedSource::OpenedSource (std::unique_ptr<Decoder> decoderToUse, const juce::String& pathToName)
    : decoder (std::move (decoderToUse)), path (pathToName)
{
}

OpenedSource::~OpenedSource() = default;

int OpenedSource::getNumChannels() const noexcept { return decoder->numChannels; }
juce::int64 OpenedSource::getNumFrames() const noexcept { return decoder->numFrames; }
double OpenedSource::getSampleRate() const noexcept { return decoder->sampleRate; }
int OpenedSource::getBitDepth() const noexcept { return BitDepth::standard (decoder->bitsPerSample); }
// False for FLAC, Ogg Vorbis and empty sources, which have no readAt. Ask this before calling
// readSegment.
bool OpenedSource::readsInSegments() const noexcept { return static_cast<bool> (decoder->readAt); }
const std::shared_ptr<const SourceMetadata>& OpenedSource::getMetadata() const noexcept { return decoder->metadata; }

// Decodes destination's length of frames from start on. The caller must keep the range inside the
// source and match its channel count, which the assertion tests in debug builds only. On success
// errorMessage is set to an empty text, so an earlier message in it is lost.
bool OpenedSource::readSegment (juce::int64 start, juce::AudioBuffer<float>& destination, juce::String& errorMessage, ParallelFor* threads) const
{
    jassert (readsInSegments() && destination.getNumChannels() == getNumChannels() && start + destination.getNumSamples() <= getNumFrames());
    // This value stands if the read throws std::bad_alloc, which is why the handler below has
    // nothing to do.
    auto outcome = ReadOutcome::notEnoughMemory;

    try
    {
        outcome = outcomeOf (decoder->readAt (start, destination, threads));
    }
    catch (const std::bad_alloc&)
    {
    }

    errorMessage = failureText (outcome, path);
    return outcome == ReadOutcome::read;
}

// Decodes the source from its first frame into the storage that the plan shapes. On success
// errorMessage is left as it was, and on failure an empty result is returned, never a partly
// decoded one.
LoadedSource OpenedSource::readWhole (juce::String& errorMessage, const StoragePlan& plan, ParallelFor* threads) const
{
    LoadedSource result;
    result.audio.sampleRate = getSampleRate();
    result.audio.bitDepth = getBitDepth();

    // An empty source returns its rate and bit depth without asking the plan, and it has no read
    // function to call.
    if (getNumFrames() == 0)
        return result;

    auto outcome = ReadOutcome::notEnoughMemory;
    try
    {
        outcome = readInto (*decoder, plan, threads, result);
    }
    catch (const std::bad_alloc&)
    {
        // Memory that ran out while allocating: the same reason as a plan that refused.
    }

    if (outcome == ReadOutcome::read)
        return result;

    errorMessage = failureText (outcome, path);
    return {};
}

namespace
{
    LoadedSource loadSource (const AudioStreamOpener& open, const juce::String& path, const juce::String& extension, juce::String& errorMessage, juce::int64 maxSamples, const StoragePlan& plan, ParallelFor* threads)
    {
        const auto source = OpenedSource::open (open, path, extension, errorMessage, maxSamples);
        // The source lives only for this read. If it doesn't open, errorMessage already holds the
        // reason and the empty result goes with it.
        return source != nullptr ? source->readWhole (errorMessage, plan, threads) : LoadedSource {};
    }
} // namespace

LoadedAudio loadAudio (const AudioStreamOpener& open, const juce::String& path, juce::String& errorMessage, juce::int64 maxSamples, const MemoryCheck& fits)
{
    // The empty extension lets the content alone decide the format.
    return loadAudio (open, path, {}, errorMessage, maxSamples, fits);
}

LoadedAudio loadAudio (const AudioStreamOpener& open, const juce::String& path, const juce::String& extension, juce::String& errorMessage, juce::int64 maxSamples, const MemoryCheck& fits, ParallelFor* threads)
{
    return loadSource (open, path, extension, errorMessage, maxSamples, exactShape (fits), threads).audio;
}

LoadedAudio loadAudioFile (const juce::File& file, juce::String& errorMessage, juce::int64 maxSamples, const MemoryCheck& fits)
{
    // The exact shape makes the buffer as large as the source, so the separate channel and frame
    // counts can be dropped.
    return loadSourceFile (file, errorMessage, maxSamples, exactShape (fits)).audio;
}

// The caller's plan may make the buffer larger than the source, so the result's numChannels and
// numFrames, not the buffer's size, tell how much of it was decoded.
LoadedSource loadSourceFile (const juce::File& file, juce::String& errorMessage, juce::int64 maxSamples, const StoragePlan& plan, ParallelFor* threads)
{
    const auto source = OpenedSource::open (file, errorMessage, maxSamples);
    return source != nullptr ? source->readWhole (errorMessage, plan, threads) : LoadedSource {};
}
} // namespace tarvox
