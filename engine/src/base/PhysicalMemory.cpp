/*
 * Asks ControlGroups for the lowest memory limit below root and caps the machine's figure with it.
 */
#include "base/PhysicalMemory.h"

#include "base/ControlGroups.h"

namespace tarvox
{
namespace PhysicalMemory
{
    std::optional<juce::int64> cgroupLimit (const juce::File& root)
    {
        return ControlGroups::lowest (
            root,
            [] (const juce::File& group) { return ControlGroups::readNumber (group.getChildFile ("memory.max")); },
            "memory",
            [] (const juce::File& group) { return ControlGroups::readNumber (group.getChildFile ("memory.limit_in_bytes")); });
    }

    juce::int64 bytes (juce::int64 machineBytes, const juce::File& root)
    {
        // With no limit set, machineBytes stands in for it, so the minimum gives machineBytes back
        // unchanged.
        return juce::jmin (machineBytes, cgroupLimit (root).value_or (machineBytes));
    }
} // namespace PhysicalMemory
} // namespace tarvox
