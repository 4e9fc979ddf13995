/*
 * Opens a regular file once and lets several streams read it independently through the one
 * descriptor. OpenedFile::open checks the file and fixes its length, stream hands out a
 * juce::InputStream that shares ownership of the file, and that stream fetches its bytes through
 * readAt. Position and read-ahead belong to each stream, while the descriptor and the length are
 * shared and do not change after opening.
 */
#include "files/OpenedFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace tarvox
{
namespace
{
    /** A stream over an opened file with a position and a read-ahead of its own. */
    class OpenedFileStream final : public juce::InputStream
    {
    public:
        // The lower bound of 1 keeps a negative size from turning into a huge size_t.
        OpenedFileStream (std::shared_ptr<const OpenedFile> fileToRead, int readAheadBytes)
            : file (std::move (fileToRead)), buffer (static_cast<size_t> (juce::jmax (1, readAheadBytes)))
        {
        }

        juce::int64 getTotalLength() override { return file->size(); }
        bool isExhausted() override { return position >= file->size(); }
        juce::int64 getPosition() override { return position; }

        // The read-ahead is kept, so a move within the bytes held costs no system call. A position
        // outside the file is clamped to its start or end, and the call still succeeds.
        bool setPosition (juce::int64 newPosition) override
        {
            position = juce::jlimit<juce::int64> (0, file->size(), newPosition);
            return true;
        }

        // Mixes held bytes with direct reads. With a read-ahead of 100 holding bytes 0 to 99 and
        // the position at 30, a read of 250 first copies the 70 bytes held, then reads the
        // remaining 180 straight into destination, as 180 is at least 100.
        int read (void* destination, int maxBytes) override
        {
            auto* out = static_cast<char*> (destination);
            int done = 0;

            // The file is read as long as it was when opened, whatever is appended meanwhile.
            maxBytes = static_cast<int> (juce::jlimit<juce::int64> (0, maxBytes, file->size() - position));

            while (done < maxBytes)
            {
                if (position < bufferStart || position >= bufferStart + bufferFilled)
                {
                    // A large read goes straight to its destination; a small one fills the read-ahead.
                    if (static_cast<size_t> (maxBytes - done) >= buffer.size())
                    {
                        const auto got = file->readAt (out + done, static_cast<size_t> (maxBytes - done), position);
                        // An error or a file that has become shorter ends the read early; the
                        // bytes moved so far still count.
                        if (got <= 0)
                            break;
                        position += got;
                        done += static_cast<int> (got);
                        continue;
                    }

                    const auto got = file->readAt (buffer.data(), buffer.size(), position);
                    bufferStart = position;
                    // A failed fill leaves nothing held, so the next read asks the file again
                    // instead of copying stale bytes.
                    bufferFilled = juce::jmax<juce::int64> (0, got);
                    if (got <= 0)
                        break;
                }

                const auto offset = position - bufferStart;
                const auto count = static_cast<int> (juce::jmin<juce::int64> (maxBytes - done, bufferFilled - offset));
                std::memcpy (out + done, buffer.data() + offset, static_cast<size_t> (count));
                position += count;
                done += count;
            }

            return done;
        }

    private:
        // Keeps the descriptor open for as long as any stream lives, even after the caller lets go
        // of the file.
        std::shared_ptr<const OpenedFile> file;
        std::vector<char> buffer;
        juce::int64 position = 0, bufferStart = 0, bufferFilled = 0;
    };
} // namespace

std::shared_ptr<const OpenedFile> OpenedFile::open (const juce::File& file)
{
    // Without O_NONBLOCK opening a pipe would wait for a writer.
    const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (descriptor < 0)
        return nullptr;

    struct stat status
    {};
    // Asks the descriptor rather than the path, so the file checked is the one that will be read.
    if (::fstat (descriptor, &status) != 0 || ! S_ISREG (status.st_mode))
    {
        ::close (descriptor);
        return nullptr;
    }

    // The constructor is private, which rules out make_shared; the shared_ptr made here is what
    // shared_from_this in stream relies on.
    return std::shared_ptr<const OpenedFile> (new OpenedFile (descriptor, static_cast<juce::int64> (status.st_size)));
}

OpenedFile::OpenedFile (int descriptorToUse, juce::int64 lengthToUse)
    : descriptor (descriptorToUse), length (lengthToUse)
{
}

OpenedFile::~OpenedFile()
{
    ::close (descriptor);
}

std::unique_ptr<juce::InputStream> OpenedFile::stream (int readAheadBytes) const
{
    return std::make_unique<OpenedFileStream> (shared_from_this(), readAheadBytes);
}

// pread takes its offset as an argument and leaves the descriptor's own position alone, so streams
// do not disturb each other. It may return fewer bytes than asked; only a call interrupted by a
// signal is repeated.
juce::int64 OpenedFile::readAt (void* destination, size_t numBytes, juce::int64 offset) const
{
    for (;;)
    {
        const auto got = ::pread (descriptor, destination, numBytes, static_cast<off_t> (offset));

        if (got >= 0 || errno != EINTR)
            return got;
    }
}
} // namespace tarvox
