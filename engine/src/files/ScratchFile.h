#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

namespace tarvox
{
//==============================================================================
/** A new file in a folder, open for reading and writing, that gets a name only when it is done.

    Where the file system allows it the file is created without any name (O_TMPFILE), so that
    nothing is left behind whatever happens to the process, even SIGKILL or a power cut.
    Elsewhere it has a short name of its own, whatever the length of the names it stands for,
    and that name is removed with this object unless the file took its final name.
*/
class ScratchFile final
{
public:
    enum class Purpose
    {
        output, ///< will replace a target file: needs a way to give an unnamed file a name
        spill ///< read back and dropped: never needs a name
    };

    /** Creates the file in folder; nothing if it cannot be created, with the system's error
        number in error when given. An unnamed file is used when mayBeUnnamed is set, the file
        system takes it, and (for an output) it can be named.
    */
    static std::unique_ptr<ScratchFile> create (const juce::File& folder, Purpose purpose, bool mayBeUnnamed = true, int* error = nullptr);
    ~ScratchFile();

    bool isUnnamed() const noexcept { return name == juce::File(); }

    /** The file's name while it has one of its own; none for an unnamed file. */
    const juce::File& getName() const noexcept { return name; }

    /** Writes all of data at the current end; false if any of it did not get there. */
    bool writeAll (const void* data, size_t numBytes);

    /** Writes all of data at offset, leaving the writing position where it was; false if any
        of it did not get there. Safe from several threads at once for ranges apart.
    */
    bool writeAt (const void* data, size_t numBytes, juce::int64 offset);

    /** Moves the writing position; false on failure. */
    bool seek (juce::int64 position);

    /** Reads numBytes from offset; false unless all of them were read. */
    bool readAt (void* destination, size_t numBytes, juce::int64 offset) const;

    /** Gives the disk space of a range back to the file system where it can (a hole reads as
        zeros); the file keeps its length.
    */
    void discard (juce::int64 offset, juce::int64 numBytes) noexcept;

    /** Pushes the data to the disk, with what it takes to read it back (its length, where it
        lies), but not its times; false on failure.
    */
    bool sync();

    /** Has the system start writing a range to the disk without waiting for it, so that a
        later sync finds less to do; a failure is left for the sync to report. A numBytes of 0
        reaches to the end of the file.
    */
    void startWriting (juce::int64 offset, juce::int64 numBytes) noexcept;

    /** Closes the descriptor. A named file keeps its name and can still be read through it;
        an unnamed file is gone. False if the close reported a failure.
    */
    bool close();

    /** Gives the file the name target, replacing any file there in one step, and closes it.
        On failure the file is removed and target is untouched.
    */
    bool replace (const juce::File& target);

    /** The system's error number of the last call that failed; 0 while none has. */
    int lastError() const noexcept { return error; }

private:
    ScratchFile (int descriptorToUse, const juce::File& nameToUse);

    /** Links the unnamed file under a fresh short name in folder; false if it cannot. */
    bool linkUnderShortName (const juce::File& folder);

    /** Keeps errno as the reason of a failed call; gives false, for the caller to return. */
    bool failedWith (int errorNumber);

    int descriptor = -1;
    juce::File name;
    std::atomic<int> error { 0 };
};
} // namespace tarvox
