#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

//==============================================================================
/** A convolved result kept on disk until the write phase: raw native floats, channel after
    channel, in a visible temporary file beside the output it is meant for. The file is
    deleted with this object, whatever happened.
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

    const juce::File& getFile() const noexcept { return file; }

private:
    SpillFile (const juce::File& fileToUse, std::unique_ptr<juce::FileOutputStream> streamToUse);

    juce::File file;
    std::unique_ptr<juce::FileOutputStream> stream;
    bool ok = true;
};
