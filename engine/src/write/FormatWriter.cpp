/*
 * Takes one output from converted samples to a finished scratch file. prepare creates the file,
 * lets an addition wrap its stream, feeds the framework's writer block by block, then destroys the
 * writer, completes the addition and finishes the file. That order matters, since each step builds
 * on bytes the one before has written. The result receives the file only when all of this
 * succeeded; otherwise its reason says what failed. write adds the replacement of the target.
 */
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
        // The channels lie one after another, 4096 values each, so the second channel of a stereo
        // block starts at index 4096.
        std::vector<int> block (static_cast<size_t> (layout.numChannels * blockLength));
        // The extra entry stays null because the framework's write expects a null-terminated list
        // of channels.
        std::vector<const int*> channels (static_cast<size_t> (layout.numChannels) + 1, nullptr);

        for (int c = 0; c < layout.numChannels; ++c)
            channels[static_cast<size_t> (c)] = block.data() + c * blockLength;

        for (int start = 0; start < layout.numSamples; start += blockLength)
        {
            if (stop.stop_requested())
                return false;

            // The last block may be shorter: 10000 samples go out as 4096, 4096 and 1808.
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
    Converter converterOf (const ResultSamples& result, const SampleConverter& converter)
    {
        // Copies of the returned converter share this buffer, so they must not run at the same
        // time. result and converter are held by reference and must outlive every copy.
        auto scratch = std::make_shared<std::vector<float>>();

        return [&result, &converter, scratch] (int channel, int start, int count, int* destination) {
            if (scratch->size() < static_cast<size_t> (count))
                scratch->resize (static_cast<size_t> (count));

            // Zeros are silence for either kind of format, since 32 zero bits are also the float
            // 0.
            if (const auto* samples = result.read (channel, start, count, scratch->data()))
                converter.convert (samples, count, channel, start, destination);
            else
                std::fill_n (destination, count, 0);
        };
    }

    std::unique_ptr<DurableFile> createFile (const juce::File& outputFile, PreparedOutput& result)
    {
        // Whatever does not get as far as replacing the target is gone with the file.
        auto file = DurableFile::create (outputFile, &result.cause);

        if (file == nullptr)
            result.reason = FailureTexts::couldNotCreateOutput (outputFile.getFullPathName());

        return file;
    }

    PreparedOutput prepare (juce::AudioFormat& format, const Layout& layout, const Converter& convert, const juce::File& outputFile, const std::stop_token& stop, Addition* addition)
    {
        const auto target = outputFile.getFullPathName();
        PreparedOutput result;

        auto file = FormatWriter::createFile (outputFile, result);

        if (file == nullptr)
            return result;

        // The default addition hands back the file itself and adds nothing, so the steps below
        // need no null checks.
        Addition none;
        auto& additions = addition != nullptr ? *addition : none;
        auto reference = std::make_unique<StreamReference> (additions.streamFor (*file));
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (reference.get(),
                                                                                 layout.sampleRate,
                                                                                 static_cast<unsigned int> (layout.numChannels),
                                                                                 layout.bitsPerSample,
                                                                                 {},
                                                                                 layout.qualityOptionIndex));

        // createWriterFor takes over the stream only when it succeeds; on failure the reference
        // still owns it and deletes it on return.
        if (writer == nullptr)
        {
            result.reason = FailureTexts::couldNotCreateWriter (target);
            return result;
        }

        reference.release(); // the writer owns it now

        // A stop request ends here too, with the same reason as a failed write. On this return the
        // locals go in reverse order, so the writer, which may still write while it is destroyed,
        // goes before the file.
        if (! writeBlocks (*writer, layout, convert, stop))
        {
            result.reason = FailureTexts::failedToWrite (target);
            result.cause = file->lastError();
            return result;
        }

        writer.reset(); // completes the header

        // Runs after the writer is gone, so that an addition can put its data behind a completed
        // header or pass on what it still holds.
        if (! additions.complete (*file))
        {
            result.reason = FailureTexts::failedToWrite (target);
            result.cause = file->lastError();
            return result;
        }

        // Asked only after complete, because an addition such as FlacComments knows what went in
        // only once the bytes have passed.
        result.metadata = additions.carried();
        result.reason = file->finish();
        result.cause = file->lastError();

        // An empty reason means success. Otherwise the file stays with this function and is
        // dropped on return, leaving the result without one.
        if (result.reason.isEmpty())
            result.file = std::move (file);

        return result;
    }

    juce::String write (juce::AudioFormat& format, const Layout& layout, const Converter& convert, const juce::File& outputFile, const std::stop_token& stop)
    {
        // replaceTarget is called on a failed result as well, which then holds a reason and no
        // file.
        return prepare (format, layout, convert, outputFile, stop).replaceTarget();
    }

} // namespace FormatWriter
} // namespace tarvox
