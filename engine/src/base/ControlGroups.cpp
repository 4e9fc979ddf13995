#include "base/ControlGroups.h"

namespace tarvox
{
namespace ControlGroups
{
    namespace
    {
        /** The lowest value in the group at path below mount, or in any group above it up to mount
            itself. A group that is not there (the mount may show a container's own group as its
            root) is passed over.
        */
        std::optional<juce::int64> lowestOnPath (const juce::File& mount, const juce::String& path, const Reader& read)
        {
            std::optional<juce::int64> lowest;
            const auto consider = [&] (const juce::File& group) {
                if (const auto value = read (group))
                    lowest = juce::jmin (lowest.value_or (*value), *value);
            };

            for (auto group = mount.getChildFile (path.trimCharactersAtStart ("/")); group.isAChildOf (mount); group = group.getParentDirectory())
                consider (group);

            consider (mount);
            return lowest;
        }
    } // namespace

    std::optional<juce::int64> lowest (const juce::File& root, const Reader& readV2, const char* v1Controller, const Reader& readV1)
    {
        const auto cgroups = root.getChildFile ("sys/fs/cgroup");
        std::optional<juce::int64> lowest;

        // Each line is "id:controllers:path"; v2's one line has id 0 and no controllers.
        for (const auto& line : juce::StringArray::fromLines (root.getChildFile ("proc/self/cgroup").loadFileAsString()))
        {
            const auto fields = juce::StringArray::fromTokens (line, ":", "");

            if (fields.size() != 3)
                continue;

            std::optional<juce::int64> value;

            if (fields[0] == "0" && fields[1].isEmpty())
                value = lowestOnPath (cgroups, fields[2], readV2);
            else if (juce::StringArray::fromTokens (fields[1], ",", "").contains (v1Controller))
                value = lowestOnPath (cgroups.getChildFile (v1Controller), fields[2], readV1);

            if (value.has_value())
                lowest = juce::jmin (lowest.value_or (*value), *value);
        }

        return lowest;
    }

    std::optional<juce::int64> readNumber (const juce::File& file)
    {
        const auto text = file.loadFileAsString().trim();

        if (text.isEmpty() || ! text.containsOnly ("0123456789") || text.length() > 18)
            return std::nullopt;

        return text.getLargeIntValue();
    }
} // namespace ControlGroups
} // namespace tarvox
