#include "CliProcess.h"
#include "FileBuilder.h"
#include "TestFiles.h"
#include "read/AudioLoading.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <sndfile.h>

#include <map>
#include <vector>

namespace
{
using Body = std::vector<juce::uint8>;

/** One chunk of a RIFF file as it is on the disk. */
struct FileChunk
{
    std::string id;
    Body body;
};

/** The chunks of a RIFF file, or nothing when its RIFF size is not its length or a chunk runs
    past the end.
*/
std::optional<std::vector<FileChunk>> chunksOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    const auto size = bytes.getSize();

    if (size < 12 || std::memcmp (data, "RIFF", 4) != 0 || juce::ByteOrder::littleEndianInt (data + 4) + 8u != size)
        return std::nullopt;

    std::vector<FileChunk> chunks;
    for (size_t position = 12; position + 8 <= size;)
    {
        const auto length = static_cast<size_t> (juce::ByteOrder::littleEndianInt (data + position + 4));
        if (position + 8 + length > size)
            return std::nullopt;
        chunks.push_back ({ std::string (reinterpret_cast<const char*> (data + position), 4), Body (data + position + 8, data + position + 8 + length) });
        position += 8 + length + (length & 1);
    }
    return chunks;
}

/** A 16-bit stereo source's samples, as the bytes of its data chunk. */
Body pcm16 (const juce::AudioBuffer<float>& buffer)
{
    Bytes bytes;
    for (int f = 0; f < buffer.getNumSamples(); ++f)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            bytes.u16 (static_cast<unsigned> (static_cast<juce::int16> (buffer.getSample (c, f) * 32767.0f)) & 0xffff);
    return bytes;
}

/** A broadcast extension: its description and its time reference; the rest is zero. */
Body bext (const char* description, juce::uint64 timeReference)
{
    Body body (602, 0);
    std::memcpy (body.data(), description, std::strlen (description));
    for (int i = 0; i < 8; ++i)
        body[338 + static_cast<size_t> (i)] = static_cast<juce::uint8> (timeReference >> (8 * i));
    return body;
}

/** A list of cue points, each at its frame in the data. */
Body cues (const std::vector<juce::uint32>& frames)
{
    Bytes body;
    body.u32 (static_cast<juce::uint32> (frames.size()));
    for (size_t i = 0; i < frames.size(); ++i)
        body.u32 (static_cast<juce::uint32> (i + 1)).u32 (frames[i]).text ("data").u32 (0).u32 (0).u32 (frames[i]);
    return body;
}

/** A sampler chunk with one forward loop. */
Body sampler (juce::uint32 loopStart, juce::uint32 loopEnd)
{
    return Bytes().u32 (0).u32 (0).u32 (20833).u32 (60).u32 (0).u32 (0).u32 (0).u32 (1).u32 (0).u32 (1).u32 (0).u32 (loopStart).u32 (loopEnd).u32 (0).u32 (0);
}

const Body infoList = Bytes().text ("INFO").text ("INAM").u32 (6).text ("Title").raw ({ 0 }).text ("IART").u32 (7).text ("Artist").raw ({ 0, 0 });
const Body labelList = Bytes().text ("adtl").text ("labl").u32 (6).u32 (1).text ("in").raw ({ 0 });
const Body ixml = Bytes().text ("<?xml version=\"1.0\"?><BWFXML><NOTE>take one</NOTE></BWFXML>");

