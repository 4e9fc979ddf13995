/*
 * Runs the command-line program as a child process on a few generated WAV files and checks how the
 * jobs of a batch are made up. Jobs come either from each source with each impulse response, or
 * from a CSV list of pairs. SetUp lays out the sources and IRs, run starts the program and waits
 * for it, and the tests compare exit status, printed text, output names and report rows. In these
 * tests status 0 goes with a full success, 1 with jobs that failed on the way, and 2 with a batch
 * refused before anything was written.
 */
#include "CliProcess.h"
#include "TestFiles.h"
#include "read/AudioLoading.h"

#include <gtest/gtest.h>

using namespace tarvox;

namespace
{
/** Two takes and two cabinets, the second at half the level of the first, in a folder of IRs
    that also holds a text file.
*/
class JobListTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        // The base fixture goes first, because the paths below are built on its folder.
        TemporaryFolderTest::SetUp();
        capture = folder.getChildFile ("capture");
        output = folder.getChildFile ("out");
        irs = folder.getChildFile ("cabs");
        for (const auto& f : { capture, output, irs })
            ASSERT_TRUE (f.createDirectory().wasOk());
        auto loud = makeNoise (1, 400, 1);
        auto soft = loud;
        // Half is a power of two, so scaling by it loses no bits of a sample. That lets the level
        // test compare for equality instead of within a tolerance.
        soft.applyGain (0.5f);
        // The IR that sorts second is written first, so a program that took the files in the order
        // they were made would not pass the check on row order.
        writeWav (irs.getChildFile ("b-green.wav"), loud, 48000.0, 32);
        writeWav (irs.getChildFile ("a-blue.wav"), soft, 48000.0, 32);
        irs.getChildFile ("notes.txt").replaceWithText ("not an IR");
        // Hidden files are no IRs: a copy's resource fork, which is no audio, and an old take.
        irs.getChildFile ("._b-green.wav").replaceWithText ("Mac OS X resource fork");
        writeWav (irs.getChildFile (".old.wav"), loud, 48000.0, 32);
        writeWav (folder.getChildFile ("di.wav"), makeNoise (1, 3000, 2), 48000.0, 24);
        writeWav (folder.getChildFile ("vox.wav"), makeNoise (2, 2000, 3), 48000.0, 16);
    }

    // Relative names in the arguments, such as "cabs" or "di.wav", are found in the test folder.
    // The call returns once the program has ended, so its files can be read straight after.
    CliRun run (std::vector<std::string> arguments) const { return CliProcess (folder, capture, arguments).wait(); }

    juce::String path (const juce::String& name) const { return folder.getChildFile (name).getFullPathName(); }

    // Takes a bare name from the output folder, such as "conv_a-blue_di.wav". The error text is
    // dropped, so a test has to check the returned buffer itself.
    LoadedAudio load (const juce::String& name) const
    {
        juce::String error;
        return loadAudioFile (output.getChildFile (name), error);
    }

    juce::File capture, output, irs;
};
} // namespace

