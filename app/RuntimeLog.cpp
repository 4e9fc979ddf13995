/*
 * Decides where this run's log goes and opens it there. openRuntimeLogOfThisProgram looks from the
 * executable's folder for the metainfo file: when found, the log goes to the state folder,
 * otherwise the folder's writability decides. Each opener hands the logger to its caller, who owns
 * it.
 */
#include "RuntimeLog.h"

namespace
{
constexpr auto logFileName = "tarvox_runtime.log";
constexpr auto welcomeText = "Tarvox Runtime Log";
constexpr auto fallbackSubFolder = "Tarvox";
constexpr auto stateSubFolder = "tarvox";
// Applied when the log is opened, so a single run can still grow the file past it.
constexpr juce::int64 fallbackMaxInitialSize = 128 * 1024;
} // namespace

std::unique_ptr<juce::FileLogger> openRuntimeLog (const juce::File& executableFolder, bool folderIsWritable)
{
    // A maximum initial size of 0 makes the logger discard the previous run's log.
    if (folderIsWritable)
        return std::make_unique<juce::FileLogger> (executableFolder.getChildFile (logFileName), welcomeText, 0);

    // The framework returns a raw pointer that the caller must delete, so it is wrapped at once.
    return std::unique_ptr<juce::FileLogger> (
        juce::FileLogger::createDefaultAppLogger (fallbackSubFolder, logFileName, welcomeText, fallbackMaxInitialSize));
}

std::unique_ptr<juce::FileLogger> openInstalledRuntimeLog (const juce::File& stateFolder)
{
    return std::make_unique<juce::FileLogger> (stateFolder.getChildFile (logFileName), welcomeText, fallbackMaxInitialSize);
}

juce::File getStateLogFolder (const juce::String& xdgStateHome, const juce::File& homeFolder)
{
    // With a home of /home/a, both an empty value and the relative "state" give
    // /home/a/.local/state.
    const auto base = juce::File::isAbsolutePath (xdgStateHome) ? juce::File (xdgStateHome) : homeFolder.getChildFile (".local/state");
    return base.getChildFile (stateSubFolder);
}

bool isInstalledProgram (const juce::File& executableFolder)
{
    // A folder of that name does not count, only a file.
    return executableFolder.getChildFile (TARVOX_INSTALLED_METAINFO).existsAsFile();
}

std::unique_ptr<juce::FileLogger> openRuntimeLogOfThisProgram()
{
    const auto folder = getExecutableFolder();

    if (isInstalledProgram (folder))
        return openInstalledRuntimeLog (getStateLogFolder (juce::SystemStats::getEnvironmentVariable ("XDG_STATE_HOME", {}),
                                                           juce::File::getSpecialLocation (juce::File::userHomeDirectory)));

    return openRuntimeLog (folder, folder.hasWriteAccess());
}

juce::File getExecutableFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}
