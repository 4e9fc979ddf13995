/*
 * Checks where the FFTW wisdom file lives, when it is written, and that a write that does not fit
 * leaves the previous file alone. A test first points XDG_CACHE_HOME at a folder of its choice
 * through CacheHome, then plans transforms, then calls FftwWisdom::save(), because what gets saved
 * is what planning added. The full disk is played out in a forked child whose exit status tells
 * success (0), failure (1) and a machine that forbids the setup (77) apart.
 */
#include "fft/FftwWisdom.h"
#include "TestFiles.h"
#include "fft/FftwRealFft.h"

#include <cstdlib>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // Empty when the variable was not set at all, so that the destructor removes it again instead
    // of leaving an empty value behind.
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
    // Unset, empty and relative values all lead to the same fallback below the home folder.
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

    // With the file gone, a second save that wrote anything would bring it back; no plan was made
    // in between, so it must stay away.
    file.deleteFile();
    FftwWisdom::save();
    EXPECT_FALSE (file.exists()) << "nothing new to write";
}

TEST_F (FftwWisdomFileTest, AFullDiskKeepsThePreviousFile)
{
    // In a child of its own, with a private mount, so that the small disk is the test's alone.
    const auto cache = folder.getChildFile ("cache");
    ASSERT_TRUE (cache.createDirectory().wasOk());
    const auto path = cache.getFullPathName().toStdString();
    const auto child = fork();

    if (child == 0)
    {
        // The order matters: the child gets its own mount namespace first, then cuts propagation
        // for the whole tree, and only then mounts the disk, which would otherwise show up in the
        // parent's namespace too.
        if (unshare (CLONE_NEWNS) != 0 || mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 || mount ("tmpfs", path.c_str(), "tmpfs", 0, "size=8k") != 0)
            _exit (77);

        const CacheHome home (path.c_str());
        const auto file = FftwWisdom::getFile();
        // Stands in for an earlier run's wisdom. It has to be written before the filler takes the
        // remaining space.
        const juce::String previous ("(fftw-3.3.10 fftwf_wisdom #x00000000 #x00000000 #x00000000 #x00000000\n)\n");
        if (! file.getParentDirectory().createDirectory().wasOk() || ! file.replaceWithData (previous.toRawUTF8(), previous.getNumBytesAsUTF8()))
            _exit (77);

        // Fill what is left, then plan something new enough to need more room than there is.
        cache.getChildFile ("filler").appendData (std::string (8192, 'x').data(), 8192);
        // Both arguments differ from the 7 of the test above, whose wisdom the child may have
        // inherited through fork, so there is something new to save.
        const FftwRealFft a (13, FftPlanning::estimate), b (17, FftPlanning::estimate);
        FftwWisdom::save();
        _exit (file.loadFileAsString() == previous ? 0 : 1);
    }

    int status = 0;
    waitpid (child, &status, 0);
    if (WIFEXITED (status) && WEXITSTATUS (status) == 77)
        GTEST_SKIP() << "this machine does not let the test mount a small disk";
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "the previous wisdom was replaced by what did not fit (status " << status << ")";
}
