/*
 * Builds broken and slightly wrong audio files byte by byte and checks what the loader and the
 * batch make of them. The small builders at the top put together WAV and AIFF files from chunks
 * whose declared size may differ from their content. The entries of malformed go through
 * ConvolutionEngine::processBatch together with one good file, so that error texts, their order
 * and the surviving output are checked at once. Files whose headers are wrong but whose samples
 * can still be found go straight to loadAudioFile and must give the frames they really hold.
 */
#include "FileBuilder.h"
#include "TestFiles.h"
#include "base/FailureTexts.h"
#include "read/AudioLoading.h"
#include "tarvox/ConvolutionEngine.h"

#include <chrono>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

using namespace tarvox;

namespace
{
// Four mono frames in 8 bytes: 0x4000 is 16384 / 32768 = 0.5, 0xc000 is -0.5, 0x2000 is 0.25, and
// the last is 0. The last test checks the first two values.
const std::vector<juce::uint8> pcm16 = Bytes().u16 (0x4000).u16 (0xc000).u16 (0x2000).u16 (0);
// Mono 16-bit PCM at 44100 Hz: 2 bytes a frame, so 88200 bytes a second. The bad formats below
// change one or more of these fields.
const std::vector<juce::uint8> goodFormat = wavFormat (1, 1, 44100, 88200, 2, 16);

// With the default data this is a complete file, so a case that passes its own format has its
// fault in that format alone.
FileBuilder wav (const std::vector<juce::uint8>& format, const std::vector<juce::uint8>& data = pcm16)
{
    return FileBuilder ("RIFF", "WAVE").chunk ("fmt ", format).chunk ("data", data);
}

// The chunk stands between a good format and good data, so the loader meets it before it reaches
// the samples. The declared size is written in place of the body's real one, which lets a few
// bytes claim gigabytes.
FileBuilder wavWithChunkBefore (const char* id, const std::vector<juce::uint8>& body, juce::int64 declared)
{
    return FileBuilder ("RIFF", "WAVE").chunk ("fmt ", goodFormat).chunk (id, body, declared).chunk ("data", pcm16);
}

// The sound chunk starts with two 32-bit fields, offset and block size, both 0 here. Two 16-bit
// samples follow, 0.5 and -0.5, so a mono common chunk is truthful when it states 2 frames.
FileBuilder aiff (const std::vector<juce::uint8>& common, juce::int64 ssndDeclared = -1)
{
    return FileBuilder ("FORM", "AIFF").chunk ("COMM", common).chunk ("SSND", Bytes().be32 (0).be32 (0).be16 (0x4000).be16 (0xc000), ssndDeclared);
}

// Packs the values as 32-bit floats for formats with tag 3. Channels are interleaved, so in a
// stereo file the third value is the left sample of the second frame.
std::vector<juce::uint8> floats (std::initializer_list<float> values)
{
    Bytes out;
    for (const auto v : values)
        out.f32 (v);
    return out;
}

// One input that must be refused. It carries a function that creates the file, not its bytes, so
// that a pipe, a folder, a link or nothing at all can be an entry too.
struct Malformed
{
    // Also the file's name in the test folder and the start of its expected error line, so it must
    // be unique.
    const char* name;
    std::function<void (const juce::File&)> make;
    // A function, because the text contains the full path, which is known only once the temporary
    // folder exists.
    juce::String (*reason) (const juce::String& path) = FailureTexts::couldNotOpen;
};

void write (const juce::File& file, const FileBuilder& builder)
{
    builder.writeTo (file);
}

// For content that is not a whole container, such as a header cut off after a few bytes.
void writeBytes (const juce::File& file, const std::vector<juce::uint8>& bytes)
{
    file.replaceWithData (bytes.data(), bytes.size());
}

// Integer samples cannot express these two values, so the entries that use them are float WAVs.
// Their structure is sound, and the expected reason is notFinite instead of the default.
constexpr auto notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr auto infinity = std::numeric_limits<float>::infinity();

// The order counts: the batch must report its errors in the order of this list. A new entry needs
// no other change, since the test derives the pair and the expected line from it.
const std::vector<Malformed> malformed {
    // What made the framework divide by zero, loop for ever or misreport its channels.
    { "fpe.wav", [] (auto& f) { write (f, wav (wavFormat (1, 1, 0xffffffffu, 0x80000000u, 2, 65))); } },
    { "2048-channels.wav", [] (auto& f) { write (f, wav (wavFormat (1, 2048, 44100, 44100u * 8192, 8192, 32))); } },
    { "65535-channels.wav", [] (auto& f) { write (f, wav (wavFormat (1, 65535, 44100, 44100, 2, 16))); } },
    { "no-channels.wav", [] (auto& f) { write (f, wav (wavFormat (1, 0, 44100, 88200, 2, 16))); } },
    { "no-bits.wav", [] (auto& f) { write (f, wav (wavFormat (1, 1, 44100, 88200, 2, 0))); } },
    { "bits-96.wav", [] (auto& f) { write (f, wav (wavFormat (1, 1, 44100, 88200 * 6, 12, 96))); } },
    { "rate-0.wav", [] (auto& f) { write (f, wav (wavFormat (1, 1, 0, 0, 2, 16))); } },
    { "rate-huge.wav", [] (auto& f) { write (f, wav (wavFormat (1, 1, 0xfffffff0u, 88200, 2, 16))); } },
    { "bytes-per-second-huge.wav", [] (auto& f) { write (f, wav (wavFormat (1, 1, 44100, 0x80000000u, 2, 16))); } },
    { "block-align-short.wav", [] (auto& f) { write (f, wav (wavFormat (1, 2, 44100, 88200, 2, 16))); } },
    { "container-too-small.wav", [] (auto& f) { write (f, wav (wavFormat (1, 2, 44100, 88200, 3, 12))); } },
    { "format-short.wav", [] (auto& f) { write (f, wav (Bytes().u16 (1).u16 (1).u32 (44100))); } },
    { "format-past-end.wav", [] (auto& f) { write (f, FileBuilder ("RIFF", "WAVE").chunk ("fmt ", goodFormat, 0x7fffffff)); } },
    { "format-huge.wav", [] (auto& f) { write (f, wav (Bytes().raw (goodFormat).raw (std::vector<juce::uint8> (5000, 0)))); } },
    { "no-format.wav", [] (auto& f) { write (f, FileBuilder ("RIFF", "WAVE").chunk ("data", pcm16)); } },
    { "no-data.wav", [] (auto& f) { write (f, FileBuilder ("RIFF", "WAVE").chunk ("fmt ", goodFormat)); } },
    { "data-before-format.wav", [] (auto& f) { write (f, FileBuilder ("RIFF", "WAVE").chunk ("data", pcm16, 0x7ffffff0).chunk ("fmt ", goodFormat)); } },
    // Metadata chunks asking for more than the file holds.
    { "smpl-huge.wav", [] (auto& f) { write (f, wavWithChunkBefore ("smpl", Bytes().u32 (0).u32 (0).u32 (0).u32 (0).u32 (0).u32 (0).u32 (0).u32 (0x7fffffff), 0x7fffff00)); } },
    { "cue-huge.wav", [] (auto& f) { write (f, wavWithChunkBefore ("cue ", Bytes().u32 (0x0fffffff), 0x7fffff00)); } },
    { "bext-huge.wav", [] (auto& f) { write (f, wavWithChunkBefore ("bext", Bytes().text ("description"), 0xfffffff0)); } },
    { "inst-huge.wav", [] (auto& f) { write (f, wavWithChunkBefore ("inst", Bytes().u32 (60), 0x40000000)); } },
    { "ixml-past-end.wav", [] (auto& f) { write (f, wavWithChunkBefore ("iXML", Bytes().text ("<BWFXML>"), 4096)); } },
    { "list-huge.wav", [] (auto& f) { write (f, wavWithChunkBefore ("LIST", Bytes().text ("INFOINAM"), 0x7ffffff0)); } },
    { "junk-past-end.wav", [] (auto& f) { write (f, wavWithChunkBefore ("junk", {}, 0xffffffff)); } },
    // Cut off, empty or not audio at all.
    { "empty.wav", [] (auto& f) { writeBytes (f, {}); } },
    { "riff-only.wav", [] (auto& f) { writeBytes (f, Bytes().text ("RIFF")); } },
    { "header-only.wav", [] (auto& f) { writeBytes (f, Bytes().text ("RIFF").u32 (4).text ("WAVE")); } },
    { "cut-in-format.wav", [] (auto& f) { writeBytes (f, Bytes().text ("RIFF").u32 (40).text ("WAVEfmt ").u32 (16).u16 (1)); } },
    { "text.wav", [] (auto& f) { f.replaceWithText ("RIFF? No, a shopping list."); } },
    { "aiff-in-a-wav.wav", [] (auto& f) { write (f, aiff (aiffCommon (1, 2, 16, 44100.0))); } },
    { "flac-claims-huge.flac", [] (auto& f) { writeBytes (f, Bytes().text ("fLaC").raw ({ 0x80, 0, 0, 34 }).raw ({ 0x10, 0, 0x10, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0xc4, 0x42, 0xff, 0xff, 0xff, 0xff, 0xff }).raw (std::vector<juce::uint8> (16, 0))); } },
    { "ogg-garbage.ogg", [] (auto& f) { writeBytes (f, Bytes().text ("OggS").raw (std::vector<juce::uint8> (60, 0xff))); } },
    // AIFF with impossible counts and rates.
    { "aiff-frames-negative.aiff", [] (auto& f) { write (f, aiff (aiffCommon (1, 0xfffffff0u, 16, 44100.0))); } },
    { "aiff-no-channels.aiff", [] (auto& f) { write (f, aiff (aiffCommon (0, 2, 16, 44100.0))); } },
    { "aiff-rate-nan.aiff", [] (auto& f) { write (f, aiff (aiffCommon (1, 2, 16, std::numeric_limits<double>::quiet_NaN()))); } },
    { "aiff-rate-0.aiff", [] (auto& f) { write (f, aiff (aiffCommon (1, 2, 16, 0.0))); } },
    { "aiff-bits-0.aiff", [] (auto& f) { write (f, aiff (aiffCommon (1, 2, 0, 44100.0))); } },
    { "aiff-no-sound.aiff", [] (auto& f) { write (f, FileBuilder ("FORM", "AIFF").chunk ("COMM", aiffCommon (1, 2, 16, 44100.0))); } },
    { "aiff-common-past-end.aiff", [] (auto& f) { write (f, FileBuilder ("FORM", "AIFF").chunk ("COMM", aiffCommon (1, 2, 16, 44100.0), 0x7fffffff)); } },
    { "aiff-mark-huge.aiff", [] (auto& f) { write (f, FileBuilder ("FORM", "AIFF").chunk ("COMM", aiffCommon (1, 2, 16, 44100.0)).chunk ("MARK", Bytes().be16 (0xffff), 0x7fffff00).chunk ("SSND", Bytes().be32 (0).be32 (0).be16 (1))); } },
    // Not a regular file: a pipe, a folder, a device.
    { "pipe.wav", [] (auto& f) { ASSERT_EQ (mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); } },
    { "folder.wav", [] (auto& f) { f.createDirectory(); } },
    { "zero.wav", [] (auto& f) { ASSERT_EQ (symlink ("/dev/zero", f.getFullPathName().toRawUTF8()), 0); } },
    { "missing.wav", [] (auto&) {} },
    // Numbers that are not numbers.
    { "nan.wav", [] (auto& f) { write (f, wav (wavFormat (3, 1, 44100, 176400, 4, 32), floats ({ 0.5f, notANumber, 0.25f }))); }, FailureTexts::notFinite },
    { "infinity.wav", [] (auto& f) { write (f, wav (wavFormat (3, 2, 44100, 352800, 8, 32), floats ({ 0.5f, 0.1f, -infinity, 0.2f }))); }, FailureTexts::notFinite },
};

class MalformedInputTest : public TemporaryFolderTest
{
};
} // namespace

