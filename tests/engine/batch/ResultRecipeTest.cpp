/*
 * Runs the same four sources through batches with different options and checks the outputs. One
 * group compares the bytes written on one thread with those written on four, for each set of
 * options. The others check which sources are reported for a rate that differs from the IR's, how
 * long the results are after the IR is converted, and how many channels true stereo gives. SetUp
 * writes the inputs, and runBatch writes each batch to a named folder, so a test can run several
 * batches side by side and load their files later.
 */
#include "TestFiles.h"
#include "read/AudioLoading.h"
#include "tarvox/ConvolutionEngine.h"

#include <functional>

using namespace tarvox;

namespace
{
/** A batch of sources at two rates and depths, stereo and mono, with a four-channel IR. */
class ResultRecipeTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        ir = folder.getChildFile ("ir.wav");
        auto response = makeNoise (4, 3000, 1);
        // The first 100 frames are silent, so a start trim has something to cut. After them the
        // noise is scaled by a falling factor, from 0.4 / 2 = 0.2 at frame 100 to about 0.013 at
        // the last frame, which gives the tail trim a decay to work on.
        for (int n = 0; n < 3000; ++n)
            for (int c = 0; c < 4; ++c)
                response.setSample (c, n, n < 100 ? 0.0f : response.getSample (c, n) * 0.4f / (1.0f + static_cast<float> (n) * 0.01f));
        writeWav (ir, response, 44100.0, 24);

        const struct
        {
            const char* name;
            int channels;
            double rate;
            int bits;
        } sources[] = { { "a.wav", 2, 44100.0, 16 }, { "b.wav", 2, 48000.0, 24 }, { "c.wav", 1, 48000.0, 32 }, { "d.wav", 2, 96000.0, 24 } };

        for (const auto& s : sources)
        {
            writeWav (folder.getChildFile (s.name), makeNoise (s.channels, 20000, s.channels * 10 + s.bits), s.rate, s.bits);
            names.add (s.name);
        }
    }

    /** The bytes of every output of a batch run with the options, on the given threads, in an
        output folder of their own.
    */
    std::vector<juce::MemoryBlock> runBatch (const std::function<void (BatchOptions&)>& setOptions, int threads, const juce::String& outputFolder)
    {
        const auto out = folder.getChildFile (outputFolder);
        EXPECT_TRUE (out.createDirectory().wasOk());
        std::vector<FilePair> pairs;
        for (const auto& name : names)
            pairs.push_back ({ folder.getChildFile (name), out.getChildFile ("conv_" + name) });

        BatchOptions options;
        // The thread count is set before setOptions runs, so a setter that assigns threads would
        // override the argument. The setter must not be empty, as calling an empty std::function
        // throws.
        options.threads = threads;
        setOptions (options);
        juce::StringArray errors;
        EXPECT_EQ (ConvolutionEngine::processBatch (pairs, ir, true, errors, {}, options), 4) << errors.joinIntoString ("\n");

        // One block for each pair, in the order of names, so that two batches can be compared by
        // index.
        std::vector<juce::MemoryBlock> bytes (pairs.size());
        for (size_t i = 0; i < pairs.size(); ++i)
            pairs[i].outputFile.loadFileAsData (bytes[i]);
        return bytes;
    }

    juce::File ir;
    juce::StringArray names;
};

struct OptionCase
{
    const char* name;
    std::function<void (BatchOptions&)> set;
};

// GoogleTest finds this overload through the namespace of OptionCase, so the two must stay
// together. It prints the case's name instead of the raw bytes of the struct.
void PrintTo (const OptionCase& c, std::ostream* stream) { *stream << c.name; }

class EveryThreadCountTest : public ResultRecipeTest
    , public ::testing::WithParamInterface<OptionCase>
{
};
} // namespace

