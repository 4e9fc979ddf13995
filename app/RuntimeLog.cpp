#include "RuntimeLog.h"

namespace
{
constexpr auto logFileName = "tarvox_runtime.log";
constexpr auto welcomeText = "Tarvox Runtime Log";
constexpr auto fallbackSubFolder = "Tarvox";
constexpr juce::int64 fallbackMaxInitialSize = 128 * 1024;
} // namespace

std::unique_ptr<juce::FileLogger> openRuntimeLog (const juce::File& executableFolder, bool folderIsWritable)
{
    // A maximum initial size of 0 makes the logger discard the previous run's log.
    if (folderIsWritable)
        return std::make_unique<juce::FileLogger> (executableFolder.getChildFile (logFileName), welcomeText, 0);

    return std::unique_ptr<juce::FileLogger> (
        juce::FileLogger::createDefaultAppLogger (fallbackSubFolder, logFileName, welcomeText, fallbackMaxInitialSize));
}

juce::File getExecutableFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory();
}
