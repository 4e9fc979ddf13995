#include "write/FormatWriter.h"

#include "base/FailureTexts.h"
#include "files/DurableFile.h"

#include <bit>
#include <limits>
#include <vector>

namespace tarvox
{
namespace
{
    /** Lets a writer own a stream while the file stays ours, so that it can be completed and
        checked after the writer has finished the header.
    */
    class StreamReference final : public juce::OutputStream
    {
    public:
        explicit StreamReference (juce::OutputStream& streamToUse)
            : target (streamToUse) {}

        void flush() override { target.flush(); }
        bool setPosition (juce::int64 newPosition) override { return target.setPosition (newPosition); }
        juce::int64 getPosition() override { return target.getPosition(); }
        bool write (const void* data, size_t numBytes) override { return target.write (data, numBytes); }

    private:
        juce::OutputStream& target;
    };

    /** Hands the writer its samples a block at a time, so no whole converted copy exists. Gives up
        between blocks once a stop is requested.
    */
    bool writeBlocks (juce::AudioFormatWriter& writer, const FormatWriter::Layout& layout, const FormatWriter::Converter& convert, const std::stop_token& stop)
    {
        constexpr int blockLength = 4096;
        std::vector<int> block (static_cast<size_t> (layout.numChannels * blockLength));
        std::vector<const int*> channels (static_cast<size_t> (layout.numChannels) + 1, nullptr);

        for (int c = 0; c < layout.numChannels; ++c)
            channels[static_cast<size_t> (c)] = block.data() + c * blockLength;

        for (int start = 0; start < layout.numSamples; start += blockLength)
        {
            if (stop.stop_requested())
                return false;

            const auto count = juce::jmin (blockLength, layout.numSamples - start);

            for (int c = 0; c < layout.numChannels; ++c)
                convert (c, start, count, block.data() + c * blockLength);

            if (! writer.write (channels.data(), count))
                return false;
        }

        return true;
    }
} // namespace

namespace FormatWriter
{
    std::unique_ptr<DurableFile> createFile (const juce::File& outputFile, PreparedOutput& result)
    {
        // Whatever does not get as far as replacing the target is gone with the file.
        auto file = DurableFile::create (outputFile);

        if (file == nullptr)
            result.reason = FailureTexts::couldNotCreateOutput (outputFile.getFullPathName());

        return file;
    }

    PreparedOutput prepare (juce::AudioFormat& format, const Layout& layout, const Converter& convert, const juce::File& outputFile, const std::stop_token& stop)
    {
        const auto target = outputFile.getFullPathName();
        PreparedOutput result;

        auto file = FormatWriter::createFile (outputFile, result);

        if (file == nullptr)
            return result;

        auto reference = std::make_unique<StreamReference> (*file);
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (reference.get(),
                                                                                 layout.sampleRate,
                                                                                 static_cast<unsigned int> (layout.numChannels),
                                                                                 layout.bitsPerSample,
                                                                                 {},
                                                                                 layout.qualityOptionIndex));

        if (writer == nullptr)
        {
            result.reason = FailureTexts::couldNotCreateWriter (target);
            return result;
        }

        reference.release(); // the writer owns it now

        if (! writeBlocks (*writer, layout, convert, stop))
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

    juce::String write (juce::AudioFormat& format, const Layout& layout, const Converter& convert, const juce::File& outputFile, const std::stop_token& stop)
    {
        return prepare (format, layout, convert, outputFile, stop).replaceTarget();
    }

    void convertScaled (const float* samples, int count, double gain, bool floatingPoint, int* destination) noexcept
    {
        if (floatingPoint)
        {
            // A double beyond the float range has no float to become; the bounds keep it defined.
            // Comparisons rather than fmin and fmax, which are calls: NaN fails the first and ends
            // at the bottom, as with fmax.
            constexpr double largest = std::numeric_limits<float>::max();

            for (int i = 0; i < count; ++i)
            {
                const auto product = samples[i] * gain;
                const auto bounded = product > -largest ? (product < largest ? product : largest) : -largest;
                destination[i] = std::bit_cast<int> (static_cast<float> (bounded));
            }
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
} // namespace FormatWriter
} // namespace tarvox
