/*
 * Checks the three inputs of a batch independently, so one call reports everything that stands in
 * its way. Each helper returns the first reason that applies, starting with the path, and find()
 * sets it under a fixed first line.
 */
#include "FormProblems.h"

#include "tarvox/BatchRules.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace FormProblems
{
namespace
{
    /** Why the chosen impulse response cannot be read; empty when it can. */
    juce::String whyUnreadable (const juce::File& file)
    {
        if (! file.exists())
            return file.getFullPathName() + " no longer exists";

        // Opening a folder read-only succeeds on POSIX systems, so the open below would let one
        // pass.
        if (file.isDirectory())
            return file.getFullPathName() + " is a folder";

        // Tries the access itself and reads no content, so a file that opens but holds no valid
        // WAV passes here.
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (descriptor < 0)
            return file.getFullPathName() + " cannot be read: " + juce::String (std::strerror (errno));

        ::close (descriptor);
        return {};
    }

    /** Why no output can be written into the chosen folder; empty when one can. */
    juce::String whyUnwritable (const juce::File& folder)
    {
        if (! folder.exists())
            return folder.getFullPathName() + " no longer exists";

        if (! folder.isDirectory())
            return folder.getFullPathName() + " is not a folder";

        if (const auto cause = tarvox::BatchRules::findWhyUnwritable (folder); cause.isNotEmpty())
            return folder.getFullPathName() + " cannot be written: " + cause;

        return {};
    }
} // namespace

juce::StringArray find (const std::vector<juce::File>& sources, const juce::File& impulseResponse, const juce::File& outputDirectory)
{
    juce::StringArray problems;

    // Only the count matters here: a listed source that has since vanished is not noticed.
    if (sources.empty())
        problems.add ("No WAV files added.");

    // A default File means nothing was chosen; its empty path would otherwise be reported as no
    // longer existing. Choosing the folder /irs gives the fixed line, then "/irs is a folder".
    if (impulseResponse == juce::File())
        problems.add ("No impulse response file selected.");
    else if (const auto why = whyUnreadable (impulseResponse); why.isNotEmpty())
        problems.add ("No impulse response file selected.\n" + why);

    if (outputDirectory == juce::File())
        problems.add ("No output directory selected.");
    else if (const auto why = whyUnwritable (outputDirectory); why.isNotEmpty())
        problems.add ("No output directory selected.\n" + why);

    return problems;
}
} // namespace FormProblems
