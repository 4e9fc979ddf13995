/*
 * Lets libsndfile read a JUCE stream through a table of callbacks, and turns its interleaved
 * output into separate channels. The reader owns both the stream and the libsndfile handle, whose
 * read position is shared state, so threads that decode at once need a reader each. Every read
 * seeks first and does not depend on where the previous one stopped.
 */
#include "read/SndfileReader.h"

#include "base/AddressSpace.h"

#include <cstdio>
#include <vector>

namespace tarvox
{
namespace
{
    juce::InputStream& streamOf (void* user) { return *static_cast<juce::InputStream*> (user); }

    sf_count_t lengthOf (void* user) { return streamOf (user).getTotalLength(); }
    sf_count_t positionOf (void* user) { return streamOf (user).getPosition(); }
    // Fills the table's write slot; the file is opened for reading.
    sf_count_t writeNothing (const void*, sf_count_t, void*) { return 0; }

    sf_count_t seekTo (sf_count_t offset, int whence, void* user)
    {
        auto& stream = streamOf (user);
        const auto base = whence == SEEK_CUR ? stream.getPosition() : whence == SEEK_END ? stream.getTotalLength()
                                                                                         : 0;

        if (! stream.setPosition (base + offset))
            return -1;
        // Reports where the stream landed, so libsndfile sees a clamped seek. SEEK_END with offset
        // -10 in a 60-byte stream gives 50.
        return stream.getPosition();
    }

    sf_count_t readInto (void* destination, sf_count_t count, void* user)
    {
        const auto wanted = static_cast<int> (juce::jmin<sf_count_t> (count, std::numeric_limits<int>::max()));
        return juce::jmax (0, streamOf (user).read (destination, wanted));
    }
} // namespace

// The initialisers follow SF_VIRTUAL_IO's field order: length, seek, read, write, tell.
SndfileReader::SndfileReader (std::unique_ptr<juce::InputStream> streamToUse)
    : stream (std::move (streamToUse)), io { lengthOf, seekTo, readInto, writeNothing, positionOf }
{
}

SndfileReader::~SndfileReader()
{
    // Closed while the stream still exists, since members are destroyed after this body.
    if (file != nullptr)
        sf_close (file);
}

std::unique_ptr<SndfileReader> SndfileReader::open (std::unique_ptr<juce::InputStream> stream)
{
    if (stream == nullptr)
        return nullptr;

    // libsndfile does not check every allocation of its open.
    if (! AddressSpace::hasRoomFor (size_t { 4 } << 20))
        throw std::bad_alloc();

    std::unique_ptr<SndfileReader> reader (new SndfileReader (std::move (stream)));
    reader->file = sf_open_virtual (&reader->io, SFM_READ, &reader->info, reader->stream.get());

    // Returning nothing destroys the reader, which closes a file that opened with unusable values.
    if (reader->file == nullptr || reader->info.channels < 1 || reader->info.samplerate < 1 || reader->info.frames < 0)
        return nullptr;
    return reader;
}

bool SndfileReader::read (juce::AudioBuffer<float>& buffer)
{
    jassert (buffer.getNumSamples() <= info.frames);
    return readFrames (0, buffer);
}

bool SndfileReader::readFrames (juce::int64 startFrame, juce::AudioBuffer<float>& destination)
{
    jassert (destination.getNumChannels() == info.channels && startFrame >= 0);

    if (sf_seek (file, startFrame, SEEK_SET) != startFrame)
        return false;

    constexpr int framesPerBlock = 4096;
    const auto channels = destination.getNumChannels();
    std::vector<float> interleaved (static_cast<size_t> (framesPerBlock * channels));

    for (int start = 0; start < destination.getNumSamples(); start += framesPerBlock)
    {
        // The last block may be shorter: 10000 frames are read as 4096, 4096 and 1808.
        const auto frames = juce::jmin (framesPerBlock, destination.getNumSamples() - start);

        // A short block fails the whole call, though blocks decoded earlier stay in destination.
        if (sf_readf_float (file, interleaved.data(), frames) != frames)
            return false;

        for (int c = 0; c < channels; ++c)
        {
            auto* out = destination.getWritePointer (c, start);
            // In stereo, frame 2 of channel 1 is at index 2 * 2 + 1 = 5.
            for (int f = 0; f < frames; ++f)
                out[f] = interleaved[static_cast<size_t> (f * channels + c)];
        }
    }
    return true;
}
} // namespace tarvox
