/*
 * Convolves two short sources into outputs with names as long as the folder takes, one output
 * being new and the other replacing an existing file. The parameters combine one-byte and
 * three-byte characters with shared or separate gain and with a generous or zero memory budget.
 * Each run must report two files written, leave exactly those two names in the folder and give
 * results that load at full length.
 */
#include "TestFiles.h"
#include "read/AudioLoading.h"
#include "tarvox/ConvolutionEngine.h"

using namespace tarvox;

namespace
{
// 2^40 bytes. As the physical limit it keeps memory from being a reason to refuse a source in
// these cases.
constexpr juce::int64 plenty = juce::int64 { 1 } << 40;

struct Case
{
    // Becomes part of the test's name, where GoogleTest accepts ASCII letters, digits and
    // underscores.
    const char* name;
    const char* character; // UTF-8
    bool maintainRelativeLevel;
    juce::int64 budget;
};

class LongOutputNameTest : public TemporaryFolderTest
    , public ::testing::WithParamInterface<Case>
{
};
} // namespace

TEST_P (LongOutputNameTest, AnOutputNameThatFitsTheFolderIsWritten)
{
    const auto ir = folder.getChildFile ("ir.wav");
    writeWav (ir, makeNoise (1, 100, 2), 44100.0, 16);
    const auto out = folder.getChildFile ("out");
    ASSERT_TRUE (out.createDirectory().wasOk());

    std::vector<FilePair> pairs;
    juce::StringArray expected;
    for (const auto* source : { "a.wav", "b.wav" })
    {
        writeWav (folder.getChildFile (source), makeNoise (1, 5000, juce::String (source).hashCode()), 44100.0, 16);
        // The two names differ in their first character and take every byte the folder allows.
        const auto name = juce::String (source).substring (0, 1) + longestFileName (out, juce::CharPointer_UTF8 (GetParam().character)).substring (1);
        pairs.push_back ({ folder.getChildFile (source), out.getChildFile (name) });
        expected.add (name);
    }
    expected.sort (false);
    // The second output exists beforehand and the first does not, so one batch covers both
    // replacing and creating a file.
    ASSERT_TRUE (writeTextInPlace (pairs[1].outputFile, "the previous take"));

    juce::StringArray errors;
    EXPECT_EQ (ConvolutionEngine::processBatch (pairs, ir, GetParam().maintainRelativeLevel, errors, {}, BatchOptions { MemoryLimits { GetParam().budget, plenty } }), 2);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    EXPECT_EQ (listFileNames (out), expected);

    for (const auto& pair : pairs)
    {
        juce::String error;
        // 5000 source frames and 100 IR frames give 5000 + 100 - 1 = 5099.
        EXPECT_EQ (loadAudioFile (pair.outputFile, error).buffer.getNumSamples(), 5099) << error;
    }
}

INSTANTIATE_TEST_SUITE_P (Names,
                          LongOutputNameTest,
                          ::testing::Values (Case { "AsciiSharedGain", "a", true, plenty },
                                             Case { "AsciiOwnGainSpilled", "a", false, 0 },
                                             Case { "CjkOwnGain", "\xe9\x9f\xb3", false, plenty },
                                             Case { "CjkSharedGainSpilled", "\xe9\x9f\xb3", true, 0 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });
