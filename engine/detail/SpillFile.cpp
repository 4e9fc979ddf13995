/*
 * Keeps one block of samples on disk between being computed and being read back. The calls go in
 * one order: create opens a new file, append writes to it, finish closes it, and readInto opens it
 * afresh for reading. The flag ok links them: the first failure clears it for good, and everything
 * after reports false.
 */
#include "SpillFile.h"

std::unique_ptr<SpillFile> SpillFile::create (const juce::File& outputFile)
{
    const auto file = outputFile.getParentDirectory().getNonexistentChildFile (outputFile.getFileName() + ".tarvox-temp", ".f32", false);
    auto stream = std::make_unique<juce::FileOutputStream> (file);

    if (! stream->openedOk())
    {
        stream.reset();
        file.deleteFile();
        return nullptr;
    }

    return std::unique_ptr<SpillFile> (new SpillFile (file, std::move (stream)));
}

SpillFile::SpillFile (const juce::File& fileToUse, std::unique_ptr<juce::FileOutputStream> streamToUse)
    : file (fileToUse), stream (std::move (streamToUse))
{
}

SpillFile::~SpillFile()
{
    // Closed before deleting, because Windows refuses to delete a file that is still open.
    stream.reset();
    file.deleteFile();
}

bool SpillFile::append (const float* samples, int count)
{
    ok = ok && stream != nullptr && stream->write (samples, static_cast<size_t> (count) * sizeof (float));
    return ok;
}

bool SpillFile::finish()
{
    if (stream != nullptr)
    {
        // Flushing first lets the status include buffered samples; closing alone would lose a late
        // write error.
        stream->flush();
        ok = ok && stream->getStatus().wasOk();
        stream.reset();
    }

    return ok;
}

bool SpillFile::readInto (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) const
{
    juce::FileInputStream input (file);

    if (! ok || ! input.openedOk())
        return false;

    buffer.setSize (numChannels, numSamples, false, false, false);
    constexpr int samplesPerRead = 1 << 24; // a read's byte count is an int

    for (int c = 0; c < numChannels; ++c)
        for (int start = 0; start < numSamples; start += samplesPerRead)
        {
            // A channel of 20,000,000 samples takes two reads, of 16,777,216 and 3,222,784
            // samples.
            const auto bytes = juce::jmin (samplesPerRead, numSamples - start) * static_cast<int> (sizeof (float));
            if (input.read (buffer.getWritePointer (c, start), bytes) != bytes)
                return false;
        }

    return true;
}
