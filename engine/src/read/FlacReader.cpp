/*
 * Decodes a FLAC stream through libFLAC, whose callbacks fetch bytes from the owned stream and
 * deliver metadata, frames and errors back to the reader. Opening runs the decoder just past the
 * metadata, so the shape is known before a sample is decoded; reading then runs it to the end,
 * once. The callbacks cannot fail by exception, so they record trouble in a damaged flag that is
 * never cleared and is tested after the decoder returns. A stream of unknown length is decoded by
 * a second, throwaway reader first.
 */
#include "read/FlacReader.h"

#include <cmath>

namespace tarvox
{
namespace
{
    // The pointer is the one openStream registers with the decoder, so it is a live FlacReader
    // during every callback.
    FlacReader& readerOf (void* self) { return *static_cast<FlacReader*> (self); }
} // namespace

FlacReader::FlacReader (std::unique_ptr<juce::InputStream> streamToUse)
    : stream (std::move (streamToUse)), decoder (FLAC__stream_decoder_new())
{
}

FlacReader::~FlacReader()
{
    if (decoder != nullptr)
        FLAC__stream_decoder_delete (decoder);
}

std::unique_ptr<FlacReader> FlacReader::open (const std::function<std::unique_ptr<juce::InputStream>()>& open)
{
    auto reader = openStream (open());

    if (reader == nullptr || reader->totalFrames > 0)
        return reader;

    // Counting uses up a decoder, as it runs to the end and is finished. A second reader does it,
    // and the first stays just past its metadata, ready for read.
    auto counter = openStream (open());
    const auto counted = counter != nullptr ? counter->countFrames() : std::nullopt;

    if (! counted.has_value())
        return nullptr;

    reader->totalFrames = *counted;
    return reader;
}

std::unique_ptr<FlacReader> FlacReader::openStream (std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return nullptr;

    // The reader must have its final address before the decoder is initialised, because libFLAC
    // keeps that address for the callbacks.
    std::unique_ptr<FlacReader> reader (new FlacReader (std::move (stream)));
    auto* decoder = reader->decoder;

    // libFLAC accepts these settings only before initialisation. By default it reports STREAMINFO
    // alone, so comments have to be asked for.
    if (decoder == nullptr || ! FLAC__stream_decoder_set_md5_checking (decoder, true)
        || ! FLAC__stream_decoder_set_metadata_respond (decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT))
        return nullptr;

    const auto status = FLAC__stream_decoder_init_stream (decoder, readBytes, seekTo, tell, lengthOf, isAtEnd, takeFrame, takeMetadata, noteError, reader.get());

    if (status != FLAC__STREAM_DECODER_INIT_STATUS_OK || ! FLAC__stream_decoder_process_until_end_of_metadata (decoder))
        return nullptr;

    // The shape was filled in by takeMetadata during the call above. An error reported on the way
    // there also rejects the stream.
    const auto usable = reader->channels >= 1 && reader->rate >= 1.0 && reader->bits >= 4 && reader->bits <= 32;
    if (! reader->haveStreamInfo || ! usable || reader->damaged)
        return nullptr;
    return reader;
}

// Works once per reader: finishing the decoder leaves it uninitialised, and framesDecoded is not
// reset.
bool FlacReader::read (juce::AudioBuffer<float>& buffer)
{
    jassert (buffer.getNumChannels() == channels && buffer.getNumSamples() == totalFrames);

    // takeFrame writes through this pointer and aborts when it is null, so it is set only while
    // the decoder runs.
    destination = &buffer;
    const auto decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder);
    destination = nullptr;

    // Finishing compares the MD5 of what was decoded with the one STREAMINFO stores, if any.
    const auto md5Matches = FLAC__stream_decoder_finish (decoder);
    // takeFrame already stops a stream with too many frames; the last comparison catches one that
    // ends early.
    return decoded && md5Matches && ! damaged && framesDecoded == totalFrames;
}

std::optional<juce::int64> FlacReader::countFrames()
{
    counting = true;
    const auto decoded = FLAC__stream_decoder_process_until_end_of_stream (decoder);
    const auto md5Matches = FLAC__stream_decoder_finish (decoder);

    // A frame of another shape sets damaged in takeFrame, so a count is given only for a stream of
    // one consistent shape.
    if (! decoded || ! md5Matches || damaged)
        return std::nullopt;
    return framesDecoded;
}

