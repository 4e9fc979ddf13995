#pragma once

#include "write/PreparedOutput.h"

#include <stop_token>
#include <vector>

namespace tarvox
{
class ParallelFor;

//==============================================================================
/** Prepared outputs that replace their targets together, in the order they were added, so
    that a batch of many small files waits for the disk once per group rather than twice per
    file.

    A file replaces its target only once its new version is on the disk: one pass waits for
    every file of the group, side by side on the threads so that the waits overlap, and only
    when the whole pass has returned does the first rename come. A file whose wait fails is
    reported on its own and never replaces its target. The renames come one at a time, in
    order, each given to the caller as it is done, and a stop ends them between two files, so
    the later targets stay as they were. Each folder is synced once, after the group's renames
    in it.
*/
class ReplacementGroup final
{
public:
    /** Waits for the disk on threads when given, otherwise on the calling thread alone. */
    explicit ReplacementGroup (ParallelFor* threads = nullptr);

    /** Drops every output still in the group, leaving its target as it was. */
    ~ReplacementGroup();

    void add (size_t job, PreparedOutput output);

    size_t size() const noexcept { return entries.size(); }

    struct Entry
    {
        size_t job;
        PreparedOutput output;
    };

    /** A group's outputs replacing their targets, one each time next is asked. Once it is
        dropped, each folder a target was replaced in is synced, and the outputs not reached
        are dropped, their targets as they were.
    */
    class Replacements final
    {
    public:
        Replacements (std::vector<Entry> entriesToReplace, std::stop_token stopToken);
        ~Replacements();

        /** Replaces the next target and gives its output, whose reason is empty once it has
            replaced its target; nothing once every output was given, or a stop came first.
        */
        const Entry* next();

        /** Whether every output was given. */
        bool isComplete() const noexcept { return ! stopped && reached == group.size(); }

        Replacements (const Replacements&) = delete;
        Replacements& operator= (const Replacements&) = delete;

    private:
        std::vector<Entry> group;
        const std::stop_token stop;
        size_t reached = 0;
        bool stopped = false;
        std::vector<juce::File> renamedIn;
    };

    /** Waits for every output of the group to reach the disk, as described above, and empties
        the group into the replacements that follow; none when the batch was stopped.
    */
    Replacements replaceTargets (const std::stop_token& stop);

    ReplacementGroup (const ReplacementGroup&) = delete;
    ReplacementGroup& operator= (const ReplacementGroup&) = delete;

private:
    ParallelFor* threads;
    std::vector<Entry> entries;
};
} // namespace tarvox