TEST_F (MalformedInputTest, EachBadFileGivesOneLineAndTheBatchGoesOn)
{
    // The impulse response is valid, so each error in this test comes from a source file.
    const auto ir = folder.getChildFile ("ir.wav");
    writeWav (ir, makeBuffer (1, { 1.0f, 0.5f }), 44100.0, 24);
    const auto out = folder.getChildFile ("out");
    out.createDirectory();

    std::vector<FilePair> pairs;
    juce::StringArray expected;
    for (const auto& m : malformed)
    {
        const auto file = folder.getChildFile (m.name);
        // An ASSERT inside make returns only from that lambda. The failure is recorded, but the
        // loop goes on to the next entry.
        m.make (file);
        pairs.push_back ({ file, out.getChildFile (juce::String ("conv_") + m.name) });
        // Each line is the bare file name, a colon and the reason with the full path, for example
        // "nan.wav: " followed by the notFinite text.
        expected.add (juce::String (m.name) + ": " + m.reason (file.getFullPathName()));
    }
    // The good file comes last, so it is written only if the batch has got past all the bad ones.
    const auto good = folder.getChildFile ("good.wav");
    write (good, wav (goodFormat));
    pairs.push_back ({ good, out.getChildFile ("conv_good.wav") });

    auto last = std::chrono::steady_clock::now();
    double slowest = 0.0;
    juce::StringArray errors;
    // The callback ignores the progress value and keeps the longest gap between two calls. The
    // result is only printed, as a limit would depend on the machine.
    const auto written = ConvolutionEngine::processBatch (pairs, ir, true, errors, [&] (double) {
        const auto now = std::chrono::steady_clock::now();
        slowest = std::max (slowest, std::chrono::duration<double> (now - last).count());
        last = now;
    });

    EXPECT_EQ (written, 1);
    // Comparing the joined text checks number, order and wording together: a missing, extra or
    // doubled line fails as well.
    EXPECT_EQ (errors.joinIntoString ("\n"), expected.joinIntoString ("\n"));
    // A refused source must not leave an output file behind, not even an empty one.
    EXPECT_EQ (listFileNames (out), juce::StringArray ("conv_good.wav"));
    std::cout << malformed.size() << " malformed files; the slowest took " << slowest * 1000.0 << " ms\n";
}

