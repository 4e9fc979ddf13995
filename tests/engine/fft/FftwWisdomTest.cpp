#include "fft/FftwWisdom.h"
#include "TestFiles.h"
#include "fft/FftwRealFft.h"

#include <cstdlib>
#include <optional>

using namespace tarvox;

namespace
{
/** Sets XDG_CACHE_HOME for one test and gives back what was there before. */
class CacheHome
{
public:
    explicit CacheHome (const char* value)
    {
        if (const auto* old = std::getenv ("XDG_CACHE_HOME"))
            previous = old;

        if (value != nullptr)
            setenv ("XDG_CACHE_HOME", value, 1);
        else
            unsetenv ("XDG_CACHE_HOME");
    }

    ~CacheHome()
    {
        if (previous)
            setenv ("XDG_CACHE_HOME", previous->c_str(), 1);
        else
            unsetenv ("XDG_CACHE_HOME");
    }

private:
    std::optional<std::string> previous;
};

juce::File inHome (const char* path)
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (path);
}
} // namespace

TEST (FftwWisdomTest, LivesInTheCacheFolderTheEnvironmentNamesOrInTheHomesCache)
{
    {
        const CacheHome home ("/var/tmp/elsewhere");
        EXPECT_EQ (FftwWisdom::getFile(), juce::File ("/var/tmp/elsewhere/tarvox/fftwf-wisdom"));
    }
    for (const auto* ignored : { static_cast<const char*> (nullptr), "", "relative/cache" })
    {
        const CacheHome home (ignored);
        EXPECT_EQ (FftwWisdom::getFile(), inHome (".cache/tarvox/fftwf-wisdom")) << (ignored != nullptr ? ignored : "unset");
    }
}

class FftwWisdomFileTest : public TemporaryFolderTest
{
};

TEST_F (FftwWisdomFileTest, IsWrittenWholeAfterPlanningAndOnlyWhenPlanningAddedToIt)
{
    const CacheHome home (folder.getFullPathName().toRawUTF8());
    const auto file = folder.getChildFile ("tarvox/fftwf-wisdom");

    // Estimated plans leave wisdom too, without the cost of measuring.
    const FftwRealFft fft (7, FftPlanning::estimate);
    FftwWisdom::save();
    ASSERT_TRUE (file.existsAsFile());
    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("(fftw-")) << text;
    EXPECT_TRUE (text.trimEnd().endsWith (")")) << text;
    EXPECT_EQ (listFileNames (file.getParentDirectory()), juce::StringArray ({ "fftwf-wisdom" })) << "no temporary left behind";

    file.deleteFile();
    FftwWisdom::save();
    EXPECT_FALSE (file.exists()) << "nothing new to write";
}
