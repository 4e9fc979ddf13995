#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace tarvox
{
//==============================================================================
/** A regular file opened once for reading. Every stream on it reads through the one
    descriptor, so all of them see the same version of the file, even when another file is
    renamed onto its name meanwhile; a pipe or a device is never opened for reading.
*/
class OpenedFile final : public std::enable_shared_from_this<OpenedFile>
{
public:
    /** Opens file when it is a regular file; nothing otherwise. */
    static std::shared_ptr<const OpenedFile> open (const juce::File& file);
    ~OpenedFile();

    OpenedFile (const OpenedFile&) = delete;
    OpenedFile& operator= (const OpenedFile&) = delete;

    /** The file's length when it was opened. */
    juce::int64 size() const noexcept { return length; }

    /** A new stream from the file's start, with a position and a read-ahead of readAheadBytes
        of its own; streams are safe on different threads. May throw std::bad_alloc.
    */
    std::unique_ptr<juce::InputStream> stream (int readAheadBytes) const;

    /** Reads up to numBytes from offset; the count read, 0 at the end, -1 on an error. */
    juce::int64 readAt (void* destination, size_t numBytes, juce::int64 offset) const;

private:
    OpenedFile (int descriptor, juce::int64 length);

    int descriptor;
    juce::int64 length;
};
} // namespace tarvox
