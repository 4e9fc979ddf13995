#pragma once

#include "tarvox/BatchTypes.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

namespace tarvox
{
//==============================================================================
/** Offline batch convolution: reads one impulse response and many sources, convolves each
    source with the IR by FFT, peak-normalises the results to 0.99 and writes them as WAV.

    Every operation is static, keeps no state and may run on any thread. Failures, running out
    of memory among them, come back as values with a reason.
*/
class ConvolutionEngine final
{
public:
    /** Runs a whole batch from the calling thread and returns the number of files written.

        The IR is read once; every source is read and convolved before any gain is chosen,
        and every gain is applied before the first file is written. With
        maintainRelativeLevel one gain brings the loudest result of the batch to 0.99;
        without it each result gets its own gain. Silent results get no gain. Gains are
        computed in double, and finite inputs at any level give finite, normalised outputs.

        One line per failed file is appended to errors ("IR: " + reason for the IR, otherwise
        the file's name + ": " + reason). progressCallback, if set, receives fractions from 0
        to 1 on this thread, none below one before it: 0 to 0.5 while reading and convolving,
        0.5 to 1 while writing, a step as each source is convolved and each file written. A
        source convolved for longer than half a second moves the fraction on in between, at
        most four times a second.
    */
    static int processBatch (const std::vector<FilePair>& pairs,
                             const juce::File& irFile,
                             bool maintainRelativeLevel,
                             juce::StringArray& errors,
                             std::function<void (double)> progressCallback);

    /** The same, with the given options. */
    static int processBatch (const std::vector<FilePair>& pairs,
                             const juce::File& irFile,
                             bool maintainRelativeLevel,
                             juce::StringArray& errors,
                             std::function<void (double)> progressCallback,
                             const BatchOptions& options);

    /** The same with several IRs, each pair convolved with the one its irIndex names. Every IR
        is read, shaped and transformed once, before any source; one that cannot be read adds
        its "IR: " line and fails its own sources, without a line of theirs, and when no source
        is left with an IR that was read the batch ends there. The gain rules span the whole
        batch, so that one gain keeps the IRs' results at their relative levels.
    */
    static int processBatch (const std::vector<FilePair>& pairs,
                             const std::vector<juce::File>& irFiles,
                             bool maintainRelativeLevel,
                             juce::StringArray& errors,
                             std::function<void (double)> progressCallback,
                             const BatchOptions& options);

private:
    ConvolutionEngine() = delete;
};
} // namespace tarvox
