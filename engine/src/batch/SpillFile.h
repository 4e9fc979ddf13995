#pragma once

#include "files/ScratchFile.h"
#include "files/WriteBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

namespace tarvox
{
//==============================================================================
/** A convolved result kept on disk until the write phase: raw native floats, channel after
    channel, in a scratch file in the folder of the output it is meant for. The file has no name
    where the file system allows it, so that nothing is left even if the process is killed;
    otherwise a short name of its own. It is gone with this object, whatever happened.
*/
class SpillFile final
{
public:
    /** Creates the file beside outputFile; gives nothing if it cannot be created. */
    static std::unique_ptr<SpillFile> create (const juce::File& outputFile);
    ~SpillFile();

    /** Appends samples; false once anything failed. */
    bool append (const float* samples, int count);

    /** Completes the file; false if any sample did not reach it. */
    bool finish();

    /** Reads the whole result back. Throws std::bad_alloc when memory runs out. */
    bool readInto (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) const;

    /** Unnamed files stay open until they are read back, so only this many are used at once:
        the process's limit of open files, less a reserve for everything else it opens. The
        others get names and are closed in between. A program that raises its limit (as
        tarvox-cli does, to the hard one) keeps more of them unnamed.
    */
    static int maxOpenAtOnce();

private:
    explicit SpillFile (std::unique_ptr<ScratchFile>);

    std::unique_ptr<ScratchFile> scratch;
    WriteBuffer writes;
    bool ok = true;
};
} // namespace tarvox
