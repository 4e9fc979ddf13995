#include "WavWriter.h"

#include "DurableFile.h"
#include "FailureTexts.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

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

/** samples × gain as the writer takes them: the product rounded to a float, then the bits of
    that float for a floating-point file, otherwise the framework's own conversion to 32-bit
    integers (clipped at ±1, rounded to the nearest, ties to even; NaN counts as -1). For a gain
    that is a float the product is exactly the float product. Written out so that it vectorises
    and carries the gain with it.
*/
void convertScaled (const float* samples, int count, double gain, bool floatingPoint, int* destination) noexcept
{
    if (floatingPoint)
    {
        // A double beyond the float range has no float to become; the bounds keep it defined.
        constexpr double largest = std::numeric_limits<float>::max();

        for (int i = 0; i < count; ++i)
            destination[i] = std::bit_cast<int> (static_cast<float> (std::fmin (std::fmax (samples[i] * gain, -largest), largest)));
        return;
    }

    // Adding and taking away 1.5 * 2^52 rounds any double below 2^51 to an integer.
    constexpr double rounding = 6755399441055744.0;
    constexpr double fullScale = std::numeric_limits<int>::max();

    for (int i = 0; i < count; ++i)
    {
        const auto product = samples[i] * gain;
        const double sample = static_cast<float> (product > -1.0 ? (product < 1.0 ? product : 1.0) : -1.0);
        const auto rounded = static_cast<int> ((fullScale * sample + rounding) - rounding);
        destination[i] = sample <= -1.0 ? std::numeric_limits<int>::min() : rounded;
    }
}

/** Gives the writer buffer × gain, a block at a time, so the result is never scaled in place.
    Gives up between blocks once a stop is requested.
*/
bool writeScaled (juce::AudioFormatWriter& writer, const juce::AudioBuffer<float>& buffer, double gain, const std::stop_token& stop)
{
    constexpr int blockLength = 4096;
    const auto numChannels = buffer.getNumChannels();
    std::vector<int> block (static_cast<size_t> (numChannels * blockLength));
    std::vector<const int*> channels (static_cast<size_t> (numChannels) + 1, nullptr);

    for (int c = 0; c < numChannels; ++c)
        channels[static_cast<size_t> (c)] = block.data() + c * blockLength;

    for (int start = 0; start < buffer.getNumSamples(); start += blockLength)
    {
        if (stop.stop_requested())
            return false;

        const auto count = juce::jmin (blockLength, buffer.getNumSamples() - start);

        for (int c = 0; c < numChannels; ++c)
            convertScaled (buffer.getReadPointer (c, start), count, gain, writer.isFloatingPoint(), block.data() + c * blockLength);

        if (! writer.write (channels.data(), count))
            return false;
    }

    return true;
}
} // namespace

namespace WavWriter
{
Prepared::Prepared() = default;
Prepared::Prepared (Prepared&&) noexcept = default;
Prepared& Prepared::operator= (Prepared&&) noexcept = default;
Prepared::~Prepared() = default;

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
    const auto target = outputFile.getFullPathName();
    Prepared result;

    // Whatever does not get as far as replacing the target is gone with the file.
    auto file = DurableFile::create (outputFile);

    if (file == nullptr)
    {
        result.reason = FailureTexts::couldNotCreateOutput (target);
        return result;
    }

    auto reference = std::make_unique<StreamReference> (*file);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        reference.get(),
        sampleRate,
        static_cast<unsigned int> (buffer.getNumChannels()),
        bitDepth,
        {},
        0));

    if (writer == nullptr)
    {
        result.reason = FailureTexts::couldNotCreateWriter (target);
        return result;
    }

    reference.release(); // the writer owns it now

    if (! writeScaled (*writer, buffer, gain, stop))
    {
        result.reason = FailureTexts::failedToWrite (target);
        return result;
    }

    writer.reset(); // completes the header
    result.reason = file->settle();

    if (result.reason.isEmpty())
        result.file = std::move (file);

    return result;
}

juce::String write (const juce::AudioBuffer<float>& buffer, double sampleRate, int bitDepth, const juce::File& outputFile, double gain, const std::stop_token& stop)
{
    return prepare (buffer, sampleRate, bitDepth, outputFile, gain, stop).replaceTarget();
}
} // namespace WavWriter
