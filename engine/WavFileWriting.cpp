#include "ConvolutionEngine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <filesystem>

#include "DurableFile.h"

namespace
{
/** Lets the WAV writer own a stream while the file stays ours, so that it can be completed
    and checked after the writer has finished the header.
*/
class StreamReference final : public juce::OutputStream
{
public:
    explicit StreamReference (juce::OutputStream& streamToUse)
        : target (streamToUse) {}

    void flush() override { target.flush(); }
    bool setPosition (juce::int64 position) override { return target.setPosition (position); }
    juce::int64 getPosition() override { return target.getPosition(); }
    bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

private:
    juce::OutputStream& target;
};

std::filesystem::path toPath (const juce::File& file)
{
#if JUCE_WINDOWS
    return std::filesystem::path (file.getFullPathName().toWideCharPointer());
#else
    return std::filesystem::path (file.getFullPathName().toStdString());
#endif
}

/** Writes a complete WAV file at destination; the reasons name target, the file the user
        asked for.
    */
juce::String writeComplete (const juce::AudioBuffer<float>& buffer, double sampleRate, int bits, const juce::File& destination, const juce::String& target)
{
    const auto file = DurableFile::create (destination);

    if (file == nullptr)
        return "Could not create output file: " + target;

    auto reference = std::make_unique<StreamReference> (*file);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        reference.get(),
        sampleRate,
        static_cast<unsigned int> (buffer.getNumChannels()),
        bits,
        {},
        0));

    if (writer == nullptr)
        return "Could not create WAV writer for: " + target;

    reference.release(); // the writer owns it now

    if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
        return "Failed to write audio data to: " + target;

    writer.reset(); // completes the header

    // Only data that has reached the disk may replace the previous file.
    if (! file->complete())
        return "Failed to write audio data to: " + target;

    return {};
}
} // namespace

juce::String ConvolutionEngine::writeWavFile (const juce::AudioBuffer<float>& buffer,
                                              double sampleRate,
                                              int bitDepth,
                                              const juce::File& outputFile)
{
    const auto target = outputFile.getFullPathName();

    // Deletes the partial file whenever the write does not get as far as the rename.
    const juce::TemporaryFile temporary (outputFile, juce::TemporaryFile::useHiddenFile);

    if (auto reason = writeComplete (buffer, sampleRate, standardBitDepth (bitDepth), temporary.getFile(), target);
        reason.isNotEmpty())
        return reason;

    // A plain rename replaces the target in one step; the framework's move deletes it first.
    std::error_code error;
    std::filesystem::rename (toPath (temporary.getFile()), toPath (outputFile), error);

    if (error)
        return "Could not create output file: " + target;

    syncFolder (outputFile.getParentDirectory());
    return {};
}