/** Writes a 16-bit FLAC file with these Vorbis comments through libFLAC. */
void writeFlac (const juce::File& file, const juce::AudioBuffer<float>& buffer, const std::vector<std::string>& comments)
{
    auto* encoder = FLAC__stream_encoder_new();
    auto* block = FLAC__metadata_object_new (FLAC__METADATA_TYPE_VORBIS_COMMENT);

    for (const auto& comment : comments)
    {
        FLAC__StreamMetadata_VorbisComment_Entry entry { static_cast<FLAC__uint32> (comment.size()), reinterpret_cast<FLAC__byte*> (const_cast<char*> (comment.data())) };
        FLAC__metadata_object_vorbiscomment_append_comment (block, entry, true);
    }

    FLAC__stream_encoder_set_channels (encoder, static_cast<unsigned> (buffer.getNumChannels()));
    FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
    FLAC__stream_encoder_set_sample_rate (encoder, 48000);
    FLAC__stream_encoder_set_metadata (encoder, &block, 1);
    ASSERT_EQ (FLAC__stream_encoder_init_file (encoder, file.getFullPathName().toRawUTF8(), nullptr, nullptr), FLAC__STREAM_ENCODER_INIT_STATUS_OK);

    std::vector<FLAC__int32> interleaved;
    for (int f = 0; f < buffer.getNumSamples(); ++f)
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            interleaved.push_back (static_cast<FLAC__int32> (buffer.getSample (c, f) * 32767.0f));

    EXPECT_TRUE (FLAC__stream_encoder_process_interleaved (encoder, interleaved.data(), static_cast<unsigned> (buffer.getNumSamples())));
    EXPECT_TRUE (FLAC__stream_encoder_finish (encoder));
    FLAC__stream_encoder_delete (encoder);
    FLAC__metadata_object_delete (block);
}

/** The Vorbis comments of a FLAC file, as libFLAC reads them. */
std::vector<std::string> commentsOf (const juce::File& file)
{
    FLAC__StreamMetadata* tags = nullptr;
    std::vector<std::string> comments;

    if (! FLAC__metadata_get_tags (file.getFullPathName().toRawUTF8(), &tags))
        return comments;

    for (FLAC__uint32 i = 0; i < tags->data.vorbis_comment.num_comments; ++i)
        comments.emplace_back (reinterpret_cast<const char*> (tags->data.vorbis_comment.comments[i].entry), tags->data.vorbis_comment.comments[i].length);

    FLAC__metadata_object_delete (tags);
    return comments;
}

class SourceMetadataTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        capture = folder.getChildFile ("capture");
        ASSERT_TRUE (capture.createDirectory().wasOk());
        samples = makeNoise (2, 6000, 11);
        samples.applyGain (0.3f);
        writeWav (folder.getChildFile ("ir.wav"), makeNoise (2, 400, 12), 48000.0, 24);

        const auto format = wavFormat (1, 2, 48000, 192000, 4, 16);
        FileBuilder ("RIFF", "WAVE").chunk ("fmt ", format).chunk ("data", pcm16 (samples)).writeTo (folder.getChildFile ("plain.wav"));

        // Descriptions before the samples and markers after them, as recorders and editors place them.
        FileBuilder ("RIFF", "WAVE")
            .chunk ("fmt ", format)
            .chunk ("bext", bext ("Take one", 172800000))
            .chunk ("LIST", infoList)
            .chunk ("iXML", ixml)
            .chunk ("data", pcm16 (samples))
            .chunk ("LIST", labelList)
            .chunk ("cue ", cues ({ 100, 4000 }))
            .chunk ("smpl", sampler (1000, 5000))
            .chunk ("abcd", Bytes().text ("private"))
            .writeTo (folder.getChildFile ("tagged.wav"));
    }

    CliRun run (std::vector<std::string> arguments, const char* outputFolder)
    {
        EXPECT_TRUE (folder.getChildFile (outputFolder).createDirectory().wasOk());
        arguments.insert (arguments.end(), { "--ir", "ir.wav", "--output-dir", outputFolder });
        return CliProcess (folder, capture, arguments).wait();
    }

    juce::MemoryBlock bytesOf (const juce::String& path) const
    {
        juce::MemoryBlock bytes;
        folder.getChildFile (path).loadFileAsData (bytes);
        return bytes;
    }

    juce::File capture;
    juce::AudioBuffer<float> samples;
};
} // namespace

