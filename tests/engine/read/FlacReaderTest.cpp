/*
 * Encodes noise as FLAC, changes chosen bytes of the stream and loads the result through
 * loadAudioFile. The helpers that edit take the bytes by value and return the changed copy, so
 * edits can be nested and one encoded part can serve many cases. Streams that are merely joined or
 * of unknown length must load in full, while damaged or inconsistent ones must give the
 * couldNotOpen text and no samples.
 */
#include "TestFiles.h"
#include "base/FailureTexts.h"
#include "read/AudioLoading.h"

#include <juce_audio_formats/juce_audio_formats.h>

using namespace tarvox;

namespace
{
using FlacBytes = std::vector<juce::uint8>;

// STREAMINFO follows "fLaC" and its block header; these are offsets into the file.
constexpr size_t channelsAndDepth = 20, totalFramesEnd = 26, md5Start = 26, md5End = 42;

// Writes 10000 frames of noise to a new file in folder and returns that file's bytes. Different
// seeds are used for parts that are to be joined.
FlacBytes encode (const juce::File& folder, int channels, double rate, int bits, juce::int64 seed)
{
    auto audio = makeNoise (channels, 10000, seed);
    audio.applyGain (0.5f);
    const auto file = folder.getNonexistentChildFile ("part", ".flac");
    {
        auto stream = file.createOutputStream();
        // The writer finishes the file in its destructor, so it lives in a scope that ends before
        // the bytes are read back.
        std::unique_ptr<juce::AudioFormatWriter> writer (juce::FlacAudioFormat().createWriterFor (stream.get(), rate, static_cast<unsigned> (channels), bits, {}, 0));
        // The writer owns the stream from here on; without the release it would be deleted twice.
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* data = static_cast<const juce::uint8*> (block.getData());
    return { data, data + block.getSize() };
}

/** Where the first frame starts: after the last metadata block. */
size_t audioStart (const FlacBytes& bytes)
{
    size_t position = 4;
    for (bool last = false; ! last;)
    {
        // The top bit of a block header's first byte marks the last metadata block.
        last = (bytes[position] & 0x80) != 0;
        // Skips the 4 header bytes and the block's 24-bit big-endian length. A STREAMINFO of 34
        // bytes moves position from 4 to 42, which is md5End.
        position += 4 + ((size_t { bytes[position + 1] } << 16) | (size_t { bytes[position + 2] } << 8) | bytes[position + 3]);
    }
    return position;
}

// The count has 36 bits: the low half of byte 21, then bytes 22 to 25, highest first. 10000 frames
// end in the bytes 0x27 0x10.
juce::uint64 totalFrames (const FlacBytes& bytes)
{
    juce::uint64 frames = bytes[totalFramesEnd - 5] & 0x0f;
    for (auto i = totalFramesEnd - 4; i < totalFramesEnd; ++i)
        frames = (frames << 8) | bytes[i];
    return frames;
}

FlacBytes withTotalFrames (FlacBytes bytes, juce::uint64 frames)
{
    // The upper four bits of this byte belong to the sample depth and must survive the edit.
    bytes[totalFramesEnd - 5] = static_cast<juce::uint8> ((bytes[totalFramesEnd - 5] & 0xf0) | ((frames >> 32) & 0x0f));
    for (size_t i = 0; i < 4; ++i)
        bytes[totalFramesEnd - 1 - i] = static_cast<juce::uint8> (frames >> (8 * i));
    return bytes;
}

/** Without a stored MD5, only the reader's own checks can find the fault. */
FlacBytes withoutMd5 (FlacBytes bytes)
{
    for (auto i = md5Start; i < md5End; ++i)
        bytes.at (i) = 0;
    return bytes;
}

/** The frames of second appended to first, under first's STREAMINFO counting both. */
FlacBytes joined (const FlacBytes& first, const FlacBytes& second)
{
    // The MD5 of first covers only its own samples, so it is cleared; otherwise it could not match
    // the joined audio.
    auto bytes = withoutMd5 (withTotalFrames (first, totalFrames (first) + totalFrames (second)));
    bytes.insert (bytes.end(), second.begin() + static_cast<std::ptrdiff_t> (audioStart (second)), second.end());
    return bytes;
}

// Replaces file with bytes and loads it. The error text is returned, empty on success, and the
// number of loaded frames goes to numSamples.
juce::String load (const juce::File& file, const FlacBytes& bytes, int& numSamples)
{
    file.replaceWithData (bytes.data(), bytes.size());
    juce::String error;
    numSamples = loadAudioFile (file, error).buffer.getNumSamples();
    return error;
}

class FlacReaderTest : public TemporaryFolderTest
{
};
} // namespace

TEST_F (FlacReaderTest, AStreamJoinedFromAlikePartsLoadsAsOne)
{
    // The joins below differ from this one only in the one property they change.
    const auto part = encode (folder, 1, 44100.0, 16, 1);
    int numSamples = 0;

    EXPECT_TRUE (load (folder.getChildFile ("alike.flac"), joined (part, encode (folder, 1, 44100.0, 16, 2)), numSamples).isEmpty());
    // Each part holds 10000 frames, so this count shows that reading went on past the join.
    EXPECT_EQ (numSamples, 20000);
}

TEST_F (FlacReaderTest, AStreamOfUnknownLengthIsReadToItsEnd)
{
    // What an encoder writing to a pipe leaves: a total of 0, with or without the MD5.
    const auto stereo = encode (folder, 2, 48000.0, 24, 3);
    const auto known = folder.getChildFile ("known.flac");
    known.replaceWithData (stereo.data(), stereo.size());
    juce::String error;
    const auto reference = loadAudioFile (known, error);
    ASSERT_TRUE (error.isEmpty()) << error;

    for (const auto& bytes : { withTotalFrames (stereo, 0), withoutMd5 (withTotalFrames (stereo, 0)) })
    {
        const auto file = folder.getChildFile ("unknown.flac");
        file.replaceWithData (bytes.data(), bytes.size());
        const auto loaded = loadAudioFile (file, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        // This has to stop the test on a mismatch, since the memcmp below reads 10000 floats from
        // each channel.
        ASSERT_EQ (loaded.buffer.getNumSamples(), 10000);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ (std::memcmp (loaded.buffer.getReadPointer (c), reference.buffer.getReadPointer (c), 10000 * sizeof (float)), 0) << "channel " << c;
    }
}

TEST_F (FlacReaderTest, AFileThatDoesNotDecodeCompletelyAndConsistentlyCannotBeOpened)
{
    const auto mono = encode (folder, 1, 44100.0, 16, 1);
    const auto frames = audioStart (mono);

    const std::vector<std::pair<const char*, FlacBytes>> cases {
        { "damaged-frame.flac", [&] {
             auto bytes = withoutMd5 (mono);
             // Flips a byte halfway through the audio, well away from the metadata, which stays
             // intact.
             bytes[frames + (bytes.size() - frames) / 2] ^= 0xff;
             return bytes;
         }() },
        { "cut-short.flac", [&] {
             auto bytes = withoutMd5 (mono);
             // The header still promises 10000 frames, but only the first half of the frame bytes
             // remains.
             bytes.resize (frames + (bytes.size() - frames) / 2);
             return bytes;
         }() },
        { "claims-more-frames.flac", withoutMd5 (withTotalFrames (mono, totalFrames (mono) + 4096)) },
        { "unknown-length-md5-mismatch.flac", [&] {
             auto bytes = withTotalFrames (mono, 0);
             // The total is unknown and the frames are intact, so the changed MD5 is the only
             // fault to find.
             bytes[md5Start] ^= 0xff;
             return bytes;
         }() },
        { "unknown-length-rate-changes.flac", withTotalFrames (joined (mono, encode (folder, 1, 48000.0, 16, 2)), 0) },
        { "md5-mismatch.flac", [&] {
             auto bytes = mono;
             bytes[md5Start] ^= 0xff;
             return bytes;
         }() },
        { "claims-five-channels.flac", [&] {
             auto bytes = withoutMd5 (mono);
             // The channel count is stored less one in bits 1 to 3. The mask 0xf1 clears them and
             // 4 << 1 claims five channels, while the frames stay mono.
             bytes[channelsAndDepth] = static_cast<juce::uint8> ((bytes[channelsAndDepth] & 0xf1) | (4 << 1));
             return bytes;
         }() },
        { "channels-change.flac", joined (mono, encode (folder, 2, 44100.0, 16, 2)) },
        { "rate-changes.flac", joined (mono, encode (folder, 1, 48000.0, 16, 2)) },
        { "depth-changes.flac", joined (mono, encode (folder, 1, 44100.0, 24, 2)) },
    };

    for (const auto& [name, bytes] : cases)
    {
        const auto file = folder.getChildFile (name);
        // Starts at -1 so that the 0 checked below must have come from the load.
        int numSamples = -1;
        EXPECT_EQ (load (file, bytes, numSamples), FailureTexts::couldNotOpen (file.getFullPathName())) << name;
        EXPECT_EQ (numSamples, 0) << name;
    }
}
