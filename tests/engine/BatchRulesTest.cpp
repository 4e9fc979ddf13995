/*
 * Checks the rules of BatchRules against small tables of names: how an output is named after its
 * source, which extensions count as readable audio, and which files of a folder are taken and in
 * what order. The first two tests only build paths, so no file has to exist. The last one creates
 * empty files in the temporary folder and lists them again.
 */
#include "TestFiles.h"

#include "tarvox/BatchRules.h"

using namespace tarvox;

namespace
{
class BatchRulesTest : public TemporaryFolderTest
{
};
} // namespace

TEST_F (BatchRulesTest, AnOutputKeepsAWavSourcesNameAndTakesTheOutputFormatsExtensionOtherwise)
{
    struct Case
    {
        const char* source;
        const char* extension;
        const char* output;
    };

    // The source's spelling survives when its extension equals the output's apart from case:
    // take.WAV with .wav gives p_take.WAV, but take.flac gives p_take.wav.
    for (const auto& [source, extension, output] : { Case { "take.wav", ".wav", "p_take.wav" },
                                                     Case { "take.WAV", ".wav", "p_take.WAV" },
                                                     Case { "take.flac", ".wav", "p_take.wav" },
                                                     Case { "take.aiff", ".flac", "p_take.flac" },
                                                     Case { "take.wav", ".flac", "p_take.flac" },
                                                     Case { "take.FLAC", ".flac", "p_take.FLAC" } })
        EXPECT_EQ (BatchRules::outputNameFor (folder.getChildFile (source), "p_", extension), output) << source;
}

TEST_F (BatchRulesTest, ReadsTheFormatsOfTheEngineByTheirExtensions)
{
    for (const auto* name : { "a.wav", "a.AIFF", "a.aif", "a.aifc", "a.AIFC", "a.w64", "a.W64", "a.caf", "a.CAF", "a.flac", "a.ogg" })
        EXPECT_TRUE (BatchRules::isReadableAudioFile (folder.getChildFile (name))) << name;

    for (const auto* name : { "a.txt", "a.mp3", "wav", "a.wave" })
        EXPECT_FALSE (BatchRules::isReadableAudioFile (folder.getChildFile (name))) << name;
}

TEST_F (BatchRulesTest, AFoldersWavFilesComeInTheOrderOfTheirNames)
{
    for (const auto* name : { "take10.wav", "Take2.WAV", "take1.wav", "notes.txt", "sub/take0.wav" })
        ASSERT_TRUE (folder.getChildFile (name).create().wasOk());

    juce::StringArray names;
    for (const auto& file : BatchRules::wavFilesIn (folder))
        names.add (file.getFileName());

    // Numbers compare by value and case is ignored, so Take2 comes before take10; notes.txt and
    // the file inside sub are left out.
    EXPECT_EQ (names, juce::StringArray ({ "take1.wav", "Take2.WAV", "take10.wav" }));
    // A path that names a file instead of a folder gives an empty list.
    EXPECT_TRUE (BatchRules::wavFilesIn (folder.getChildFile ("take1.wav")).empty());
}
