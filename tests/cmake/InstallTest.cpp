/*
 * Installs the finished build into a temporary prefix with CMake and examines what a user would
 * get: the list of files, the icons, the Python package and the started program. The fixture
 * repeats the installation for each test, so a test may run things from the prefix without
 * affecting another. Commands and paths of the build come in as TARVOX_ macros, which have to be
 * defined when this is compiled.
 */
#include "PrivateXServer.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <thread>

namespace
{
/** Installs the build into a fresh prefix, as a packager's staging step does. */
class InstallTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("tarvox-install");
        prefix = folder.getChildFile ("prefix");
        juce::ChildProcess install;
        ASSERT_TRUE (install.start (juce::StringArray { TARVOX_CMAKE_COMMAND, "--install", TARVOX_BINARY_DIR, "--prefix", prefix.getFullPathName() }));
        // Reading to the end first keeps a full pipe from stalling the installation, and means the
        // process has finished its output before the exit code is asked for.
        const auto output = install.readAllProcessOutput();
        ASSERT_EQ (install.getExitCode(), 0u) << output;
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::StringArray listInstalledFiles() const
    {
        juce::StringArray files;
        // Goes through subfolders but takes files alone, so an empty installed folder goes
        // unnoticed. Relative paths make the list independent of the temporary folder's name.
        for (const auto& entry : juce::RangedDirectoryIterator (prefix, true, "*", juce::File::findFiles))
            files.add (entry.getFile().getRelativePathFrom (prefix));
        // Directory order is not fixed; the expected list is sorted with the same case-sensitive
        // rule.
        files.sort (false);
        return files;
    }

    juce::File folder, prefix;
};

const int iconSizes[] { 16, 32, 48, 64, 128, 256, 512 };

/** The width and height in a PNG file's header, or nothing for another file. */
std::optional<std::pair<int, int>> readPngSize (const juce::File& file)
{
    // 24 bytes are the least that hold both sizes: 8 of signature, 4 of chunk length, 4 of chunk
    // type, then 4 each for width and height. A shorter or missing file gives nothing.
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data) || data.getSize() < 24 || data.getBitRange (0, 8) != 0x89 || juce::String (static_cast<const char*> (data.getData()) + 12, 4) != "IHDR")
        return std::nullopt;

    const auto* bytes = static_cast<const uint8_t*> (data.getData());
    // PNG stores numbers with the highest byte first: 0, 0, 1, 0 reads as 256.
    const auto readBigEndian = [bytes] (int at) { return (bytes[at] << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3]; };
    return std::make_pair (readBigEndian (16), readBigEndian (20));
}
} // namespace

TEST_F (InstallTest, InstallsTheProgramsTheirManualsMetainfoIconsAndCompletions)
{
    // Compared as a whole, so a file that is installed without being listed here fails the test
    // just as a missing one does.
    juce::StringArray expected {
        "bin/Tarvox",
        "bin/tarvox-cli",
        "share/applications/org.tarvox.Tarvox.desktop",
        "share/doc/tarvox/CHANGELOG.md",
        "share/doc/tarvox/LICENSE",
        "share/doc/tarvox/README.md",
        "share/bash-completion/completions/Tarvox",
        "share/bash-completion/completions/tarvox-cli",
        "share/icons/hicolor/scalable/apps/org.tarvox.Tarvox.svg",
        "share/man/man1/Tarvox.1",
        "share/man/man1/tarvox-cli.1",
        "share/metainfo/org.tarvox.Tarvox.metainfo.xml",
        "share/zsh/site-functions/_Tarvox",
        "share/zsh/site-functions/_tarvox-cli",
    };
    for (const auto size : iconSizes)
        expected.add ("share/icons/hicolor/" + juce::String (size) + "x" + juce::String (size) + "/apps/org.tarvox.Tarvox.png");
    for (const auto* file : { "__init__.py", "_files.py", "_tarvox.pyi", "py.typed", TARVOX_PYTHON_MODULE })
        expected.add (juce::String (TARVOX_PYTHON_INSTALL_DIR "/tarvox/") + file);
    expected.sort (false);

    EXPECT_EQ (listInstalledFiles(), expected);
}

