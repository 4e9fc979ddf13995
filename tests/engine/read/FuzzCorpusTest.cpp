/*
 * Runs the files of the fuzzing folders through loadAudio from memory. Seeds must load without an
 * error and hold samples, while the files of earlier findings may also be refused, provided that
 * no samples come back with the error.
 */
#include "TestFiles.h"
#include "read/AudioLoading.h"

#include <filesystem>

using namespace tarvox;

namespace
{
// A folder that does not exist gives an empty list, and hidden files are left out. The order is
// whatever the directory iterator yields.
std::vector<juce::File> filesIn (const char* folder)
{
    std::vector<juce::File> files;
    const auto path = std::filesystem::path (TARVOX_FUZZ_DIR) / folder;
    if (std::filesystem::exists (path))
        for (const auto& entry : std::filesystem::directory_iterator (path))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
                files.emplace_back (juce::String (entry.path().string()));
    return files;
}

LoadedAudio loadFromMemory (const juce::File& file, juce::String& error)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // Each call gives a new stream at the start of the data. The stream does not copy bytes, which
    // must therefore outlive it.
    const auto open = [&bytes]() -> std::unique_ptr<juce::InputStream> { return std::make_unique<juce::MemoryInputStream> (bytes, false); };
    return loadAudio (open, file.getFileName(), error, maxResultLength, {});
}
} // namespace

TEST (FuzzCorpusTest, EverySeedIsAnAcceptedFileAndLoadsFromMemory)
{
    const auto seeds = filesIn ("corpus/loader");
    // Without a minimum, a missing corpus would leave the loop empty and the test would pass.
    ASSERT_GE (seeds.size(), 15u);
    for (const auto& seed : seeds)
    {
        juce::String error;
        const auto loaded = loadFromMemory (seed, error);
        EXPECT_TRUE (error.isEmpty()) << seed.getFileName() << ": " << error;
        EXPECT_GT (loaded.buffer.getNumSamples(), 0) << seed.getFileName();
    }
}

TEST (FuzzCorpusTest, EveryFindingStaysFixed)
{
    // Each file here once crashed, hung or exhausted the loader; now it loads or fails cleanly.
    for (const auto& finding : filesIn ("regressions/loader"))
    {
        juce::String error;
        const auto loaded = loadFromMemory (finding, error);
        EXPECT_TRUE (error.isEmpty() || loaded.buffer.getNumSamples() == 0) << finding.getFileName();
    }
}
