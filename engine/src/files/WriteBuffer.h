#pragma once

#include "files/ScratchFile.h"

#include <juce_core/juce_core.h>

namespace tarvox
{
/** Gathers the small writes to a scratch file into large ones, in order: data that does not
    fit beside what is held sends that out first, and data larger than the buffer goes out
    directly. The first failure stays.
*/
class WriteBuffer final
{
public:
    /** Writes at the file's end, or from offset onwards when one is given (for a range of a
        file that others write too).
    */
    explicit WriteBuffer (ScratchFile& file, juce::int64 offset = -1);

    /** Appends data after everything written before; false once any write failed. */
    bool write (const void* data, size_t numBytes);

    /** Writes out what is held; false once any write failed. */
    bool flush();

    /** Gives the memory back once everything is flushed; nothing may be written after. */
    void release();

    bool isEmpty() const noexcept { return buffered == 0; }

private:
    /** Sends data out at the end or at the offset, moving the offset on. */
    bool send (const void* data, size_t numBytes);

    ScratchFile& file;
    juce::int64 offset;
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;
    bool ok = true;
};
} // namespace tarvox
