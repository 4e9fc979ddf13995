#include "files/WriteBuffer.h"

namespace tarvox
{
namespace
{
    constexpr size_t bufferSize = 1 << 20;
}

WriteBuffer::WriteBuffer (ScratchFile& fileToWrite)
    : file (fileToWrite), buffer (bufferSize) {}

bool WriteBuffer::flush()
{
    ok = ok && (buffered == 0 || file.writeAll (buffer.get(), buffered));
    buffered = 0;
    return ok;
}

bool WriteBuffer::write (const void* data, size_t numBytes)
{
    if (buffered + numBytes > bufferSize && ! flush())
        return false;

    if (numBytes > bufferSize)
    {
        ok = ok && file.writeAll (data, numBytes);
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
