#include "files/ScratchFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvox
{
namespace
{
    constexpr int creationFlags = O_RDWR | O_CLOEXEC;
    constexpr mode_t creationMode = 0666;
    constexpr int attempts = 100;

    /** A short name nobody else uses yet, so that a name that fits the folder always leaves room
        for it: ".tarvox-" and six letters or digits for an output, a visible
        "tarvox-spill-….f32" for a spilled result.
    */
    juce::File freshName (const juce::File& folder, ScratchFile::Purpose purpose)
    {
        static constexpr char characters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
        thread_local juce::Random random (juce::Time::getHighResolutionTicks() ^ static_cast<juce::int64> (getpid()));
        juce::String letters;

        for (int i = 0; i < 6; ++i)
            letters += characters[random.nextInt (static_cast<int> (sizeof (characters)) - 1)];

        return folder.getChildFile (purpose == ScratchFile::Purpose::output ? ".tarvox-" + letters : "tarvox-spill-" + letters + ".f32");
    }

    /** True where the file system cannot create unnamed files here, rather than refusing this one. */
    bool unnamedFilesAreRefused (int error)
    {
        return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
    }

    /** An unnamed file can be named through its entry in /proc without any privilege. */
    bool canNameUnnamedFiles()
    {
        return ::access ("/proc/self/fd", X_OK) == 0;
    }

    int openUnnamed (const juce::File& folder)
    {
        return ::open (folder.getFullPathName().toRawUTF8(), O_TMPFILE | creationFlags, creationMode);
    }

    juce::String descriptorPath (int descriptor)
    {
        return "/proc/self/fd/" + juce::String (descriptor);
    }
    /** Repeats a positional read or write until all numBytes have moved; false on an error or at
        the end of the file. transfer moves what it can of the bytes left after done, at a file offset.
    */
    template <typename Transfer>
    bool transferAll (size_t numBytes, juce::int64 offset, Transfer&& transfer)
    {
        for (size_t done = 0; done < numBytes;)
        {
            const auto moved = transfer (done, numBytes - done, offset + static_cast<juce::int64> (done));

            if (moved < 0 && errno == EINTR)
                continue;

            if (moved <= 0)
                return false;

            done += static_cast<size_t> (moved);
        }

        return true;
    }
} // namespace

std::unique_ptr<ScratchFile> ScratchFile::create (const juce::File& folder, Purpose purpose, bool mayBeUnnamed, int* error)
{
    const auto refused = [error] (int errorNumber) {
        if (error != nullptr)
            *error = errorNumber;
        return nullptr;
    };

    if (mayBeUnnamed && (purpose == Purpose::spill || canNameUnnamedFiles()))
    {
        if (const auto descriptor = openUnnamed (folder); descriptor >= 0)
            return std::unique_ptr<ScratchFile> (new ScratchFile (descriptor, {}));

        if (! unnamedFilesAreRefused (errno))
            return refused (errno);
    }

    for (int i = 0; i < attempts; ++i)
    {
        const auto name = freshName (folder, purpose);
        const auto descriptor = ::open (name.getFullPathName().toRawUTF8(), O_CREAT | O_EXCL | creationFlags, creationMode);

        if (descriptor >= 0)
            return std::unique_ptr<ScratchFile> (new ScratchFile (descriptor, name));

        if (errno != EEXIST)
            return refused (errno);
    }

    return refused (EEXIST);
}

ScratchFile::ScratchFile (int descriptorToUse, const juce::File& nameToUse)
    : descriptor (descriptorToUse), name (nameToUse)
{
}

ScratchFile::~ScratchFile()
{
    close();

    if (! isUnnamed())
        ::unlink (name.getFullPathName().toRawUTF8());
}

bool ScratchFile::writeAll (const void* data, size_t numBytes)
{
    auto bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        const auto written = ::write (descriptor, bytes, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return failedWith (written < 0 ? errno : ENOSPC);

        bytes += written;
        numBytes -= static_cast<size_t> (written);
    }

    return true;
}

bool ScratchFile::writeAt (const void* data, size_t numBytes, juce::int64 offset)
{
    const auto* bytes = static_cast<const char*> (data);
    errno = 0;
    return transferAll (numBytes, offset, [&] (size_t done, size_t left, juce::int64 at) { return ::pwrite (descriptor, bytes + done, left, static_cast<off_t> (at)); })
           || failedWith (errno != 0 ? errno : ENOSPC); // a write that moves nothing finds no room
}

void ScratchFile::startWriting (juce::int64 offset, juce::int64 numBytes) noexcept
{
    ::sync_file_range (descriptor, static_cast<off_t> (offset), static_cast<off_t> (numBytes), SYNC_FILE_RANGE_WRITE);
}

void ScratchFile::discard (juce::int64 offset, juce::int64 numBytes) noexcept
{
    ::fallocate (descriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t> (offset), static_cast<off_t> (numBytes));
}

bool ScratchFile::seek (juce::int64 position)
{
    return ::lseek (descriptor, static_cast<off_t> (position), SEEK_SET) == position;
}

bool ScratchFile::readAt (void* destination, size_t numBytes, juce::int64 offset) const
{
    auto* bytes = static_cast<char*> (destination);
    return transferAll (numBytes, offset, [&] (size_t done, size_t left, juce::int64 at) { return ::pread (descriptor, bytes + done, left, static_cast<off_t> (at)); });
}

bool ScratchFile::sync()
{
    return ::fdatasync (descriptor) == 0 || failedWith (errno);
}

bool ScratchFile::close()
{
    if (descriptor < 0)
        return true;

    // The descriptor is gone whatever close reports, so it is never closed twice.
    const auto closed = ::close (descriptor) == 0 || failedWith (errno);
    descriptor = -1;
    return closed;
}

bool ScratchFile::failedWith (int errorNumber)
{
    error = errorNumber;
    return false;
}

bool ScratchFile::linkUnderShortName (const juce::File& folder)
{
    for (int i = 0; i < attempts; ++i)
    {
        const auto candidate = freshName (folder, Purpose::output);
        const auto path = candidate.getFullPathName();
        const auto source = descriptorPath (descriptor);

        // Through /proc needs no privilege; the empty path is the way where /proc is missing.
        if (::linkat (AT_FDCWD, source.toRawUTF8(), AT_FDCWD, path.toRawUTF8(), AT_SYMLINK_FOLLOW) == 0
            || (errno != EEXIST && ::linkat (descriptor, "", AT_FDCWD, path.toRawUTF8(), AT_EMPTY_PATH) == 0))
        {
            name = candidate;
            return true;
        }

        if (errno != EEXIST)
            return failedWith (errno);
    }

    return failedWith (EEXIST);
}

bool ScratchFile::replace (const juce::File& target)
{
    // A link cannot replace a file, so an unnamed file first gets a short name of its own,
    // which the rename then moves over the target in one step.
    if (isUnnamed() && (descriptor < 0 || ! linkUnderShortName (target.getParentDirectory())))
    {
        close();
        return false;
    }

    // The file takes the place of the previous one with its permissions, as an edit in place
    // would keep them.
    struct stat previous
    {};
    if (::stat (target.getFullPathName().toRawUTF8(), &previous) == 0 && S_ISREG (previous.st_mode))
        ::chmod (name.getFullPathName().toRawUTF8(), previous.st_mode & 07777);

    if (! close())
        return false; // the destructor removes the name

    if (::rename (name.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        return failedWith (errno);

    name = juce::File();
    return true;
}
} // namespace tarvox
