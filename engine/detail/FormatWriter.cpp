/*
 * Writes audio through a JUCE format writer into a temporary file, then renames it over the
 * target. Samples flow from the converter through a small block into the writer, and from there
 * through a non-owning stream into a DurableFile. The order carries the guarantee: the writer
 * finishes its header, the file is synced and closed, and only then does the rename make it
 * visible. Each step that fails returns a message naming the target, not the temporary file.
 */
#include "FormatWriter.h"

#include "DurableFile.h"
#include "FailureTexts.h"
#include "FilesystemPath.h"

#include <filesystem>
#include <vector>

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

/** Hands the writer its samples a block at a time, so no whole converted copy exists. */
bool writeBlocks (juce::AudioFormatWriter& writer, const FormatWriter::Layout& layout, const FormatWriter::Converter& convert)
{
    constexpr int blockLength = 4096;
    // Channels lie one after another, channel c starting at c * 4096.
    std::vector<int> block (static_cast<size_t> (layout.numChannels * blockLength));
    // The extra last entry stays null, because the writer expects a null-terminated list of
    // channels.
    std::vector<const int*> channels (static_cast<size_t> (layout.numChannels) + 1, nullptr);

    for (int c = 0; c < layout.numChannels; ++c)
        channels[static_cast<size_t> (c)] = block.data() + c * blockLength;

    for (int start = 0; start < layout.numSamples; start += blockLength)
    {
        // The last block may be shorter: 10000 frames go out as 4096, 4096 and 1808.
        const auto count = juce::jmin (blockLength, layout.numSamples - start);

        for (int c = 0; c < layout.numChannels; ++c)
            convert (c, start, count, block.data() + c * blockLength);

        if (! writer.write (channels.data(), count))
            return false;
    }

    return true;
}

juce::String writeComplete (juce::AudioFormat& format, const FormatWriter::Layout& layout, const FormatWriter::Converter& convert, const juce::File& destination, const juce::String& target)
{
    // Declared before the writer so that it is destroyed after it: on an early return the writer's
    // destructor may still write its header through this file.
    const auto file = DurableFile::create (destination);

    if (file == nullptr)
        return FailureTexts::couldNotCreateOutput (target);

    auto reference = std::make_unique<StreamReference> (*file);
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (reference.get(),
                                                                             layout.sampleRate,
                                                                             static_cast<unsigned int> (layout.numChannels),
                                                                             layout.bitsPerSample,
                                                                             {},
                                                                             layout.qualityOptionIndex));

    // Without a writer nobody has taken the stream, so reference still owns and frees it.
    if (writer == nullptr)
        return FailureTexts::couldNotCreateWriter (target);

    reference.release(); // the writer owns it now

    if (! writeBlocks (*writer, layout, convert))
        return FailureTexts::failedToWrite (target);

    writer.reset(); // completes the header

    // Must follow the writer's end, since the header it writes then passes through this file's
    // buffer. A full disk that shows up only now still counts as a failed write.
    if (! file->complete())
        return FailureTexts::failedToWrite (target);

    return {};
}
} // namespace

namespace FormatWriter
{
juce::String write (juce::AudioFormat& format, const Layout& layout, const Converter& convert, const juce::File& outputFile)
{
    const auto target = outputFile.getFullPathName();
    // Lies in the target's folder, so the rename stays within one file system. Its destructor
    // deletes the temporary file on every failing path; after the rename there is nothing left to
    // delete.
    const juce::TemporaryFile temporary (outputFile, juce::TemporaryFile::useHiddenFile);

    if (auto reason = writeComplete (format, layout, convert, temporary.getFile(), target); reason.isNotEmpty())
        return reason;

    std::error_code error;
    // Replaces an existing target in one step. The error_code overload reports failure without
    // throwing, and the old file then stays.
    std::filesystem::rename (toFilesystemPath (temporary.getFile()), toFilesystemPath (outputFile), error);

    if (error)
        return FailureTexts::couldNotCreateOutput (target);

    // The rename is a change to the folder, which syncing the file itself did not cover.
    syncFolder (outputFile.getParentDirectory());
    return {};
}
} // namespace FormatWriter
