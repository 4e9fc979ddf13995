#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tarvox
{
/** The memory this process may use: the machine's, or less where a control group (as in a
    container) limits it. Everything is read below root, which is "/" but for the tests.
*/
namespace PhysicalMemory
{
    /** The lowest limit that the process's control groups set: cgroup v2's memory.max and v1's
        memory.limit_in_bytes, in the process's own group and every group above it. Nothing when
        no group sets a limit.
    */
    std::optional<juce::int64> cgroupLimit (const juce::File& root);

    /** machineBytes, or the cgroup limit where that is lower. */
    juce::int64 bytes (juce::int64 machineBytes, const juce::File& root);
} // namespace PhysicalMemory
} // namespace tarvox
