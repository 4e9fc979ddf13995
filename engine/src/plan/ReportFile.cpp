/*
 * Checks where a report may go and writes it there. A FIFO or character device is opened and
 * written in place, while another path is followed through its links and the file at the end is
 * replaced. The check and the write share the same two helpers, so the folder that is tested is
 * the one the replacement lands in.
 */
#include "plan/ReportFile.h"

#include "plan/InputGuard.h"

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace tarvox
{

namespace
{
    /** A FIFO or a device, which is written where it is rather than replaced. */
    bool isWrittenInPlace (const juce::File& path)
    {
        struct stat status
        {};
        // stat follows links, so a link to a FIFO counts as one. A path that doesn't exist gives
        // false and is handled as a regular file.
        return ::stat (path.getFullPathName().toRawUTF8(), &status) == 0 && (S_ISFIFO (status.st_mode) || S_ISCHR (status.st_mode));
    }

    /** The file a path names once its symbolic links are followed. */
    juce::File resolved (const juce::File& path)
    {
        std::error_code error;
        // The weak form accepts a path whose last parts don't exist yet, as for a report written
        // for the first time.
        const auto target = std::filesystem::weakly_canonical (path.getFullPathName().toStdString(), error);
        return error ? path : juce::File (juce::String (target.string()));
    }

    bool writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            // A pipe may take fewer bytes than offered, so the loop goes on from where the last
            // write stopped.
            const auto written = ::write (fd, data, size);

            if (written < 0 && errno == EINTR)
                continue;

            if (written <= 0)
                return false;

            data += written;
            size -= static_cast<size_t> (written);
        }

        return true;
    }
} // namespace

namespace ReportFile
{
    juce::String findProblem (const juce::File& path, const std::vector<FilePair>& pairs, const std::vector<juce::File>& otherInputs)
    {
        if (path.isDirectory())
            return "Report path is a folder: " + path.getFullPathName();

        const auto isAnInput = std::any_of (otherInputs.begin(), otherInputs.end(), [&] (const auto& input) { return isSameFile (path, input); })
                               || std::any_of (pairs.begin(), pairs.end(), [&] (const auto& pair) { return isSameFile (path, pair.sourceFile); });

        if (isAnInput)
            return "Report would replace an input: " + path.getFullPathName();

        if (std::any_of (pairs.begin(), pairs.end(), [&] (const auto& pair) { return isSameFile (path, pair.outputFile); }))
            return "Report would replace an output: " + path.getFullPathName();

        // Nothing is created beside a FIFO or device, so its folder needs no check. Clashes with
        // inputs and outputs are ruled out before this.
        if (isWrittenInPlace (path))
            return {};

        const auto folder = resolved (path).getParentDirectory();

        if (! folder.isDirectory())
            return "Report folder does not exist: " + folder.getFullPathName();

        // The replacement is made as a temporary file in this folder and then moved over the
        // target, so the folder itself must be writable.
        if (::access (folder.getFullPathName().toRawUTF8(), W_OK) != 0)
            return "Report folder is not writable: " + folder.getFullPathName();

        return {};
    }

    bool write (const juce::File& path, const juce::String& text)
    {
        if (! isWrittenInPlace (path))
            return resolved (path).replaceWithText (text, false, false, nullptr);

        // Without O_CREAT, a path that has vanished since the check fails here instead of becoming
        // a regular file.
        const auto fd = ::open (path.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);

        if (fd < 0)
            return false;

        const auto bytes = text.toStdString();
        const auto written = writeAll (fd, bytes.data(), bytes.size());
        // The descriptor is closed first, so that it is released even after a failed write.
        return ::close (fd) == 0 && written;
    }
} // namespace ReportFile
} // namespace tarvox