TEST_P (EveryThreadCountTest, GivesTheSameBytesOnOneThreadAndOnFour)
{
    const auto one = runBatch (GetParam().set, 1, "one");
    const auto four = runBatch (GetParam().set, 4, "four");

    ASSERT_EQ (one.size(), four.size());
    for (size_t i = 0; i < one.size(); ++i)
    {
        // Requiring more than 44 bytes keeps two missing or empty outputs from passing as equal.
        EXPECT_GT (one[i].getSize(), 44u) << names[static_cast<int> (i)];
        EXPECT_TRUE (one[i] == four[i]) << names[static_cast<int> (i)];
    }
}

INSTANTIATE_TEST_SUITE_P (
    Options,
    EveryThreadCountTest,
    ::testing::Values (
        OptionCase { "resampled", [] (auto& o) { o.resampleIr = true; } },
        OptionCase { "mixed", [] (auto& o) { o.wet = 0.4f; o.dry = 0.6f; } },
        OptionCase { "fixedGain", [] (auto& o) { o.normalise = false; o.gainDb = -3.0; } },
        OptionCase { "flacDithered", [] (auto& o) { o.outputFormat = { OutputFormat::Container::flac, OutputFormat::Depth::int16 }; o.dither = true; } },
        OptionCase { "float", [] (auto& o) { o.outputFormat.depth = OutputFormat::Depth::float32; } },
        OptionCase { "trimmedAndKept", [] (auto& o) { o.irTrimStartDb = -30.0; o.irTrimTailDb = -50.0; o.keepLength = true; } },
        OptionCase { "trueStereo", [] (auto& o) { o.trueStereo = true; o.resampleIr = true; } }),
    [] (const auto& caseInfo) { return std::string (caseInfo.param.name); });

TEST_F (ResultRecipeTest, EachSourceRateGetsItsOwnConvertedIrAndTheNoteOnlyWithoutConversion)
{
    std::vector<std::pair<juce::String, double>> notes;
    // The callback keeps a reference to notes, which therefore has to outlive each batch that uses
    // it.
    const auto noting = [&notes] (BatchOptions& o) {
        o.rateMismatchCallback = [&notes] (const FilePair& pair, double sourceRate, double irRate) {
            EXPECT_EQ (irRate, 44100.0);
            notes.emplace_back (pair.sourceFile.getFileName(), sourceRate);
        };
    };

    runBatch (noting, 1, "asIs");
    // The comparison depends on order, and the batch runs on one thread. a.wav has the IR's own
    // rate and so gets no note.
    EXPECT_EQ (notes, (std::vector<std::pair<juce::String, double>> { { "b.wav", 48000.0 }, { "c.wav", 48000.0 }, { "d.wav", 96000.0 } }));

    notes.clear();
    runBatch ([&] (auto& o) { noting (o); o.resampleIr = true; }, 1, "resampled");
    EXPECT_TRUE (notes.empty());

    // The IR's 3000 frames at 44.1 kHz last 3265 at 48 kHz and 6531 at 96 kHz.
    juce::String error;
    // A result has 20000 + irLength - 1 frames: 22999 for a.wav, 23264 for b.wav and c.wav, and
    // 26530 for d.wav. The first std::pair fixes the element type for the braced entries after it.
    for (const auto& [name, irLength] : { std::pair { "a.wav", 3000 }, { "b.wav", 3265 }, { "c.wav", 3265 }, { "d.wav", 6531 } })
        EXPECT_EQ (loadAudioFile (folder.getChildFile ("resampled").getChildFile (juce::String ("conv_") + name), error).buffer.getNumSamples(), 20000 + irLength - 1) << name;
}

TEST_F (ResultRecipeTest, TrueStereoGivesTwoChannelsForStereoSourcesOnly)
{
    runBatch ([] (auto& o) { o.trueStereo = true; }, 1, "out");

    juce::String error;
    // The stereo source is mixed down to two channels through the four-channel IR, while the mono
    // source keeps one output channel for each IR channel.
    for (const auto& [name, channels] : { std::pair { "a.wav", 2 }, { "c.wav", 4 } })
        EXPECT_EQ (loadAudioFile (folder.getChildFile ("out").getChildFile (juce::String ("conv_") + name), error).buffer.getNumChannels(), channels) << name;
}
