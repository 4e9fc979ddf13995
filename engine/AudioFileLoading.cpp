/*
 * Decodes an audio file into a float buffer, by the framework's reader or, for integer WAV data
 * whose layout findLeftJustifiedPcmLayout recognises, by readLeftJustifiedPcm. The route is chosen
 * once, in measure, and its frame count sizes the buffer before readAll follows the same route.
 * Failures come back as an empty result with a text in errorMessage.
 */
#include "ConvolutionEngine.h"
#include "LeftJustifiedPcm.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

namespace
{
/** The frame count of the file, and its sample layout when the framework cannot decode it. */
struct FileExtent
{
    juce::int64 numFrames = 0;
    std::optional<LeftJustifiedPcmLayout> leftJustified;
};

FileExtent measure (const juce::File& file, const juce::AudioFormatReader& reader)
{
    // The framework's WAV reader sizes frames from the declared depth, which is wrong for
    // depths that are not whole bytes; the container width is right.
    if (reader.getFormatName() == juce::WavAudioFormat().getFormatName() && ! reader.usesFloatingPointData)
        if (juce::FileInputStream stream (file); stream.openedOk())
            if (auto layout = findLeftJustifiedPcmLayout (stream))
                return { layout->numFrames, layout };

    return { reader.lengthInSamples, std::nullopt };
}

// The buffer must already have the channels and frames of extent, because the framework route
// reads as many frames as the buffer holds.
void readAll (const juce::File& file, juce::AudioFormatReader& reader, const FileExtent& extent, juce::AudioBuffer<float>& buffer)
{
    if (extent.leftJustified.has_value())
    {
        juce::FileInputStream stream (file);
        readLeftJustifiedPcm (stream, *extent.leftJustified, buffer);
        return;
    }

    reader.read (&buffer, 0, buffer.getNumSamples(), 0, true, true);
}
} // namespace

// Rounds up to the next of four depths, so 12 bits give 16 and 20 give 24; above 24 the answer is
// 32, even for 64-bit samples.
int ConvolutionEngine::standardBitDepth (int bits)
{
    if (bits <= 8)
        return 8;
    if (bits <= 16)
        return 16;
    if (bits <= 24)
        return 24;
    return 32;
}

LoadedAudio ConvolutionEngine::loadAudioFile (const juce::File& file, juce::String& errorMessage)
{
    return loadAudioFile (file, errorMessage, std::numeric_limits<int>::max());
}

LoadedAudio ConvolutionEngine::loadAudioFile (const juce::File& file, juce::String& errorMessage, juce::int64 maxSamples)
{
    juce::AudioFormatManager manager;
    manager.registerBasicFormats();
    const std::unique_ptr<juce::AudioFormatReader> reader (manager.createReaderFor (file));

    if (reader == nullptr)
    {
        errorMessage = "Could not open file: " + file.getFullPathName();
        return {};
    }

    LoadedAudio result;
    result.sampleRate = reader->sampleRate;
    result.bitDepth = standardBitDepth (static_cast<int> (reader->bitsPerSample));

    const auto numChannels = static_cast<int> (reader->numChannels);
    const auto extent = measure (file, *reader);

    // A file without channels or frames is no error here: the buffer stays empty, errorMessage is
    // left as it was, and the rate and depth are still filled in.
    if (numChannels <= 0 || extent.numFrames <= 0)
        return result;

    // The buffer counts samples in int, so the limit never exceeds the int range whatever
    // maxSamples says; the cast below relies on it.
    if (extent.numFrames > juce::jmin<juce::int64> (maxSamples, std::numeric_limits<int>::max()))
    {
        errorMessage = "Too long to convolve: " + file.getFullPathName();
        return {};
    }

    // The size comes from the file's header, so a failed allocation is an expected outcome and
    // becomes an error text instead of leaving as an exception.
    try
    {
        result.buffer.setSize (numChannels, static_cast<int> (extent.numFrames));
        readAll (file, *reader, extent, result.buffer);
    }
    catch (const std::bad_alloc&)
    {
        errorMessage = "Not enough memory to convolve: " + file.getFullPathName();
        return {};
    }

    return result;
}
