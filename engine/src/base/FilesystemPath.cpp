/*
 * Converts through wide characters on Windows and UTF-8 bytes elsewhere, so that non-ASCII names
 * survive.
 */
#include "base/FilesystemPath.h"

namespace tarvox
{
std::filesystem::path toFilesystemPath (const juce::File& file)
{
#if JUCE_WINDOWS
    return std::filesystem::path (file.getFullPathName().toWideCharPointer());
#else
    return std::filesystem::path (file.getFullPathName().toStdString());
#endif
}
} // namespace tarvox