// Without a usable impulse response no source can be processed, so one error must stand for the
// whole batch. The source is good, which leaves the impulse response as the only cause.
TEST_F (MalformedInputTest, ABadImpulseResponseEndsTheBatchWithItsReason)
{
    const auto ir = folder.getChildFile ("ir.wav");
    // The first sample is finite and the second is not, so looking at the start of the file would
    // not be enough to refuse it.
    write (ir, wav (wavFormat (3, 1, 44100, 176400, 4, 32), floats ({ 1.0f, notANumber })));
    const auto source = folder.getChildFile ("a.wav");
    write (source, wav (goodFormat));
    juce::StringArray errors;

    EXPECT_EQ (ConvolutionEngine::processBatch ({ { source, folder.getChildFile ("conv_a.wav") } }, ir, true, errors, {}), 0);
    // The line begins with "IR: " where a source's error would have its file name, and the list
    // holds nothing else.
    EXPECT_EQ (errors, juce::StringArray ("IR: " + FailureTexts::notFinite (ir.getFullPathName())));
}

// The counterpart to the malformed list: a wrong size or count in the header is no reason to
// refuse a file whose format is clear and whose samples are there.
TEST_F (MalformedInputTest, ImperfectButHonestFilesLoadWhatTheyHold)
{
    struct Case
    {
        const char* name;
        FileBuilder file;
        // Chunks are padded to an even length. Only the case with 9 data bytes leaves the pad out,
        // so that its file ends on the odd byte.
        bool omitLastPad;
        // The frames really present, not those claimed. The 8 bytes of pcm16 make 4 frames of 2
        // bytes, a ninth byte adds none, and the AIFF that states 1000 frames holds 2.
        int frames;
    };
    // In the RF64 cases a data size of 0xffffffff refers to the ds64 chunk. One file states
    // 550000000000 bytes there and the other has no such chunk, yet both hold 8 bytes.
    const std::vector<Case> cases {
        { "cut-short.wav", wav (goodFormat).chunk ("LIST", Bytes().text ("INFO")), false, 4 },
        { "data-claims-more.wav", FileBuilder ("RIFF", "WAVE").chunk ("fmt ", goodFormat).chunk ("data", pcm16, 0x7ffffff0), false, 4 },
        { "rf64-claims-5e11.wav",
          FileBuilder ("RF64", "WAVE").chunk ("ds64", Bytes().u64 (0).u64 (550000000000ull).u64 (0).u32 (0)).chunk ("fmt ", goodFormat).chunk ("data", pcm16, 0xffffffff),
          false,
          4 },
        { "rf64-without-ds64.wav", FileBuilder ("RF64", "WAVE").chunk ("fmt ", goodFormat).chunk ("data", pcm16, 0xffffffff), false, 4 },
        { "odd-data-without-pad.wav", wav (goodFormat, Bytes().raw (pcm16).raw ({ 0x11 })), true, 4 },
        { "aiff-claims-more.aiff", aiff (aiffCommon (1, 1000, 16, 44100.0)), false, 2 },
        // A block align that disagrees with the channels and depth, while the byte rate agrees.
        { "block-align-0.wav", wav (wavFormat (1, 1, 44100, 88200, 0, 16)), false, 4 },
        { "block-align-huge.wav", wav (wavFormat (1, 1, 44100, 88200, 60000, 16)), false, 4 },
    };

    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.name);
        c.file.writeTo (file, c.omitLastPad);
        juce::String error;
        const auto loaded = loadAudioFile (file, error);
        EXPECT_TRUE (error.isEmpty()) << c.name << ": " << error;
        EXPECT_EQ (loaded.buffer.getNumSamples(), c.frames) << c.name;
        // The expectations above do not stop the test, so a failed load gets here with an empty
        // buffer that must not be indexed.
        if (loaded.buffer.getNumSamples() >= 2)
        {
            // The right count could also come from reading at a wrong offset; the values 0.5 and
            // -0.5 show that reading began at the first sample.
            EXPECT_FLOAT_EQ (loaded.buffer.getSample (0, 0), 0.5f) << c.name;
            EXPECT_FLOAT_EQ (loaded.buffer.getSample (0, 1), -0.5f) << c.name;
        }
    }
}
