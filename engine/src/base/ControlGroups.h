#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace tarvox
{
/** The control groups of this process (as in a container or a systemd unit), read below root,
    which is "/" but for the tests.
*/
namespace ControlGroups
{
    /** Gives the value one group sets, from the group's folder; nothing when it sets none. */
    using Reader = std::function<std::optional<juce::int64> (const juce::File& group)>;

    /** The lowest value that the process's groups, and every group above each of them up to its
        hierarchy's root, set: readV2 for the cgroup v2 hierarchy, readV1 for v1's hierarchy of
        v1Controller. Nothing when no group sets one.
    */
    std::optional<juce::int64> lowest (const juce::File& root, const Reader& readV2, const char* v1Controller, const Reader& readV1);

    /** A file's whole number; nothing for "max", for anything else that is not a plain number,
        and for a number of 19 digits, which v1 writes for "no limit".
    */
    std::optional<juce::int64> readNumber (const juce::File& file);
} // namespace ControlGroups
} // namespace tarvox
