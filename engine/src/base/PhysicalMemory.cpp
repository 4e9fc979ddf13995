#include "base/PhysicalMemory.h"

namespace tarvox
{
namespace PhysicalMemory
{
    namespace
    {
        /** A limit file's number; nothing for "max", for anything else that is not a plain number, and
            for v1's "no limit", a number of 19 digits close to the largest 64-bit one.
        */
        std::optional<juce::int64> readLimit (const juce::File& file)
        {
            const auto text = file.loadFileAsString().trim();

            if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 18)
                return std::nullopt;

            return text.getLargeIntValue();
        }

        /** The lowest limit in fileName in the group at path below mount, or in any group above it up
            to mount itself. A group that is not there (the mount may show a container's own group as
            its root) is passed over.
        */
        std::optional<juce::int64> lowestOnPath (const juce::File& mount, const juce::String& path, const char* fileName)
        {
            std::optional<juce::int64> lowest;
            const auto consider = [&] (const juce::File& group) {
                if (const auto limit = readLimit (group.getChildFile (fileName)))
                    lowest = juce::jmin (lowest.value_or (*limit), *limit);
            };

            for (auto group = mount.getChildFile (path.trimCharactersAtStart ("/")); group.isAChildOf (mount); group = group.getParentDirectory())
                consider (group);

            consider (mount);
            return lowest;
        }
    } // namespace

    std::optional<juce::int64> cgroupLimit (const juce::File& root)
    {
        const auto cgroups = root.getChildFile ("sys/fs/cgroup");
        std::optional<juce::int64> lowest;

        // Each line is "id:controllers:path"; v2's one line has id 0 and no controllers.
        for (const auto& line : juce::StringArray::fromLines (root.getChildFile ("proc/self/cgroup").loadFileAsString()))
        {
            const auto fields = juce::StringArray::fromTokens (line, ":", "");

            if (fields.size() != 3)
                continue;

            std::optional<juce::int64> limit;

            if (fields[0] == "0" && fields[1].isEmpty())
                limit = lowestOnPath (cgroups, fields[2], "memory.max");
            else if (juce::StringArray::fromTokens (fields[1], ",", "").contains ("memory"))
                limit = lowestOnPath (cgroups.getChildFile ("memory"), fields[2], "memory.limit_in_bytes");

            if (limit.has_value())
                lowest = juce::jmin (lowest.value_or (*limit), *limit);
        }

        return lowest;
    }

    juce::int64 bytes (juce::int64 machineBytes, const juce::File& root)
    {
        return juce::jmin (machineBytes, cgroupLimit (root).value_or (machineBytes));
    }
} // namespace PhysicalMemory
} // namespace tarvox