// A WAV source's bext, INFO, iXML, cue and smpl chunks follow its samples into its WAV output
// as they were, on the framework's road (one thread), the own one (several) and with dither,
// and libsndfile reads them there; the lists of other kinds and unknown chunks stay behind.
TEST_F (SourceMetadataTest, AWavSourcesChunksFollowItsSamplesIntoItsOutput)
{
    const auto onOne = run ({ "--jobs", "1", "tagged.wav" }, "one");
    const auto onSeveral = run ({ "--jobs", "4", "tagged.wav" }, "several");
    const auto dithered = run ({ "--dither", "tagged.wav" }, "dithered");

    ASSERT_EQ (onOne.exitStatus, 0) << onOne.err;
    ASSERT_EQ (onSeveral.exitStatus, 0) << onSeveral.err;
    ASSERT_EQ (dithered.exitStatus, 0) << dithered.err;
    EXPECT_TRUE (bytesOf ("one/conv_tagged.wav") == bytesOf ("several/conv_tagged.wav"));

    const std::map<std::string, Body> expected { { "bext", bext ("Take one", 172800000) }, { "LIST", infoList }, { "iXML", ixml }, { "cue ", cues ({ 100, 4000 }) }, { "smpl", sampler (1000, 5000) } };

    for (const auto* path : { "one/conv_tagged.wav", "dithered/conv_tagged.wav" })
    {
        SCOPED_TRACE (path);
        const auto chunks = chunksOf (folder.getChildFile (path));
        ASSERT_TRUE (chunks.has_value());

        std::vector<std::string> ids;
        for (const auto& chunk : *chunks)
        {
            ids.push_back (chunk.id);

            if (expected.count (chunk.id) != 0)
            {
                EXPECT_EQ (chunk.body, expected.at (chunk.id)) << chunk.id;
            }
        }

        EXPECT_EQ (ids, (std::vector<std::string> { "JUNK", "fmt ", "data", "bext", "LIST", "iXML", "cue ", "smpl" }));
    }

    SF_INFO info {};
    auto* sound = sf_open (folder.getChildFile ("several/conv_tagged.wav").getFullPathName().toRawUTF8(), SFM_READ, &info);
    ASSERT_NE (sound, nullptr);
    EXPECT_EQ (info.frames, 6000 + 400 - 1);

    SF_CUES cuePoints {};
    ASSERT_EQ (sf_command (sound, SFC_GET_CUE, &cuePoints, sizeof (cuePoints)), SF_TRUE);
    ASSERT_EQ (cuePoints.cue_count, 2u);
    EXPECT_EQ (cuePoints.cue_points[0].sample_offset, 100u);
    EXPECT_EQ (cuePoints.cue_points[1].sample_offset, 4000u);

    SF_INSTRUMENT instrument {};
    ASSERT_EQ (sf_command (sound, SFC_GET_INSTRUMENT, &instrument, sizeof (instrument)), SF_TRUE);
    ASSERT_EQ (instrument.loop_count, 1);
    EXPECT_EQ (instrument.loops[0].start, 1000u);
    EXPECT_EQ (instrument.loops[0].end, 5001u); // libsndfile gives the frame after the loop

    SF_BROADCAST_INFO broadcast {};
    ASSERT_EQ (sf_command (sound, SFC_GET_BROADCAST_INFO, &broadcast, sizeof (broadcast)), SF_TRUE);
    EXPECT_STREQ (broadcast.description, "Take one");
    EXPECT_EQ (broadcast.time_reference_low, 172800000u);

    ASSERT_NE (sf_get_string (sound, SF_STR_TITLE), nullptr);
    EXPECT_STREQ (sf_get_string (sound, SF_STR_TITLE), "Title");
    sf_close (sound);
}

// The report names what each file kept in a last column, which only a batch that kept some has;
// --strip-metadata keeps nothing, and the file is then the one of a source without chunks.
TEST_F (SourceMetadataTest, TheReportSaysWhatWasKeptAndStrippingLeavesTheSamplesAlone)
{
    const auto kept = run ({ "--report", "kept.csv", "tagged.wav", "plain.wav" }, "kept");
    const auto lines = run ({ "--report", "kept.jsonl", "tagged.wav", "plain.wav" }, "lines");
    const auto stripped = run ({ "--strip-metadata", "--report", "stripped.csv", "tagged.wav" }, "stripped");
    const auto plain = run ({ "plain.wav" }, "plain");

    ASSERT_EQ (kept.exitStatus, 0) << kept.err;
    ASSERT_EQ (stripped.exitStatus, 0) << stripped.err;
    ASSERT_EQ (plain.exitStatus, 0) << plain.err;

    const auto report = juce::StringArray::fromLines (folder.getChildFile ("kept.csv").loadFileAsString().trimEnd());
    ASSERT_EQ (report.size(), 3);
    EXPECT_TRUE (report[0].endsWith (",clipped samples,metadata")) << report[0];
    EXPECT_TRUE (report[1].endsWith (",0,bext LIST/INFO iXML cue smpl")) << report[1];
    EXPECT_TRUE (report[2].endsWith (",0,")) << report[2];

    const auto jsonLines = juce::StringArray::fromLines (folder.getChildFile ("kept.jsonl").loadFileAsString().trimEnd());
    ASSERT_EQ (jsonLines.size(), 2);
    EXPECT_TRUE (jsonLines[0].endsWith (", \"metadata\": \"bext LIST/INFO iXML cue smpl\"}")) << jsonLines[0];
    EXPECT_FALSE (jsonLines[1].contains ("metadata")) << jsonLines[1];

    EXPECT_TRUE (folder.getChildFile ("stripped.csv").loadFileAsString().startsWith ("source,output,status,frames,channels,rate,peak before gain,gain applied,clipped samples\r\n"));
    EXPECT_FALSE (folder.getChildFile ("stripped.csv").loadFileAsString().contains ("metadata"));
    EXPECT_TRUE (bytesOf ("stripped/conv_tagged.wav") == bytesOf ("plain/conv_plain.wav"));
    EXPECT_TRUE (bytesOf ("kept/conv_plain.wav") == bytesOf ("plain/conv_plain.wav"));
}

