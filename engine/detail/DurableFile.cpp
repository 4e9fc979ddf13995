/*
 * Collects small writes in a 1 MiB buffer and passes them to a platform-specific Native, which
 * does the actual writing, seeking and closing. A failure at any write is remembered in one flag,
 * so a caller may ignore single results and rely on complete(). That call has to come last, since
 * destroying the object drops whatever is still buffered.
 */
#include "DurableFile.h"

#if JUCE_WINDOWS
    #include <io.h>
#else
    #include <fcntl.h>
    #include <unistd.h>
#endif

namespace
{
constexpr size_t bufferSize = 1 << 20;
}

#if JUCE_WINDOWS
// The framework's stream writes through the Windows API; FlushFileBuffers needs its handle,
// which it does not give out, so durability there is left to the system.
struct DurableFile::Native
{
    juce::FileOutputStream stream;
    explicit Native (const juce::File& file)
        : stream (file) {}
    bool isOpen() { return stream.openedOk(); }
    bool writeAll (const char* data, size_t n) { return stream.write (data, n); }
    bool seek (juce::int64 p) { return stream.setPosition (p); }
    bool syncAndClose()
    {
        stream.flush();
        return stream.getStatus().wasOk();
    }
};
#else
struct DurableFile::Native
{
    int fd = -1;

    // O_EXCL makes the open fail when the file already exists, so nothing is overwritten.
    explicit Native (const juce::File& file)
        : fd (::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)) {}

    ~Native()
    {
        if (fd >= 0)
            ::close (fd);
    }

    bool isOpen() const { return fd >= 0; }

    bool writeAll (const char* data, size_t n)
    {
        while (n > 0)
        {
            // The system may take fewer bytes than offered, so the loop goes on with the rest. A
            // signal just repeats the call, while a result of 0 counts as failure and cannot loop
            // forever.
            const auto written = ::write (fd, data, n);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                return false;
            data += written;
            n -= static_cast<size_t> (written);
        }
        return true;
    }

    bool seek (juce::int64 p) { return ::lseek (fd, static_cast<off_t> (p), SEEK_SET) == p; }

    bool syncAndClose()
    {
        const auto synced = ::fsync (fd) == 0;
        const auto closed = ::close (fd) == 0;
        // Keeps the destructor from closing the same number again, which might by then belong to
        // another file.
        fd = -1;
        return synced && closed;
    }
};
#endif

std::unique_ptr<DurableFile> DurableFile::create (const juce::File& file)
{
    auto native = std::make_unique<Native> (file);

    if (! native->isOpen())
        return nullptr;

    return std::unique_ptr<DurableFile> (new DurableFile (std::move (native)));
}

DurableFile::DurableFile (std::unique_ptr<Native> nativeToUse)
    : native (std::move (nativeToUse)), buffer (bufferSize)
{
}

DurableFile::~DurableFile() = default;

bool DurableFile::writeOut()
{
    // An earlier failure stays recorded even if this write succeeds.
    if (buffered > 0)
        failed = ! native->writeAll (buffer.get(), buffered) || failed;
    buffered = 0;
    return ! failed;
}

void DurableFile::flush()
{
    writeOut();
}

bool DurableFile::setPosition (juce::int64 newPosition)
{
    // Buffered bytes belong at the old position, so they must go out before the seek.
    if (! writeOut() || ! native->seek (newPosition))
        return false;
    position = newPosition;
    return true;
}

juce::int64 DurableFile::getPosition()
{
    return position;
}

bool DurableFile::write (const void* data, size_t numBytes)
{
    if (failed)
        return false;

    // Counts bytes still in the buffer too, so getPosition() gives the logical position.
    position += static_cast<juce::int64> (numBytes);

    if (buffered + numBytes <= bufferSize)
    {
        std::memcpy (buffer.get() + buffered, data, numBytes);
        buffered += numBytes;
        return true;
    }

    // With 1,048,000 bytes buffered, 576 more still fit; 577 come here. The older bytes go first
    // to keep the order, then the new ones bypass the buffer.
    writeOut();
    failed = ! native->writeAll (static_cast<const char*> (data), numBytes) || failed;
    return ! failed;
}

bool DurableFile::complete()
{
    // The sync covers only what the system has been given, so the buffer is emptied first. Closing
    // follows even if that failed.
    const auto written = writeOut();
    return native->syncAndClose() && written;
}

void syncFolder (const juce::File& folder)
{
#if ! JUCE_WINDOWS
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
#else
    juce::ignoreUnused (folder);
#endif
}
