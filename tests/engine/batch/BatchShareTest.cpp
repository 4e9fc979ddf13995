/*
 * Convolves the same five sources twice, once as a whole batch and once as two shares, and
 * requires the output files to match byte for byte. The shares run in two rounds: measuring rounds
 * hand back a level per job, these are merged into one batch level, and writing rounds apply it.
 * The order matters, since no share can write before every share has been measured. The levels a
 * share reports are also held against what the whole batch reported for the same file. A smaller
 * test pins down how levels are merged.
 */
#include "TestFiles.h"

#include "tarvox/ConvolutionEngine.h"

#include <cmath>
#include <map>

using namespace tarvox;

namespace
{
/** A batch split in shares, each run twice on its own: measured, then written with the whole
    batch's level. The loudest source is in the second share, at a level the batch holds its
    samples at a power of two of their own.
*/
struct ShareCase
{
    const char* name;
    bool loudness; ///< normalise to a loudness rather than the peak
    std::vector<int> levels; ///< each source's, as a power of two
    bool spilled; ///< the measuring pass keeps no result in memory
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the struct.
// Without it a failing case would be printed as raw bytes.
void PrintTo (const ShareCase& c, std::ostream* os)
{
    *os << c.name;
}

constexpr size_t numShares = 2;

class BatchShareTest : public TemporaryFolderTest
    , public ::testing::WithParamInterface<ShareCase>
{
protected:
    void SetUp() override
    {
        // Has to come first: an override replaces the base's set-up, and the lines below already
        // write into the inherited folder.
        TemporaryFolderTest::SetUp();
        auto ir = makeNoise (2, 400, 7);
        for (int i = 0; i < ir.getNumSamples(); ++i)
            for (int c = 0; c < 2; ++c)
                ir.setSample (c, i, ir.getSample (c, i) * std::exp (-6.0f * static_cast<float> (i) / 400.0f));
        writeWav (folder.getChildFile ("ir.wav"), ir, 44100.0, 32);

        for (size_t i = 0; i < GetParam().levels.size(); ++i)
        {
            // Channels alternate between 1 and 2, lengths run 3000, 3500, 4000 and so on, and each
            // source has its own seed. No two outputs are alike, so a swapped job shows up in the
            // bytes.
            auto source = makeNoise (1 + static_cast<int> (i % 2), 3000 + 500 * static_cast<int> (i), static_cast<juce::int64> (i) + 1);
            source.applyGain (static_cast<float> (std::ldexp (1.0, GetParam().levels[i])));
            const auto name = "s" + juce::String (static_cast<int> (i)) + ".wav";
            writeWav (folder.getChildFile (name), source, 44100.0, 32);
        }

        // Every run starts from a copy of these options. With dither on, matching bytes require
        // the same dither in both ways of running, besides the same gain.
        options.outputFormat.depth = OutputFormat::Depth::int16;
        options.dither = true;
        if (GetParam().loudness)
            options.targetLoudness = -20.0;
    }

    std::vector<FilePair> pairsInto (const juce::String& outputFolder) const
    {
        const auto out = folder.getChildFile (outputFolder);
        out.createDirectory();
        std::vector<FilePair> pairs;
        for (size_t i = 0; i < GetParam().levels.size(); ++i)
            pairs.push_back ({ folder.getChildFile ("s" + juce::String (static_cast<int> (i)) + ".wav"), out.getChildFile ("conv_s" + juce::String (static_cast<int> (i)) + ".wav") });
        return pairs;
    }

    /** The pairs of a share, round the batch in turn, and their places in it. */
    static std::vector<FilePair> share (const std::vector<FilePair>& pairs, size_t index, std::vector<size_t>& places)
    {
        std::vector<FilePair> shared;
        places.clear();
        // With five pairs, index 0 takes places 0, 2 and 4, and index 1 takes 1 and 3. The places
        // are needed later because a share's own numbering starts again at 0.
        for (size_t i = index; i < pairs.size(); i += numShares)
        {
            shared.push_back (pairs[i]);
            places.push_back (i);
        }
        return shared;
    }

    static std::map<juce::String, juce::MemoryBlock> filesIn (const juce::File& out)
    {
        std::map<juce::String, juce::MemoryBlock> files;
        for (const auto& name : listFileNames (out))
            out.getChildFile (name).loadFileAsData (files[name]);
        return files;
    }

    BatchOptions options;
};
} // namespace

TEST_P (BatchShareTest, SharesMeasuredThenWrittenWithTheBatchsLevelWriteTheWholeBatchsBytes)
{
    juce::StringArray errors;
    std::map<juce::String, WrittenFile> wholeFiles;
    auto wholeOptions = options;
    wholeOptions.fileWrittenCallback = [&] (const WrittenFile& file) { wholeFiles[file.outputFile.getFileName()] = file; };
    const auto whole = pairsInto ("whole");
    ASSERT_EQ (ConvolutionEngine::processBatch (whole, folder.getChildFile ("ir.wav"), true, errors, {}, wholeOptions), static_cast<int> (whole.size())) << errors.joinIntoString ("\n");

    // First pass: each share measures its results and writes nothing.
    const auto shares = pairsInto ("shares");
    std::vector<size_t> places;
    // Has one slot per job of the whole batch, filled from both shares. An empty slot means the
    // job was never reported, which a silent result could not be mistaken for.
    std::vector<std::optional<LevelMeasure>> measured (shares.size());

    for (size_t s = 0; s < numShares; ++s)
    {
        auto measuring = options;
        measuring.measureOnly = true;
        // Only the first limit drops to zero, which leaves no room for results in memory. The
        // physical size stays the machine's own, so the jobs still have memory to run in.
        if (GetParam().spilled)
            measuring.limits = MemoryLimits { 0, MemoryLimits::ofThisMachine().physicalBytes };
        const auto pairs = share (shares, s, places);
        measuring.resultMeasuredCallback = [&] (const FilePair& pair, const LevelMeasure& level) {
            // The callback names a pair but not its place in the batch, so the place is looked up
            // by output file, which is different for every pair.
            for (size_t i = 0; i < shares.size(); ++i)
                if (shares[i].outputFile == pair.outputFile)
                    measured[i] = level;
        };
        EXPECT_EQ (ConvolutionEngine::processBatch (pairs, folder.getChildFile ("ir.wav"), true, errors, {}, measuring), static_cast<int> (pairs.size())) << errors.joinIntoString ("\n");
    }

    // Must be checked before the writing rounds, which fill this same folder.
    EXPECT_TRUE (listFileNames (folder.getChildFile ("shares")).isEmpty()) << "a measuring pass writes nothing";

    std::vector<LevelMeasure> levels;
    for (size_t i = 0; i < measured.size(); ++i)
    {
        ASSERT_TRUE (measured[i].has_value()) << "job " << i << " was not measured";
        const auto& file = wholeFiles[whole[i].outputFile.getFileName()];
        // The true peak undoes the power of two the samples were held at, and is narrowed to float
        // to be compared exactly with the reported peak.
        EXPECT_EQ (static_cast<float> (measured[i]->truePeak()), file.peak) << "job " << i;
        EXPECT_EQ (measured[i]->loudness, file.loudness) << "job " << i;
        levels.push_back (*measured[i]);
    }

    // Second pass: each share writes with the whole batch's level and its jobs' places.
    for (size_t s = 0; s < numShares; ++s)
    {
        auto writing = options;
        // The levels are in batch order, which decides between equal peaks. Share 1 depends on
        // this value: in the first case it holds levels -3 and -2, while the highest, 0, belongs
        // to place 2 in share 0.
        writing.batchLevel = LevelMeasure::ofBatch (levels);
        const auto pairs = share (shares, s, places);
        writing.batchPositions = places;
        EXPECT_EQ (ConvolutionEngine::processBatch (pairs, folder.getChildFile ("ir.wav"), true, errors, {}, writing), static_cast<int> (pairs.size())) << errors.joinIntoString ("\n");
    }

    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    const auto wholeBytes = filesIn (folder.getChildFile ("whole"));
    const auto sharedBytes = filesIn (folder.getChildFile ("shares"));
    ASSERT_EQ (wholeBytes.size(), GetParam().levels.size());
    ASSERT_EQ (sharedBytes.size(), wholeBytes.size());
    for (const auto& [name, bytes] : wholeBytes)
        EXPECT_TRUE (sharedBytes.at (name) == bytes) << name;
}

TEST (LevelMeasureTest, TheBatchsLevelIsItsFirstHighestTruePeakWithItsHighestLoudness)
{
    const auto inf = std::numeric_limits<double>::infinity();
    // The same true peak held at two levels: the first in the batch's order counts.
    const std::vector<LevelMeasure> levels { { 0.25f, 0, -40.0 }, { 2.0f, 2, -30.0 }, { 0.5f, 0, -12.0 }, { 1.0f, 1, -inf } };
    // Entries 1, 2 and 3 all have a true peak of 0.5: 2.0 / 4, 0.5 / 1 and 1.0 / 2. Entry 1 wins,
    // and its held peak and exponent are taken together. The loudness is chosen separately, here
    // from entry 2.
    const auto batch = LevelMeasure::ofBatch (levels);
    EXPECT_EQ (batch.heldPeak, 2.0f);
    EXPECT_EQ (batch.exponent, 2);
    EXPECT_EQ (batch.truePeak(), 0.5);
    EXPECT_EQ (batch.loudness, -12.0);

    // No levels at all give the values of silence, a peak of zero and a loudness of minus
    // infinity.
    const auto empty = LevelMeasure::ofBatch ({});
    EXPECT_EQ (empty.heldPeak, 0.0f);
    EXPECT_EQ (empty.loudness, -inf);
}

// The cases near 3e38 work at the ends of float: 2^127 is less than one doubling from overflow,
// and 2^-130 lies below the smallest normal value, 2^-126. The names become part of the test
// names, so they must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P (Shares,
                          BatchShareTest,
                          ::testing::Values (ShareCase { "Peak", false, { -1, -3, 0, -2, -4 }, false },
                                             ShareCase { "Loudness", true, { -1, -3, 0, -2, -4 }, false },
                                             ShareCase { "PeakNear3e38", false, { -1, 126, 127, -130, -4 }, false },
                                             ShareCase { "LoudnessNear3e38", true, { -1, 126, 127, -130, -4 }, false },
                                             ShareCase { "PeakMeasuredFromSpillFiles", false, { -1, -3, 0, -2, -4 }, true }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
