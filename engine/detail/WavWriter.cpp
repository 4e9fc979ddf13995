#include "WavWriter.h"

#include "FormatWriter.h"

namespace WavWriter
{
juce::String write (const juce::AudioBuffer<float>& buffer, double sampleRate, int bitDepth, const juce::File& outputFile, double gain, const std::stop_token& stop)
{
    jassert (bitDepth == 8 || bitDepth == 16 || bitDepth == 24 || bitDepth == 32);
    juce::WavAudioFormat wav;
    const FormatWriter::Layout layout { buffer.getNumChannels(), buffer.getNumSamples(), sampleRate, bitDepth, 0 };

    return FormatWriter::write (
        wav,
        layout,
        [&] (int channel, int start, int count, int* destination) {
            FormatWriter::convertScaled (buffer.getReadPointer (channel, start), count, gain, bitDepth == 32, destination);
        },
        outputFile,
        stop);
}
} // namespace WavWriter
