#include "write/ReplacementGroup.h"

#include "base/ParallelFor.h"

#include <algorithm>

namespace tarvox
{
ReplacementGroup::ReplacementGroup (ParallelFor* threadsToUse)
    : threads (threadsToUse)
{
}

ReplacementGroup::~ReplacementGroup() = default;

void ReplacementGroup::add (size_t job, PreparedOutput output)
{
    entries.push_back ({ job, std::move (output) });
}

ReplacementGroup::Replacements ReplacementGroup::replaceTargets (const std::stop_token& stop)
{
    // Whatever has not replaced its target by the end is dropped with the replacements.
    auto group = std::move (entries);
    entries.clear();

    if (stop.stop_requested())
        group.clear();

    // Each file's own sync (and a named file's close) has returned before run does, and only
    // then does the first rename start; a sync that fails drops its file, which is then
    // reported with its own error and can never be renamed. So no file replaces its target
    // before its new version is on the disk, however many are synced together.
    const auto count = static_cast<int> (group.size());
    const auto settle = [&group] (int index, int) { group[static_cast<size_t> (index)].output.settle(); };

    if (threads != nullptr)
        threads->run (count, settle);
    else
        for (int index = 0; index < count; ++index)
            settle (index, 0);

    return Replacements (std::move (group), stop);
}

ReplacementGroup::Replacements::Replacements (std::vector<Entry> entriesToReplace, std::stop_token stopToken)
    : group (std::move (entriesToReplace)), stop (std::move (stopToken)), stopped (stop.stop_requested())
{
}

ReplacementGroup::Replacements::~Replacements()
{
    for (const auto& folder : renamedIn)
        syncFolder (folder);
}

const ReplacementGroup::Entry* ReplacementGroup::Replacements::next()
{
    if (stopped || reached == group.size())
        return nullptr;

    // In order, with a stop asked before each, so that a stop leaves every later target as it
    // was. A rename lasts once its folder is synced at the end; a crash before that can only
    // bring back the previous file, which is complete too.
    if (stop.stop_requested())
    {
        stopped = true;
        return nullptr;
    }

    auto& [job, output] = group[reached++];
    const auto folder = output.file != nullptr ? output.file->getTarget().getParentDirectory() : juce::File();
    const auto replaced = output.file != nullptr && output.replaceTarget (FolderSync::byCaller).isEmpty();

    if (replaced && std::find (renamedIn.begin(), renamedIn.end(), folder) == renamedIn.end())
        renamedIn.push_back (folder);

    return &group[reached - 1];
}
} // namespace tarvox
