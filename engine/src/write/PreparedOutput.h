#pragma once

#include "files/DurableFile.h"

#include <memory>
#include <string>
#include <vector>

namespace tarvox
{
/** An output written in full, by either road (WAV or the framework's), and on its way to the
    disk, that has not yet replaced its target; dropping it leaves the target untouched and
    nothing else behind.
*/
struct PreparedOutput
{
    PreparedOutput();
    PreparedOutput (PreparedOutput&&) noexcept;
    PreparedOutput& operator= (PreparedOutput&&) noexcept;
    ~PreparedOutput();

    std::unique_ptr<DurableFile> file; ///< none when the write failed
    juce::String reason; ///< why it failed, otherwise empty
    int cause = 0; ///< the system's error number behind reason; 0 when none is known
    std::vector<std::string> metadata; ///< what the file carries of its source's metadata (SourceMetadata::names)

    /** Waits until the file is on the disk; on failure gives the reason, with its cause set,
        and drops the file.
    */
    juce::String settle();

    /** Lets the file replace its target once it is on the disk, and syncs the folder unless
        the caller does; gives the reason when that fails or the write had, with its cause set.
    */
    juce::String replaceTarget (FolderSync folderSync = FolderSync::now);
};
} // namespace tarvox
