/*
 * Checks, byte for byte, the metadata chunks written after a WAV file's samples when the output
 * starts at a later frame of its source. The helpers build bext, cue and sampler bodies from a few
 * numbers, and each case lists the source's chunks beside those expected. trailing lays the
 * expected ones out as in a file, so their order, sizes and padding are compared too.
 */
#include "write/WavMetadataChunks.h"
#include "FileBuilder.h"

#include <gtest/gtest.h>

using namespace tarvox;

namespace
{
SourceMetadata::Chunk chunk (const char* id, const std::vector<juce::uint8>& body)
{
    SourceMetadata::Chunk made;
    // Copies four characters without a terminator, which is why trailing gives the length when it
    // reads the id back.
    std::memcpy (made.id, id, 4);
    made.body = juce::MemoryBlock (body.data(), body.size());
    return made;
}

/** Cue points at these frames, with ids from 1. */
std::vector<juce::uint8> cues (const std::vector<juce::uint32>& frames, juce::uint32 firstId = 1)
{
    Bytes body;
    body.u32 (static_cast<juce::uint32> (frames.size()));
    // Each point takes 24 bytes and holds its frame twice, as position and as sample offset, so a
    // shift has to change both.
    for (size_t i = 0; i < frames.size(); ++i)
        body.u32 (firstId + static_cast<juce::uint32> (i)).u32 (frames[i]).text ("data").u32 (0).u32 (0).u32 (frames[i]);
    return body;
}

/** A sampler chunk with these loops, followed by its own two bytes of data. */
std::vector<juce::uint8> sampler (const std::vector<std::pair<juce::uint32, juce::uint32>>& loops, juce::uint32 firstId = 1)
{
    Bytes body;
    // Nine 32-bit fields, the last two being the number of loops and the size of the data after
    // them, which matches the two bytes added at the end.
    body.u32 (0).u32 (0).u32 (20833).u32 (60).u32 (0).u32 (0).u32 (0).u32 (static_cast<juce::uint32> (loops.size())).u32 (2);
    for (size_t i = 0; i < loops.size(); ++i)
        body.u32 (firstId + static_cast<juce::uint32> (i)).u32 (0).u32 (loops[i].first).u32 (loops[i].second).u32 (0).u32 (0);
    return body.raw ({ 0xab, 0xcd });
}

std::vector<juce::uint8> bext (juce::uint64 timeReference)
{
    // The odd length of 603 makes a pad byte necessary, and the filler shows whether bytes other
    // than the time are left alone.
    std::vector<juce::uint8> body (603, 0x20);
    // The time reference is 8 bytes from offset 338, lowest byte first.
    for (int i = 0; i < 8; ++i)
        body[338 + static_cast<size_t> (i)] = static_cast<juce::uint8> (timeReference >> (8 * i));
    return body;
}

/** The chunks as they follow a WAV file's samples. */
std::vector<juce::uint8> trailing (const std::vector<SourceMetadata::Chunk>& chunks)
{
    Bytes bytes;
    for (const auto& c : chunks)
    {
        bytes.text (std::string (c.id, 4).c_str()).u32 (static_cast<juce::uint32> (c.body.getSize()));
        bytes.raw (std::vector<juce::uint8> (static_cast<const juce::uint8*> (c.body.getData()), static_cast<const juce::uint8*> (c.body.getData()) + c.body.getSize()));
        // Chunks start on even bytes; the pad byte is not counted in the size.
        if ((c.body.getSize() & 1) != 0)
            bytes.raw ({ 0 });
    }
    return bytes;
}

struct ShiftCase
{
    const char* name;
    juce::int64 firstSourceFrame;
    std::vector<SourceMetadata::Chunk> source, expected;
};

class WavMetadataChunksTest : public ::testing::TestWithParam<ShiftCase>
{
};
} // namespace

// An output that starts later in its source moves its markers back with it: what would come
// before its start is left out, and the broadcast time of its first frame moves on.
TEST_P (WavMetadataChunksTest, MovesTheMarkersWithTheOutputsStart)
{
    const auto& c = GetParam();
    SourceMetadata metadata;
    metadata.wavChunks = c.source;

    const auto made = WavMetadataChunks::make (metadata, c.firstSourceFrame);
    const auto expected = trailing (c.expected);

    EXPECT_EQ (std::vector<juce::uint8> (static_cast<const juce::uint8*> (made.getData()), static_cast<const juce::uint8*> (made.getData()) + made.getSize()), expected);
}

// With a start at frame 100, the time 1000 becomes 1100, the cue at 50 is dropped, and those at
// 100 and 400 move to 0 and 300 with their ids 2 and 3 kept. The loop from 50 to 300 begins before
// the start and is dropped whole, not shortened; the one from 150 to 300 becomes 50 to 200. When
// no marker is left, the cue and sampler chunks are still written, with a count of 0.
INSTANTIATE_TEST_SUITE_P (
    Shifts,
    WavMetadataChunksTest,
    ::testing::Values (
        ShiftCase { "fromTheFirstFrame",
                    0,
                    { chunk ("bext", bext (1000)), chunk ("cue ", cues ({ 0, 50 })), chunk ("smpl", sampler ({ { 10, 20 } })), chunk ("iXML", { 'x' }) },
                    { chunk ("bext", bext (1000)), chunk ("cue ", cues ({ 0, 50 })), chunk ("smpl", sampler ({ { 10, 20 } })), chunk ("iXML", { 'x' }) } },
        ShiftCase { "laterInTheSource",
                    100,
                    { chunk ("bext", bext (1000)), chunk ("cue ", cues ({ 50, 100, 400 })), chunk ("smpl", sampler ({ { 50, 300 }, { 150, 300 } })), chunk ("LIST", { 'I', 'N', 'F', 'O' }) },
                    { chunk ("bext", bext (1100)), chunk ("cue ", cues ({ 0, 300 }, 2)), chunk ("smpl", sampler ({ { 50, 200 } }, 2)), chunk ("LIST", { 'I', 'N', 'F', 'O' }) } },
        ShiftCase { "pastEveryMarker",
                    1000,
                    { chunk ("cue ", cues ({ 50 })), chunk ("smpl", sampler ({ { 50, 300 } })) },
                    { chunk ("cue ", cues ({})), chunk ("smpl", sampler ({})) } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
