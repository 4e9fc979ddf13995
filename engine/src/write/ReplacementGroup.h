#pragma once

#include "write/PreparedOutput.h"

#include <functional>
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
    order, each reported as it is done, and a stop ends them between two files, so the later
    targets stay as they were. Each folder is synced once, after the group's renames in it.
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

    /** Hears how one output ended: its reason is empty once it has replaced its target. Gives
        false to end the group there.
    */
    using Outcome = std::function<bool (size_t job, const PreparedOutput& output)>;

    /** Replaces the targets as described above, giving each output's outcome in order, and
        empties the group. Gives false when a stop or an outcome ended it before its last
        output; those not reached are dropped and hear nothing.
    */
    bool replaceTargets (const std::stop_token& stop, const Outcome& outcome);

    ReplacementGroup (const ReplacementGroup&) = delete;
    ReplacementGroup& operator= (const ReplacementGroup&) = delete;

private:
    struct Entry
    {
        size_t job;
        PreparedOutput output;
    };

    ParallelFor* threads;
    std::vector<Entry> entries;
};
} // namespace tarvox
