#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace tarvox
{
class DurableFile;

/** An output written in full and on the disk, by either road (WAV or the framework's), that
    has not yet replaced its target; dropping it leaves the target untouched and nothing else
    behind.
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

    /** Lets the file replace its target; gives the reason when that fails or the write had,
        with its cause set.
    */
    juce::String replaceTarget();
};
} // namespace tarvox
