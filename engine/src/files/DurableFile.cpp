#include "files/DurableFile.h"

#include "base/FailureTexts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvox
{
std::unique_ptr<DurableFile> DurableFile::create (const juce::File& target, int* error)
{
    auto scratch = ScratchFile::create (target.getParentDirectory(), ScratchFile::Purpose::output, true, error);

    if (scratch == nullptr)
        return nullptr;

    return std::unique_ptr<DurableFile> (new DurableFile (std::move (scratch), target));
}

DurableFile::DurableFile (std::unique_ptr<ScratchFile> scratchToUse, const juce::File& targetToUse)
    : scratch (std::move (scratchToUse)), target (targetToUse), writes (*scratch)
{
}

DurableFile::~DurableFile() = default;

bool DurableFile::writeOut()
{
    failed = ! writes.flush() || failed;
    return ! failed;
}

void DurableFile::flush()
{
    writeOut();
}

bool DurableFile::setPosition (juce::int64 newPosition)
{
    // A failed file is never used, so a writer going back to its header (as the framework's
    // FLAC writer does, and insists on) loses nothing; settle reports the failure.
    if (writeOut() && ! scratch->seek (newPosition))
        failed = true;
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

    position += static_cast<juce::int64> (numBytes);
    failed = ! writes.write (data, numBytes) || failed;
    return ! failed;
}

bool DurableFile::writeAt (const void* data, size_t numBytes, juce::int64 offset)
{
    jassert (writes.isEmpty());

    if (scratch->writeAt (data, numBytes, offset))
    {
        scratch->startWriting (offset, static_cast<juce::int64> (numBytes));
        return true;
    }

    failed = true;
    return false;
}

juce::String DurableFile::complete()
{
    const auto reason = settle();
    return reason.isNotEmpty() ? reason : replaceTarget();
}

juce::String DurableFile::finish()
{
    if (! writeOut())
        return FailureTexts::failedToWrite (target.getFullPathName());

    scratch->startWriting (0, 0);
    return {};
}

juce::String DurableFile::settle()
{
    const auto path = target.getFullPathName();

    // Only data that has reached the disk may replace the previous file.
    if (! writeOut() || ! scratch->sync())
        return FailureTexts::failedToWrite (path);

    // A named scratch file is closed before the rename, so that a failing close, which may
    // mean lost data, keeps the previous file.
    if (! scratch->isUnnamed() && ! scratch->close())
        return FailureTexts::failedToWrite (path);

    settled = true;
    return {};
}

juce::String DurableFile::replaceTarget (FolderSync folderSync)
{
    if (! settled)
        if (const auto reason = settle(); reason.isNotEmpty())
            return reason;

    if (! scratch->replace (target))
        return FailureTexts::couldNotCreateOutput (target.getFullPathName());

    if (folderSync == FolderSync::now)
        syncFolder (target.getParentDirectory());

    return {};
}

bool isWriteProtected (const juce::File& file)
{
    struct stat status
    {};
    return ::stat (file.getFullPathName().toRawUTF8(), &status) == 0 && S_ISREG (status.st_mode) && (status.st_mode & S_IWUSR) == 0;
}

void syncFolder (const juce::File& folder)
{
    const auto fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
    {
        ::fsync (fd);
        ::close (fd);
    }
}
} // namespace tarvox