FLAC__StreamDecoderReadStatus FlacReader::readBytes (const FLAC__StreamDecoder*, FLAC__byte bytes[], size_t* count, void* self)
{
    // libFLAC accepts fewer bytes than it asks for, so the cap merely keeps the count within an
    // int. A negative result from the stream is taken as 0, which ends the stream.
    const auto wanted = static_cast<int> (juce::jmin<size_t> (*count, 1 << 20));
    const auto got = juce::jmax (0, readerOf (self).stream->read (bytes, wanted));
    *count = static_cast<size_t> (got);
    return got > 0 ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

FLAC__StreamDecoderSeekStatus FlacReader::seekTo (const FLAC__StreamDecoder*, FLAC__uint64 offset, void* self)
{
    auto& input = *readerOf (self).stream;
    // Compared while still unsigned, so that a huge offset is refused before it is converted to a
    // signed position.
    if (offset > static_cast<FLAC__uint64> (input.getTotalLength()) || ! input.setPosition (static_cast<juce::int64> (offset)))
        return FLAC__STREAM_DECODER_SEEK_STATUS_ERROR;
    return FLAC__STREAM_DECODER_SEEK_STATUS_OK;
}

FLAC__StreamDecoderTellStatus FlacReader::tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* self)
{
    *offset = static_cast<FLAC__uint64> (readerOf (self).stream->getPosition());
    return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderLengthStatus FlacReader::lengthOf (const FLAC__StreamDecoder*, FLAC__uint64* length, void* self)
{
    *length = static_cast<FLAC__uint64> (readerOf (self).stream->getTotalLength());
    return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
}

FLAC__bool FlacReader::isAtEnd (const FLAC__StreamDecoder*, void* self)
{
    return readerOf (self).stream->isExhausted();
}

FLAC__StreamDecoderWriteStatus FlacReader::takeFrame (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const samples[], void* self)
{
    auto& reader = readerOf (self);
    const auto& header = frame->header;
    const auto blockSize = static_cast<int> (header.blocksize);

    // Each FLAC frame header carries its own shape, which may differ from STREAMINFO. The buffer
    // and the scale below rely on the two agreeing.
    const auto alike = static_cast<int> (header.channels) == reader.channels && static_cast<double> (header.sample_rate) == reader.rate
                       && static_cast<int> (header.bits_per_sample) == reader.bits;

    // A frame that is not alike falls through while counting, and is refused below because there
    // is no destination.
    if (reader.counting && alike)
    {
        reader.framesDecoded += blockSize;
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    // Checked before writing, so a block can't run past the buffer. With 10000 frames in blocks of
    // 4096, a third full block would reach 12288 and aborts, while a last block of 1808 fits
    // exactly.
    if (reader.destination == nullptr || ! alike || reader.framesDecoded + blockSize > reader.totalFrames)
    {
        reader.damaged = true;
        return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    // The scale of a full-width integer: the same floats as shifting to 32 bits and back.
    const auto scale = std::ldexp (1.0f, 1 - reader.bits);
    // Fits an int, since the check above keeps it within the buffer's length. At 16 bits the scale
    // is 1/32768, so -32768 becomes -1.0.
    const auto start = static_cast<int> (reader.framesDecoded);

    for (int c = 0; c < reader.channels; ++c)
    {
        auto* out = reader.destination->getWritePointer (c, start);
        for (int i = 0; i < blockSize; ++i)
            out[i] = static_cast<float> (samples[c][i]) * scale;
    }

    reader.framesDecoded += blockSize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void FlacReader::takeMetadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* self)
{
    auto& reader = readerOf (self);

    if (metadata->type == FLAC__METADATA_TYPE_VORBIS_COMMENT)
    {
        const auto& block = metadata->data.vorbis_comment;

        // Nothing may be thrown through libFLAC: comments there is no memory for are not carried.
        try
        {
            // Entries are copied by their stored length, so a zero byte inside one does not cut it
            // short.
            for (FLAC__uint32 i = 0; i < block.num_comments; ++i)
                reader.comments.emplace_back (reinterpret_cast<const char*> (block.comments[i].entry), block.comments[i].length);
        }
        catch (const std::bad_alloc&)
        {
            // Drops those already copied too, so the comments are complete or absent.
            reader.comments.clear();
        }
        return;
    }

    if (metadata->type != FLAC__METADATA_TYPE_STREAMINFO)
        return;

    const auto& info = metadata->data.stream_info;
    reader.haveStreamInfo = true;
    reader.channels = static_cast<int> (info.channels);
    reader.rate = static_cast<double> (info.sample_rate);
    reader.bits = static_cast<int> (info.bits_per_sample);
    // STREAMINFO counts samples per channel, which are frames; 0 stands for unknown and makes open
    // count them.
    reader.totalFrames = static_cast<juce::int64> (info.total_samples);
}

void FlacReader::noteError (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* self)
{
    // libFLAC resynchronises after an error and may still report success, so the flag is what
    // makes the stream fail.
    readerOf (self).damaged = true;
}
} // namespace tarvox
