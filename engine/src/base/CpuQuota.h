#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tarvox
{
/** The processor time the process's control groups allow it, as a container's CPU limit sets
    it. Everything is read below root, which is "/" but for the tests.
*/
namespace CpuQuota
{
    /** The cores' worth of time the lowest quota of the process's groups allows, rounded up and
        at least one: cgroup v2's cpu.max, v1's cpu.cfs_quota_us over cpu.cfs_period_us. Nothing
        when no group sets a quota.
    */
    std::optional<int> cores (const juce::File& root);
} // namespace CpuQuota
} // namespace tarvox
