#include "CliProcess.h"
#include "TestFiles.h"

#include <map>

namespace
{
class FirstRunTest : public TemporaryFolderTest
{
protected:
    /** The bytes of every output, by name, of a batch run with cacheFolder as the user's cache. */
    std::map<juce::String, juce::MemoryBlock> outputsOfRun (const juce::File& cacheFolder, const char* jobs)
    {
        const auto capture = folder.getChildFile ("capture"), output = folder.getChildFile ("out");
        EXPECT_TRUE (capture.createDirectory().wasOk() && output.createDirectory().wasOk());
        const auto run = CliProcess (folder, capture, { "--jobs", jobs, "--ir", "ir.wav", "--output-dir", "out", "long.wav", "short.wav" }, { "XDG_CACHE_HOME=" + cacheFolder.getFullPathName().toStdString() }).wait();
        EXPECT_EQ (run.exitStatus, 0) << run.err;

        std::map<juce::String, juce::MemoryBlock> outputs;
        for (const auto& file : output.findChildFiles (juce::File::findFiles, false))
            file.loadFileAsData (outputs[file.getFileName()]);

        output.deleteRecursively();
        return outputs;
    }
};
} // namespace

// A machine's first batch and every later one, on this machine or another, write the same bytes:
// FFT sizes of 2^15 and 2^17 (two blocks a channel), where timed plans differ from run to run
// most, written as float so that no rounding hides below an integer's last bit.
TEST_F (FirstRunTest, WritesTheSameBytesAsEveryLaterRunWhateverTheCacheAndThreads)
{
    writeWav (folder.getChildFile ("ir.wav"), makeNoise (2, 16000, 1), 48000.0, 32);
    writeWav (folder.getChildFile ("long.wav"), makeNoise (2, 200000, 2), 48000.0, 32);
    writeWav (folder.getChildFile ("short.wav"), makeNoise (2, 5000, 3), 48000.0, 32);

    const struct
    {
        const char* cache;
        const char* jobs;
    } runs[] = { { "this", "1" }, { "this", "1" }, { "another", "4" }, { "another", "4" } };

    std::map<juce::String, juce::MemoryBlock> first;

    for (const auto& [cache, jobs] : runs)
    {
        SCOPED_TRACE (juce::String ("cache ") + cache + ", --jobs " + jobs);
        const auto cacheFolder = folder.getChildFile (cache);
        ASSERT_TRUE (cacheFolder.createDirectory().wasOk());
        const auto outputs = outputsOfRun (cacheFolder, jobs);
        ASSERT_EQ (outputs.size(), 2u);

        if (first.empty())
            first = outputs;

        EXPECT_TRUE (outputs == first) << "the outputs differ from the first run's";
        EXPECT_EQ (listFileNames (cacheFolder), juce::StringArray()) << "nothing is kept between runs";
    }
}
