#include "plan/InputGuard.h"

#include <optional>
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

        if (::stat (file.getFullPathName().toRawUTF8(), &status) != 0)
            return std::nullopt;

        return std::pair { status.st_dev, status.st_ino };
    }
} // namespace

bool isSameFile (const juce::File& a, const juce::File& b)
{
    if (a == b)
        return true;

    const auto first = identityOf (a);
    return first.has_value() && first == identityOf (b);
}

juce::String findOutputReplacingAnInput (const std::vector<FilePair>& pairs, const std::vector<juce::File>& otherInputs)
{
    // Each file is looked at once, so that a batch of many sources is checked at once too.
    std::set<juce::String> inputPaths;
    std::set<std::pair<dev_t, ino_t>> inputs;
    const auto addInput = [&] (const juce::File& input) {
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

        if (inputPaths.contains (pair.outputFile.getFullPathName()) || (identity.has_value() && inputs.contains (*identity)))
            return "Output would replace an input: " + pair.outputFile.getFullPathName();
    }

    return {};
}
} // namespace tarvox