// Two sources with two IRs make four jobs. One IR is exactly half the other, so under a shared
// gain its outputs must be exactly half as well; a gain worked out per file would bring both to
// the same peak and break the equality.
TEST_F (JobListTest, EverySourceWithEveryIrOfAFolderKeepsTheirLevelsUnderOneGain)
{
    // Float output matters here: rounding to 16 or 24 bits could leave a sample a step away from
    // exactly half.
    const auto result = run ({ "--ir-dir", "cabs", "--output-dir", "out", "--bits", "32f", "--report", "r.csv", "di.wav", "vox.wav" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    EXPECT_EQ (result.out, "4 of 4 files convolved successfully.\n");
    EXPECT_EQ (listFileNames (output), juce::StringArray ({ "conv_a-blue_di.wav", "conv_a-blue_vox.wav", "conv_b-green_di.wav", "conv_b-green_vox.wav" }));

    for (const auto* source : { "di.wav", "vox.wav" })
    {
        const auto soft = load (juce::String ("conv_a-blue_") + source), loud = load (juce::String ("conv_b-green_") + source);
        // The loop reads both buffers with one index, so their lengths have to agree first.
        ASSERT_EQ (soft.buffer.getNumSamples(), loud.buffer.getNumSamples());
        for (int i = 0; i < soft.buffer.getNumSamples(); ++i)
            ASSERT_EQ (soft.buffer.getSample (0, i), 0.5f * loud.buffer.getSample (0, i)) << source << " at " << i;
    }

    // The jobs of each IR in turn, in the folder's name order; every row names its IR.
    const auto rows = juce::StringArray::fromLines (folder.getChildFile ("r.csv").loadFileAsString().trimEnd());
    // One header and four jobs.
    ASSERT_EQ (rows.size(), 5);
    // With several IRs the header has an "ir" column after "source"; a batch with a single --ir
    // has none.
    EXPECT_TRUE (rows[0].startsWith ("source,ir,output,status,")) << rows[0];
    EXPECT_TRUE (rows[1].startsWith (path ("di.wav") + "," + irs.getChildFile ("a-blue.wav").getFullPathName() + "," + output.getChildFile ("conv_a-blue_di.wav").getFullPathName() + ",written,")) << rows[1];
    EXPECT_TRUE (rows[4].startsWith (path ("vox.wav") + "," + irs.getChildFile ("b-green.wav").getFullPathName() + ",")) << rows[4];
}

// The first run leaves two outputs behind. Each refused run after it must leave that count at two.
TEST_F (JobListTest, NamesOutputsByATemplateAndRefusesUnknownFieldsAndCollisionsUpFront)
{
    // {ext} gives the extension without its dot, so the template writes the dot itself:
    // "{source_stem} through {ir_stem}.{ext}" becomes "di through a-blue.wav".
    auto result = run ({ "--ir", "cabs/a-blue.wav", "--ir", "cabs/b-green.wav", "--output-dir", "out", "--name", "{source_stem} through {ir_stem}.{ext}", "di.wav" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    EXPECT_EQ (listFileNames (output), juce::StringArray ({ "di through a-blue.wav", "di through b-green.wav" }));

    struct Case
    {
        // The template has to be the last element, since the trace below uses it to name the case.
        std::vector<std::string> arguments;
        int exitStatus;
        juce::String err;
    };
    // A template that is malformed in itself is a usage mistake, with the program's name in front
    // and the hint at --help. One that only fails once jobs are formed starts with "Error:". For
    // example "{ir_stem}.wav" is well formed, but di.wav and vox.wav with a-blue.wav both give
    // "a-blue.wav".
    const Case cases[] {
        { { "--name", "{source}_{room}" }, 2, "tarvox-cli: option '--name' has an unknown field '{room}' (the fields are {prefix}, {source}, {source_stem}, {ir_stem} and {ext})\nTry 'tarvox-cli --help'.\n" },
        { { "--name", "{ir_stem}.wav" }, 2, "Error: Two jobs would write the same output file " + output.getChildFile ("a-blue.wav").getFullPathName() + ": " + path ("di.wav") + " with " + irs.getChildFile ("a-blue.wav").getFullPathName() + " and " + path ("vox.wav") + " with " + irs.getChildFile ("a-blue.wav").getFullPathName() + "\n" },
        { { "--name", "{ir_stem}/{source}" }, 2, "Error: Output name is not a plain file name: " + output.getFullPathName() + "/a-blue/di.wav\n" },
        { { "--name", "x{source" }, 2, "tarvox-cli: option '--name' has a '{' without its '}': 'x{source'\nTry 'tarvox-cli --help'.\n" },
        { { "--name", "{source}}" }, 2, "tarvox-cli: option '--name' has a '}' without its '{': '{source}}'\nTry 'tarvox-cli --help'.\n" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.back());
        std::vector<std::string> arguments { "--ir-dir", "cabs", "--output-dir", "out" };
        arguments.insert (arguments.end(), c.arguments.begin(), c.arguments.end());
        // Both sources go in, since the collision case needs two jobs that share an IR.
        arguments.insert (arguments.end(), { "di.wav", "vox.wav" });
        result = run (arguments);
        EXPECT_EQ (result.exitStatus, c.exitStatus);
        EXPECT_EQ (result.err, c.err);
        EXPECT_EQ (listFileNames (output).size(), 2) << "nothing more is written";
    }
}

// Paths in the list are relative to the list's own folder, not to the folder the program runs in:
// "../cabs/a-blue.wav" in lists/jobs.csv is cabs/a-blue.wav. The columns are found by their header
// names, here with "ir" before "source".
TEST_F (JobListTest, ReadsAListOfPairsWithItsOwnFoldersQuotingAndOutputs)
{
    const auto lists = folder.getChildFile ("lists");
    ASSERT_TRUE (lists.createDirectory().wasOk());
    writeWav (folder.getChildFile ("room, small.wav"), makeNoise (1, 300, 9), 48000.0, 24);
    // An empty output field falls back to the default name in --output-dir. Inside quotes a comma
    // is part of the name and a doubled quote stands for one, so the second job writes
    // out/"named".wav.
    lists.getChildFile ("jobs.csv").replaceWithText ("ir,source,output\r\n"
                                                     "../cabs/a-blue.wav,../di.wav,\r\n"
                                                     "\"../room, small.wav\",../vox.wav,\"../out/\"\"named\"\".wav\"\r\n"
                                                     "../cabs/a-blue.wav,../vox.wav,\n");
    const auto result = run ({ "--pairs", "lists/jobs.csv", "--output-dir", "out", "--report", "r.csv" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    EXPECT_EQ (result.out, "3 of 3 files convolved successfully.\n");
    EXPECT_EQ (listFileNames (output), juce::StringArray ({ "\"named\".wav", "conv_a-blue_di.wav", "conv_a-blue_vox.wav" }));

    // The report keeps the list's order.
    const auto rows = juce::StringArray::fromLines (folder.getChildFile ("r.csv").loadFileAsString().trimEnd());
    ASSERT_EQ (rows.size(), 4);
    // Row 0 is the header, so row 2 is the second job. Its IR has a comma in its name, so the
    // report must quote that field too.
    EXPECT_TRUE (rows[2].startsWith (path ("vox.wav") + ",\"" + path ("room, small.wav") + "\",")) << rows[2];
}

TEST_F (JobListTest, RefusesABadListOfPairsWithItsLineBeforeReadingAnything)
{
    const auto list = folder.getChildFile ("jobs.csv");
    const auto where = [&] (int line) { return "Error: " + list.getFullPathName() + " line " + juce::String (line) + ": "; };

    struct Case
    {
        std::string text;
        juce::String err;
    };

    // A quote left open early in a long list is found in one pass over it.
    std::string longList = "source,ir\n\"di.wav,cabs/a-blue.wav\n";
    for (int i = 0; i < 100000; ++i)
        longList += "vox.wav,cabs/b-green.wav\n";

    const Case cases[] {
        { "source,ir,gain\ndi.wav,cabs/a-blue.wav,3\n", where (1) + "unknown column 'gain' (the columns are source, ir and output)" },
        { "source\ndi.wav\n", where (1) + "no 'ir' column" },
        { "source,ir\ndi.wav,cabs/a-blue.wav\n\nmissing.wav,cabs/a-blue.wav\n", where (4) + "source not found: " + path ("missing.wav") },
        { "source,ir\ndi.wav,cabs/none.wav\n", where (2) + "impulse response not found: " + irs.getChildFile ("none.wav").getFullPathName() },
        { "source,ir\ncabs/notes.txt,cabs/a-blue.wav\n", where (2) + "not a WAV, AIFF, FLAC or Ogg Vorbis file: " + irs.getChildFile ("notes.txt").getFullPathName() },
        { "source,ir,output\ndi.wav,cabs/a-blue.wav,out/x.wav\nvox.wav,cabs/b-green.wav,out/x.wav\n", where (3) + "output " + output.getChildFile ("x.wav").getFullPathName() + " is also written by line 2" },
        { "source,ir\ndi.wav,cabs/a-blue.wav,extra\n", where (2) + "3 fields where the header names 2" },
        { "source,ir\n\"di.wav,cabs/a-blue.wav\n", where (2) + "a quoted field is never closed" },
        { longList, where (2) + "a quoted field is never closed" },
        { "source,ir\ncaf\xe9.wav,cabs/a-blue.wav\n", where (2) + "not valid UTF-8: caf\\xE9.wav" },
        { "source,ir\r\n", "Error: " + list.getFullPathName() + ": no jobs, only the header" },
    };

    for (const auto& c : cases)
    {
        // Cut to 80 characters, or a failure would print the whole long list.
        SCOPED_TRACE (c.text.substr (0, 80));
        // Written as raw bytes, so that the lone \xe9, which is not valid UTF-8, reaches the
        // program unchanged.
        ASSERT_TRUE (list.replaceWithData (c.text.data(), c.text.size()));
        const auto result = run ({ "--pairs", "jobs.csv", "--output-dir", "out" });
        EXPECT_EQ (result.exitStatus, 2);
        EXPECT_EQ (result.err, c.err + "\n");
        EXPECT_TRUE (listFileNames (output).isEmpty()) << "nothing is written";
    }

    // The list still holds the last case's bare header, yet the message is about the command line,
    // so the options are judged before the list.
    const auto withSources = run ({ "--pairs", "jobs.csv", "--output-dir", "out", "di.wav" });
    EXPECT_EQ (withSources.exitStatus, 2);
    EXPECT_TRUE (withSources.err.startsWith ("tarvox-cli: option '--pairs' names every source and impulse response")) << withSources.err;
}

TEST_F (JobListTest, MkdirMakesTheFoldersAListsOutputsNeedAndTakesAwayThoseLeftEmpty)
{
    const auto list = folder.getChildFile ("jobs.csv");
    ASSERT_TRUE (list.replaceWithText ("source,ir,output\ndi.wav,cabs/a-blue.wav,new/a/x.wav\nvox.wav,cabs/b-green.wav,new/b/deeper/y.wav\n"));

    // No --output-dir is needed, as each row names its own output. For the second one two levels,
    // new/b and new/b/deeper, have to be made.
    const auto written = run ({ "--pairs", "jobs.csv", "--mkdir" });
    ASSERT_EQ (written.exitStatus, 0) << written.err;
    EXPECT_TRUE (folder.getChildFile ("new/a/x.wav").existsAsFile());
    EXPECT_TRUE (folder.getChildFile ("new/b/deeper/y.wav").existsAsFile());

    // Sources that cannot be read leave nothing to keep a made folder for.
    folder.getChildFile ("broken.wav").replaceWithText ("not audio");
    // One output needs a wholly new tree, the other a new folder inside "new", which the first run
    // made and which still holds files.
    ASSERT_TRUE (list.replaceWithText ("source,ir,output\nbroken.wav,cabs/a-blue.wav,empty/a/x.wav\nbroken.wav,cabs/a-blue.wav,new/c/y.wav\n"));
    const auto failed = run ({ "--pairs", "jobs.csv", "--mkdir" });
    EXPECT_EQ (failed.exitStatus, 1) << failed.err;
    // Both made levels must go, not just the innermost "empty/a".
    EXPECT_FALSE (folder.getChildFile ("empty").exists());
    EXPECT_FALSE (folder.getChildFile ("new/c").exists());
    EXPECT_TRUE (folder.getChildFile ("new/a/x.wav").existsAsFile()) << "a folder made before stays";
}
