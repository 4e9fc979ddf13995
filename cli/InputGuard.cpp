/*
 * Finds the first output in a batch that is the impulse response or any pair's source, comparing
 * device and inode so that links and other spellings of a path count as the same file.
 */
#include "InputGuard.h"

#include <sys/stat.h>

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    struct stat first
    {
    }, second {};
    // An output that does not exist yet fails stat, so it matches nothing but its own path.
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0
           && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

juce::String findOutputReplacingAnInput (const std::vector<tarvox::FilePair>& pairs, const juce::File& impulseResponse)
{
    for (const auto& pair : pairs)
    {
        const auto replacesInput = isSameFile (pair.outputFile, impulseResponse)
                                   || std::any_of (pairs.begin(), pairs.end(), [&] (const auto& other) { return isSameFile (pair.outputFile, other.sourceFile); });

        if (replacesInput)
            return "Output would replace an input: " + pair.outputFile.getFullPathName();
    }

    return {};
}
