/*
 * Collects writes in a 1 MiB buffer and passes them on to a ScratchFile, at its writing position
 * or at an offset that advances with each send.
 */
#include "files/WriteBuffer.h"

namespace tarvox
{
namespace
{
    constexpr size_t bufferSize = 1 << 20;
}

WriteBuffer::WriteBuffer (ScratchFile& fileToWrite, juce::int64 offsetToUse)
    : file (fileToWrite), offset (offsetToUse), buffer (bufferSize) {}

bool WriteBuffer::send (const void* data, size_t numBytes)
{
    if (offset < 0)
        return file.writeAll (data, numBytes);

    const auto sent = file.writeAt (data, numBytes, offset);
    offset += static_cast<juce::int64> (numBytes);
    return sent;
}

bool WriteBuffer::flush()
{
    // After a failure ok stops any further sending; the held bytes are dropped either way.
    ok = ok && (buffered == 0 || send (buffer.get(), buffered));
    buffered = 0;
    return ok;
}

bool WriteBuffer::write (const void* data, size_t numBytes)
{
    // With 1,000,000 bytes held, 100,000 more exceed 1,048,576, so the held ones go out first and
    // the order is kept.
    if (buffered + numBytes > bufferSize && ! flush())
        return false;

    if (numBytes > bufferSize)
    {
        ok = ok && send (data, numBytes);
    }
    else
    {
        std::memcpy (buffer.get() + buffered, data, numBytes);
        buffered += numBytes;
    }

    return ok;
}

void WriteBuffer::release()
{
    jassert (buffered == 0);
    buffer.free();
}
} // namespace tarvox
