#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tarvox
{

/** The K-th of N shares of a job list, as --shard K/N names it. Job j (from 0, in the list's
    order) falls to share j mod N + 1: every host finds the same split from the list alone, and
    a list sorted by size spreads its large jobs over every share, whose counts differ by one at
    most. With more shares than jobs, the last shares are empty.
*/
struct Shard
{
    int index = 1; ///< K, from 1
    int count = 1; ///< N

    /** "K/N" with whole numbers 1 <= K <= N, or nothing. */
    static std::optional<Shard> parse (const juce::String& text);

    /** Whether job (from 0) of the list falls to this share. */
    bool holds (size_t job) const noexcept { return job % static_cast<size_t> (count) == static_cast<size_t> (index - 1); }

    /** The share that job (from 0) falls to, among as many as this one's. */
    Shard ofJob (size_t job) const noexcept { return { static_cast<int> (job % static_cast<size_t> (count)) + 1, count }; }

    /** "K/N". */
    juce::String describe() const { return juce::String (index) + "/" + juce::String (count); }

    bool operator== (const Shard&) const = default;
};
} // namespace tarvox
