#pragma once

#include "tarvox/BatchTypes.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <sys/types.h>
#include <tuple>
#include <vector>

namespace tarvox
{
/** The entry a path names: its folder's device and inode, once every link to the folder is
    followed, and its name there. Two paths with the same entry are one file to write, whether it
    exists yet or not; nothing for a path whose folder does not exist.
*/
using FileEntry = std::tuple<dev_t, ino_t, std::string>;
std::optional<FileEntry> entryOf (const juce::File& path);

/** Whether two paths name the same file on disk: the same path, the same entry, or the same file
    through a hard link or a symbolic link. A path that does not exist is the same only as itself
    or another path to its entry.
*/
bool isSameFile (const juce::File& a, const juce::File& b);

/** The first output that would replace one of the batch's inputs (a source, or one of
    otherInputs: the impulse responses, a list of jobs, measurements), as "Output would replace
    an input: " + its path; empty when none would. With inPlace an output may replace the source
    and the IR it is made from, and nothing else.
*/
juce::String findOutputReplacingAnInput (const std::vector<FilePair>& pairs, const std::vector<juce::File>& irs, const std::vector<juce::File>& otherInputs, bool inPlace);

/** The first two jobs whose outputs are one file under two paths (through a linked folder), as
    "Two jobs would write the same output file: " + both paths; empty when there are none.
*/
juce::String findSharedOutput (const std::vector<FilePair>& pairs);

/** The first output that names something other than a regular file (a folder, a FIFO, a
    device), which writing would replace, as "Output is not a regular file: " + its path.
*/
juce::String findOutputThatIsNoFile (const std::vector<FilePair>& pairs);
} // namespace tarvox