TEST_F (InstallTest, EachBitmapIconHasTheSizeOfItsFolder)
{
    for (const auto size : iconSizes)
    {
        const auto icon = prefix.getChildFile ("share/icons/hicolor/" + juce::String (size) + "x" + juce::String (size) + "/apps/org.tarvox.Tarvox.png");
        // An empty optional never equals a pair, so a missing or unreadable icon fails here too.
        EXPECT_EQ (readPngSize (icon), std::make_pair (size, size)) << icon.getFullPathName();
    }
}

TEST_F (InstallTest, ThePanelIconsHaveARimThatReadsOnDarkAndLightPanels)
{
    // The disc's edge, halfway down its left side: a mid grey, unlike the dark disc and unlike
    // a light or a dark panel; the large icons keep the plain disc.
    for (const auto size : { 16, 32 })
    {
        const auto icon = juce::ImageFileFormat::loadFrom (prefix.getChildFile ("share/icons/hicolor/" + juce::String (size) + "x" + juce::String (size) + "/apps/org.tarvox.Tarvox.png"));
        ASSERT_TRUE (icon.isValid()) << size;
        // At 16 pixels this is column 0, row 8; at 32 pixels it is column 1, row 16.
        const auto rim = icon.getPixelAt (size / 32, size / 2);
        EXPECT_GT (rim.getBrightness(), 0.3f) << size << " px: " << rim.toDisplayString (true);
        EXPECT_LT (rim.getBrightness(), 0.8f) << size << " px: " << rim.toDisplayString (true);
        // More than half opaque, since the brightness of a nearly transparent pixel would say
        // nothing about what is seen.
        EXPECT_GT (rim.getAlpha(), 128) << size;
    }
}

TEST_F (InstallTest, TheInstalledPythonPackageImportsAndConvolves)
{
    // env sets the variable for this one process and then runs the rest of the list as its
    // command.
    juce::StringArray command { "env", "PYTHONPATH=" + prefix.getChildFile (TARVOX_PYTHON_INSTALL_DIR).getFullPathName() };
    // The macro may hold several settings or none. An empty argument left in the list would be
    // taken by env as the command to run, so empty strings are removed.
    command.addTokens (TARVOX_PYTHON_SANITIZER_ENVIRONMENT, " ", {});
    command.removeEmptyStrings();
    // Three ones convolved with two ones give 3 + 2 - 1 = 4 frames in one channel, hence the shape
    // (1, 4).
    command.addArray ({ TARVOX_PYTHON, "-c", "import numpy, tarvox; print(tarvox.__file__); print(tarvox.convolve(numpy.ones(3, numpy.float32), numpy.ones(2, numpy.float32)).shape)" });

    juce::ChildProcess python;
    ASSERT_TRUE (python.start (command));
    const auto output = python.readAllProcessOutput();

    EXPECT_EQ (python.getExitCode(), 0u) << output;
    // The module's own path is printed first; it shows that the installed copy was imported and
    // not another one on the machine.
    EXPECT_TRUE (output.startsWith (prefix.getChildFile (TARVOX_PYTHON_INSTALL_DIR "/tarvox/__init__.py").getFullPathName())) << output;
    EXPECT_TRUE (output.contains ("(1, 4)")) << output;
}

TEST_F (InstallTest, TheInstalledProgramLogsToTheUsersStateFolderNotBesideItself)
{
    // Declared before the program's process, so it is destroyed after it and the program has a
    // display for as long as it runs.
    const PrivateXServer display;
    ASSERT_TRUE (display.isRunning()) << display.getError();

    const auto state = folder.getChildFile ("state");
    const auto log = state.getChildFile ("tarvox/tarvox_runtime.log");
    juce::ChildProcess program;
    // With no stream flags the program's output is not captured, so there is no unread pipe that
    // could fill up while the loop below waits.
    ASSERT_TRUE (program.start (juce::StringArray { "env", "XDG_STATE_HOME=" + state.getFullPathName(), prefix.getChildFile ("bin/Tarvox").getFullPathName() }, 0));

    // The log opens before the window does; twenty seconds leave room for a loaded machine.
    for (int i = 0; i < 200 && ! log.existsAsFile() && program.isRunning(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    program.kill();

    EXPECT_TRUE (log.existsAsFile());
    EXPECT_TRUE (log.loadFileAsString().contains ("Tarvox Runtime Log"));
    EXPECT_FALSE (prefix.getChildFile ("bin/tarvox_runtime.log").exists());
}
