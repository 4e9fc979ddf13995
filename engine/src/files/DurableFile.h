#pragma once

#include "files/ScratchFile.h"
#include "files/WriteBuffer.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace tarvox
{
/** Whether the folder's record of a replacement is synced at once or by the caller, who
    replaces several files in it and syncs it once after them all.
*/
enum class FolderSync
{
    now,
    byCaller
};

//==============================================================================
/** A new file for a target path, written through a buffer into a scratch file beside the
    target and then made durable: complete() flushes, syncs the data to the disk and only then
    lets the file replace the target, and reports any failure on the way, which a plain file
    stream keeps to itself. Until then the target is untouched; a file that never completes
    leaves nothing behind.
*/
class DurableFile final : public juce::OutputStream
{
public:
    /** Creates the scratch file in target's folder; gives nothing if it cannot be created, with
        the system's error number in error when given.
    */
    static std::unique_ptr<DurableFile> create (const juce::File& target, int* error = nullptr);
    ~DurableFile() override;

    /** Writes everything out, syncs, and replaces the target with the file in one step. Gives
        an empty string on success, otherwise the reason, which names the target.
    */
    juce::String complete();

    /** Writes everything out and starts it on its way to the disk without waiting for it, so
        that files written side by side can be synced together later.
    */
    juce::String finish();

    /** The first half of complete: everything but the replacement, so that files written side
        by side can still replace their targets in an order of the caller's choosing. Finishes
        the file first where that was not done.
    */
    juce::String settle();

    /** The second half of complete. A file not settled yet is settled first, so that nothing
        but data on the disk ever replaces the previous file.
    */
    juce::String replaceTarget (FolderSync folderSync = FolderSync::now);

    /** Writes data at offset past the buffer, from any thread, for ranges apart. Nothing may be
        buffered then (flush first), so that no earlier bytes land later. A failure is kept for
        settle to report. The range starts on its way to the disk at once, as settle must wait
        for all of it anyway.
    */
    bool writeAt (const void* data, size_t numBytes, juce::int64 offset);

    void flush() override;
    bool setPosition (juce::int64 position) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

    /** The file this one is to replace. */
    const juce::File& getTarget() const noexcept { return target; }

    /** The system's error number behind the last failure; 0 when there was none. */
    int lastError() const noexcept { return scratch->lastError(); }

private:
    DurableFile (std::unique_ptr<ScratchFile>, const juce::File& target);

    bool writeOut();

    std::unique_ptr<ScratchFile> scratch;
    juce::File target;
    WriteBuffer writes;
    juce::int64 position = 0;
    std::atomic<bool> failed { false };
    bool settled = false;
};

/** An existing file whose owner's write permission is off, which cp would not overwrite. */
bool isWriteProtected (const juce::File& file);

/** Makes a rename in folder durable; a failure changes nothing for the file itself. */
void syncFolder (const juce::File& folder);
} // namespace tarvox