// A FLAC source's Vorbis comments go into its FLAC output, less the ReplayGain ones, which the
// new gain makes wrong; the samples and their checksum are those of the output without them.
// An output of another format than its source's keeps nothing, and its report has no column.
TEST_F (SourceMetadataTest, AFlacSourcesCommentsGoIntoItsFlacOutput)
{
    writeFlac (folder.getChildFile ("take.flac"), samples, { "TITLE=Take one", "ARTIST=\xc3\x84rtist", "REPLAYGAIN_TRACK_GAIN=-3.00 dB" });

    const auto commented = run ({ "--format", "flac", "--report", "flac.csv", "take.flac" }, "flac");
    const auto bare = run ({ "--format", "flac", "--strip-metadata", "take.flac" }, "bare");
    const auto flacToWav = run ({ "--report", "wav.csv", "take.flac" }, "toWav");
    const auto wavToFlac = run ({ "--report", "toFlac.csv", "--format", "flac", "tagged.wav" }, "toFlac");

    ASSERT_EQ (commented.exitStatus, 0) << commented.err;
    ASSERT_EQ (bare.exitStatus, 0) << bare.err;
    ASSERT_EQ (flacToWav.exitStatus, 0) << flacToWav.err;
    ASSERT_EQ (wavToFlac.exitStatus, 0) << wavToFlac.err;

    EXPECT_EQ (commentsOf (folder.getChildFile ("flac/conv_take.flac")), (std::vector<std::string> { "TITLE=Take one", "ARTIST=\xc3\x84rtist" }));
    EXPECT_TRUE (commentsOf (folder.getChildFile ("bare/conv_take.flac")).empty());
    EXPECT_TRUE (folder.getChildFile ("flac.csv").loadFileAsString().contains (",0,VORBIS_COMMENT\r\n"));

    juce::String withReason, withoutReason;
    const auto with = tarvox::loadAudioFile (folder.getChildFile ("flac/conv_take.flac"), withReason);
    const auto without = tarvox::loadAudioFile (folder.getChildFile ("bare/conv_take.flac"), withoutReason);
    ASSERT_TRUE (withReason.isEmpty()) << withReason;
    ASSERT_EQ (with.buffer.getNumSamples(), 6000 + 400 - 1);
    ASSERT_EQ (without.buffer.getNumSamples(), with.buffer.getNumSamples());

    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE (std::equal (with.buffer.getReadPointer (c), with.buffer.getReadPointer (c) + with.buffer.getNumSamples(), without.buffer.getReadPointer (c)));

    // Vorbis comments have no place in WAV, nor a WAV source's chunks in FLAC.
    EXPECT_FALSE (folder.getChildFile ("wav.csv").loadFileAsString().contains ("metadata"));
    EXPECT_FALSE (folder.getChildFile ("toFlac.csv").loadFileAsString().contains ("metadata"));
    EXPECT_EQ (chunksOf (folder.getChildFile ("toWav/conv_take.wav")).value_or (std::vector<FileChunk> {}).size(), 3u);
    EXPECT_TRUE (commentsOf (folder.getChildFile ("toFlac/conv_tagged.flac")).empty());
}
