#pragma once

#include "files/ScratchFile.h"
#include "files/WriteBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace tarvox
{
//==============================================================================
/** A convolved result kept on disk until the write phase: raw native floats, channel after
    channel, in a scratch file in the folder of the output it is meant for. The file has no name
    where the file system allows it, so that nothing is left even if the process is killed;
    otherwise a short name of its own. It is gone with this object, whatever happened.

    Unnamed files stay open until they are read back, so only maxOpenAtOnce of them are a
    file each; the results beyond share one unnamed file per folder, each in a range of its
    own whose space goes back to the file system when it is dropped.

    A result written from many threads at once may lie in several unnamed files, a stripe of
    samples in each in turn, as the system lets one writer at a time into a file.
*/
class SpillFile final
{
public:
    /** Creates the file beside outputFile for a result of at most numBytes; gives nothing if it
        cannot be created, with the system's error number in error when given.
    */
    static std::unique_ptr<SpillFile> create (const juce::File& outputFile, juce::int64 numBytes, int* error = nullptr);

    /** Creates the file for a result that numWriters threads write at once: as many unnamed
        files as writers, or as stripes the result fills, where the file system and the limit
        of open files allow; otherwise as create does.
    */
    static std::unique_ptr<SpillFile> createStriped (const juce::File& outputFile, juce::int64 numBytes, int numWriters, int* error = nullptr);
    ~SpillFile();

    /** Appends samples; false once anything failed. */
    bool append (const float* samples, int count);

    /** Writes samples at offset, counted as readSamples counts it, from any thread for ranges
        apart; nothing may be appended to the same file. False once anything failed.
    */
    bool writeAt (const float* samples, int count, juce::int64 sampleOffset);

    /** Completes the file; false if any sample did not reach it. */
    bool finish();

    /** The system's error number of the first write that failed (ENOSPC on a full disk); 0
        while none has, or where the failure had none.
    */
    int cause() const noexcept { return error.load(); }

    /** Reads count samples from the sample at offset, counted from the file's start (channel c
        of a result of n samples starts at c * n); false unless all of them were read.
    */
    bool readSamples (float* destination, int count, juce::int64 offset) const;

    /** Reads the whole result back. Throws std::bad_alloc when memory runs out. */
    bool readInto (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) const;

    /** The unnamed files of their own open at once: the process's limit of open files, less a
        reserve for everything else it opens.
    */
    static int maxOpenAtOnce();

    struct SharedFile;

private:
    explicit SpillFile (std::vector<std::unique_ptr<ScratchFile>>);
    SpillFile (std::shared_ptr<SharedFile>, juce::int64 offset, juce::int64 numBytes);

    /** Calls transfer (file, position, byteOffset, numBytes) for each piece of a range of the
        result's bytes, stripe by stripe; false as soon as one call is.
    */
    template <typename Transfer>
    bool eachPiece (juce::int64 byteOffset, juce::int64 numBytes, Transfer&& transfer) const;

    /** Marks the file failed by a call to file that did; gives false, for the caller to return. */
    bool failedIn (const ScratchFile& file);

    std::vector<std::unique_ptr<ScratchFile>> own;
    std::shared_ptr<SharedFile> shared;
    ScratchFile& scratch;
    juce::int64 offset = 0, capacity = -1, written = 0; ///< the range in a shared file
    WriteBuffer writes;
    std::atomic<bool> ok { true };
    std::atomic<int> error { 0 };
};
} // namespace tarvox
