#include "base/CpuQuota.h"

#include "base/ControlGroups.h"

namespace tarvox
{
namespace CpuQuota
{
    namespace
    {
        /** A quota over its period, in thousandths of a core, rounded up; nothing for no quota. */
        std::optional<juce::int64> milliCores (std::optional<juce::int64> quota, std::optional<juce::int64> period)
        {
            if (! quota.has_value() || ! period.has_value() || *quota <= 0 || *period <= 0)
                return std::nullopt;

            return (*quota * 1000 + *period - 1) / *period;
        }
    } // namespace

    std::optional<int> cores (const juce::File& root)
    {
        // v2 writes "QUOTA PERIOD", with "max" for no quota; v1 writes -1 for none.
        const auto v2 = [] (const juce::File& group) {
            const auto fields = juce::StringArray::fromTokens (group.getChildFile ("cpu.max").loadFileAsString().trim(), " ", "");
            const auto number = [] (const juce::String& text) { return text.containsOnly ("0123456789") && text.isNotEmpty() && text.length() <= 18 ? std::optional (text.getLargeIntValue()) : std::nullopt; };
            return fields.size() == 2 ? milliCores (number (fields[0]), number (fields[1])) : std::nullopt;
        };
        const auto v1 = [] (const juce::File& group) {
            return milliCores (ControlGroups::readNumber (group.getChildFile ("cpu.cfs_quota_us")), ControlGroups::readNumber (group.getChildFile ("cpu.cfs_period_us")));
        };

        const auto lowest = ControlGroups::lowest (root, v2, "cpu", v1);

        if (! lowest.has_value())
            return std::nullopt;

        return static_cast<int> (juce::jmax<juce::int64> (1, (*lowest + 999) / 1000));
    }
} // namespace CpuQuota
} // namespace tarvox
