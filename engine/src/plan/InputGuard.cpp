/*
 * Looks for outputs that would overwrite an input, share a file with another job or replace
 * something other than a regular file. Existing files are compared by device and inode, and paths
 * by their folder's identity plus the name, which also works for an output not written yet. Each
 * check returns text about the first offender or an empty string, and holds only for the disk as
 * it was at the call.
 */
#include "plan/InputGuard.h"

#include <map>
#include <set>
#include <sys/stat.h>

namespace tarvox
{
namespace
{
    /** The device and inode of an existing file, which every link to it shares. */
    std::optional<std::pair<dev_t, ino_t>> identityOf (const juce::File& file)
    {
        struct stat status
        {};

        // stat follows symbolic links, so a link gives its target's identity. A failure of
        // whatever cause counts as no file.
        if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
            return std::nullopt;

        return std::pair { status.st_dev, status.st_ino };
    }
} // namespace

std::optional<FileEntry> entryOf (const juce::File& path)
{
    const auto folder = identityOf (path.getParentDirectory());

    if (! folder.has_value())
        return std::nullopt;

    return FileEntry { folder->first, folder->second, path.getFileName().toStdString() };
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    // Without has_value, two missing files would both be nullopt and compare equal.
    if (const auto first = identityOf (a); first.has_value() && first == identityOf (b))
        return true;

    const auto entry = entryOf (a);
    return entry.has_value() && entry == entryOf (b);
}

juce::String findOutputReplacingAnInput (const std::vector<FilePair>& pairs, const std::vector<juce::File>& irs, const std::vector<juce::File>& otherInputs, bool inPlace)
{
    // Each file is looked at once, so that a batch of many sources is checked at once too.
    std::set<juce::String> inputPaths;
    std::set<std::pair<dev_t, ino_t>> inputs;
    const auto addInput = [&] (const juce::File& input) {
        // A source used with ten IRs is looked up on disk once, not ten times.
        if (inputPaths.insert (input.getFullPathName()).second)
            if (const auto identity = identityOf (input))
                inputs.insert (*identity);
    };

    for (const auto& input : otherInputs)
        addInput (input);

    for (const auto& pair : pairs)
        addInput (pair.sourceFile);

    for (const auto& pair : pairs)
    {
        const auto identity = identityOf (pair.outputFile);
        const auto replaces = inputPaths.contains (pair.outputFile.getFullPathName()) || (identity.has_value() && inputs.contains (*identity));
        // irs serves only to find the job's own IR; an IR is protected as an input through
        // otherInputs.
        const auto ownInput = inPlace && (isSameFile (pair.outputFile, pair.sourceFile) || (pair.irIndex < irs.size() && isSameFile (pair.outputFile, irs[pair.irIndex])));

        if (replaces && ! ownInput)
            return "Output would replace an input: " + pair.outputFile.getFullPathName();
    }

    return {};
}

juce::String findSharedOutput (const std::vector<FilePair>& pairs)
{
    // The pointers lead into pairs, which outlives the map. An output whose folder does not exist
    // has no entry and is passed over.
    std::map<FileEntry, const juce::File*> writers;

    for (const auto& pair : pairs)
        if (const auto entry = entryOf (pair.outputFile))
            if (const auto [earlier, isNew] = writers.emplace (*entry, &pair.outputFile); ! isNew)
                return "Two jobs would write the same output file: " + earlier->second->getFullPathName() + " and " + pair.outputFile.getFullPathName();

    return {};
}

juce::String findOutputThatIsNoFile (const std::vector<FilePair>& pairs)
{
    for (const auto& pair : pairs)
    {
        struct stat status
        {};

        // A path that stat cannot find passes, as an output need not exist yet.
        if (::stat (pair.outputFile.getFullPathName().toRawUTF8(), &status) == 0 && ! S_ISREG (status.st_mode))
            return "Output is not a regular file: " + pair.outputFile.getFullPathName();
    }

    return {};
}
} // namespace tarvox
