/*
 * Carries a written file through its last steps, keeping reason and cause in line with whether the
 * file is still held.
 */
#include "write/PreparedOutput.h"

namespace tarvox
{
PreparedOutput::PreparedOutput() = default;
PreparedOutput::PreparedOutput (PreparedOutput&&) noexcept = default;
PreparedOutput& PreparedOutput::operator= (PreparedOutput&&) noexcept = default;
PreparedOutput::~PreparedOutput() = default;

juce::String PreparedOutput::settle()
{
    if (file == nullptr)
        return reason;

    reason = file->settle();

    if (reason.isNotEmpty())
    {
        // The error is read first, because it goes with the file.
        cause = file->lastError();
        file.reset();
    }

    return reason;
}

juce::String PreparedOutput::replaceTarget (FolderSync folderSync)
{
    if (file == nullptr)
        return reason;

    reason = file->replaceTarget (folderSync);
    cause = reason.isNotEmpty() ? file->lastError() : 0;
    // Dropped on success too, so a second call only repeats the reason.
    file.reset();
    return reason;
}
} // namespace tarvox
