/*
 * Writes a scaled buffer as WAV in two steps. prepare gives FormatWriter the layout and a callback
 * that supplies samples block by block, and replaceTarget then puts the prepared file in place of
 * the target. write does both at once; calling them apart lets several files be prepared before
 * any target changes.
 */
#include "WavWriter.h"

#include "DurableFile.h"
#include "FormatWriter.h"

namespace WavWriter
{
Prepared::Prepared() = default;
Prepared::Prepared (Prepared&&) noexcept = default;
Prepared& Prepared::operator= (Prepared&&) noexcept = default;
Prepared::~Prepared() = default;

// Works once: file is let go afterwards, so a further call only returns reason.
juce::String Prepared::replaceTarget()
{
    if (file == nullptr)
        return reason;

    const auto failure = file->replaceTarget();
    file.reset();
    return failure;
}

Prepared prepare (const juce::AudioBuffer<float>& buffer, double sampleRate, int bitDepth, const juce::File& outputFile, double gain, const std::stop_token& stop)
{
    jassert (bitDepth == 8 || bitDepth == 16 || bitDepth == 24 || bitDepth == 32);
    juce::WavAudioFormat wav;
    const FormatWriter::Layout layout { buffer.getNumChannels(), buffer.getNumSamples(), sampleRate, bitDepth, 0 };

    return FormatWriter::prepare (
        wav,
        layout,
        [&] (int channel, int start, int count, int* destination) {
            // The gain is applied on the way out, so buffer itself stays unscaled.
            FormatWriter::convertScaled (buffer.getReadPointer (channel, start), count, gain, bitDepth == 32, destination);
        },
        outputFile,
        stop);
}

juce::String write (const juce::AudioBuffer<float>& buffer, double sampleRate, int bitDepth, const juce::File& outputFile, double gain, const std::stop_token& stop)
{
    return prepare (buffer, sampleRate, bitDepth, outputFile, gain, stop).replaceTarget();
}
} // namespace WavWriter
