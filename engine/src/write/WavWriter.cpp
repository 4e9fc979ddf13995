/*
 * Turns a float result into a finished scratch WAV file by one of two roads that prepare chooses
 * between. With several threads and a file that fits plain RIFF, prepareOnThreads writes the
 * header, has the threads convert and write separate pieces at computed offsets, then adds the pad
 * byte and metadata chunks. Otherwise the framework's writer does the work on the calling thread,
 * fed by the same kind of converter. The pieces share one failure flag, which has to be checked
 * before the file is finished and handed to the PreparedOutput; write alone goes on to replace the
 * target.
 */
#include "write/WavWriter.h"

#include "base/FailureTexts.h"
#include "base/ParallelFor.h"
#include "base/Pieces.h"
#include "files/DurableFile.h"
#include "write/FormatWriter.h"
#include "write/SampleConverter.h"
#include "write/WavHeaderWriter.h"
#include "write/WavMetadataChunks.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace tarvox
{
namespace
{
    // Frames converted at a time within a piece, so that the converted integers stay in the cache.
    constexpr int blockLength = 4096;

    // Bytes packed before they are written: a thread's whole buffer, whatever the piece's size.
    constexpr juce::int64 writeLength = 256 << 10;

    /** Packs count left-justified 32-bit samples into every stride-th place of destination, little
        endian, keeping as many of their top bytes as the file has, as the framework's writer does;
        8 bits are unsigned.
    */
    template <int bytesPerSample>
    void packChannel (const int* samples, int count, char* destination, juce::int64 stride) noexcept
    {
        for (int i = 0; i < count; ++i, destination += stride)
        {
            if constexpr (bytesPerSample == 1)
            {
                // The shift keeps the sign, giving -128 to 127, and adding 128 moves that to 0 to
                // 255, so silence is stored as 128.
                destination[0] = static_cast<char> (128 + (samples[i] >> 24));
            }
            else
            {
                const auto value = static_cast<std::uint32_t> (samples[i]);

                // Starts at the lowest byte that is kept: with 3 bytes the shifts are 8, 16 and
                // 24, so 0x12345678 is stored as 56 34 12 and the 78 is dropped.
                for (int b = 0; b < bytesPerSample; ++b)
                    destination[b] = static_cast<char> (value >> (8 * (4 - bytesPerSample + b)));
            }
        }
    }

    /** Interleaves count frames of blocks, one of blockLength per channel, into destination. */
    void packFrames (const int* blocks, int numChannels, int count, int bitsPerSample, char* destination) noexcept
    {
        const auto bytesPerSample = bitsPerSample / 8;
        const auto stride = WavHeaderWriter::bytesPerFrame (numChannels, bitsPerSample);

        for (int c = 0; c < numChannels; ++c)
        {
            // Channels lie blockLength apart even when count is smaller, as in a piece's last
            // block; stepping by count would read the wrong channel.
            const auto* samples = blocks + c * blockLength;
            auto* first = destination + c * bytesPerSample;

            // Choosing the width once per channel leaves the inner loop a size fixed at compile
            // time. The default is 32 bits, the one remaining depth that prepare's assertion
            // admits.
            switch (bytesPerSample)
            {
                case 1:
                    packChannel<1> (samples, count, first, stride);
                    break;
                case 2:
                    packChannel<2> (samples, count, first, stride);
                    break;
                case 3:
                    packChannel<3> (samples, count, first, stride);
                    break;
                default:
                    packChannel<4> (samples, count, first, stride);
                    break;
            }
        }
    }

    /** Converts, packs and writes pieces of one result into its file at their places, each in
        writes of writeLength bytes at most; once any write fails or the batch stops, every
        piece gives up.
    */
    class PieceWriter
    {
    public:
        // framesPerWrite is a whole number of blocks: 24-bit stereo has 6 bytes a frame, so 262144
        // / 24576 gives 10 blocks, or 40960 frames. The minimum of one block keeps write's loop
        // advancing when frames are very wide. frameBytes must not be zero, hence prepare's check
        // for channels, and must stay declared before framesPerWrite, whose initialiser reads it.
        // The result, file and stop token are held by reference and have to outlive the writer.
        PieceWriter (const ResultSamples& samplesToWrite, int bits, double gainToApply, DurableFile& target, const std::stop_token& stopToken)
            : result (samplesToWrite)
            , bitDepth (bits)
            , converter (bits, gainToApply)
            , file (target)
            , stop (stopToken)
            , frameBytes (WavHeaderWriter::bytesPerFrame (samplesToWrite.getNumChannels(), bits))
            , framesPerWrite (std::max<juce::int64> (1, writeLength / (frameBytes * blockLength)) * blockLength)
        {
        }

        // Runs on several threads at once on the same object: the buffers are local to the call,
        // and pieces must not overlap in the file. start and count are in frames of the whole
        // result.
        void write (juce::int64 start, juce::int64 count)
        {
            const auto numChannels = result.getNumChannels();
            std::vector<int> samples (static_cast<size_t> (numChannels * blockLength));
            std::vector<char> bytes (static_cast<size_t> (std::min (count, framesPerWrite) * frameBytes));
            const auto fetchLength = static_cast<size_t> (std::min (count, framesPerWrite));
            std::vector<float> fetched (static_cast<size_t> (numChannels) * fetchLength);
            std::vector<const float*> channels (static_cast<size_t> (numChannels));

            for (juce::int64 written = 0; written < count; written += framesPerWrite)
            {
                // A stop sets the same flag as a failed write, so the other pieces give up too and
                // hasFailed later keeps the incomplete file from being finished.
                if (failed || stop.stop_requested())
                {
                    failed = true;
                    return;
                }

                const auto frames = std::min (framesPerWrite, count - written);
                const auto first = start + written;

                // A result that is not in memory comes a write's frames of a channel at a time.
                for (int c = 0; c < numChannels; ++c)
                {
                    // The samples are used through the pointer that read returns, not from fetched
                    // directly. Each channel has its own part of fetched, fetchLength apart even
                    // for a shorter last write; null means the range could not be had.
                    channels[static_cast<size_t> (c)] = result.read (c, first, static_cast<int> (frames), fetched.data() + static_cast<size_t> (c) * fetchLength);

                    if (channels[static_cast<size_t> (c)] == nullptr)
                    {
                        failed = true;
                        return;
                    }
                }

                for (juce::int64 done = 0; done < frames; done += blockLength)
                {
                    const auto length = static_cast<int> (std::min<juce::int64> (blockLength, frames - done));

                    // The channel pointers begin at this write's first frame, so they move by done
                    // alone, while the converter is told the frame's place in the whole result,
                    // whichever way the pieces are cut.
                    for (int c = 0; c < numChannels; ++c)
                        converter.convert (channels[static_cast<size_t> (c)] + done, length, c, first + done, samples.data() + c * blockLength);

                    packFrames (samples.data(), numChannels, length, bitDepth, bytes.data() + done * frameBytes);
                }

                // The place follows from the frame number alone, so pieces can land in any order.
                // A failure needs no return here: the next turn of the loop, or of another
                // piece's, sees the flag.
                if (! file.writeAt (bytes.data(), static_cast<size_t> (frames * frameBytes), WavHeaderWriter::size + (start + written) * frameBytes))
                    failed = true;
            }
        }

        /** Writes bytes at a place of the file's, unless a write has failed already. */
        void writeAt (const void* data, size_t size, juce::int64 position)
        {
            if (! failed && ! file.writeAt (data, size, position))
                failed = true;
        }

        // Final only when no piece is still running.
        bool hasFailed() const { return failed; }

    private:
        const ResultSamples& result;
        const int bitDepth;
        const SampleConverter converter;
        DurableFile& file;
        const std::stop_token& stop;
        const juce::int64 frameBytes, framesPerWrite;
        // Goes from false to true and never back; atomic because pieces on different threads read
        // and set it.
        std::atomic<bool> failed { false };
    };

    // Needs at least one channel and one frame and a size within plain RIFF, which prepare checks.
    // The result receives the file only when every step has succeeded; otherwise it goes back
    // without one.
    PreparedOutput prepareOnThreads (const ResultSamples& buffer, const OutputTarget& output, const WavMetadataChunks::Addition& metadata, const std::stop_token& stop, ParallelFor& threads)
    {
        PreparedOutput result;
        auto file = FormatWriter::createFile (output.file, result);

        if (file == nullptr)
            return result;

        const auto numChannels = buffer.getNumChannels();
        // 64 bits wide, so that the byte sizes and offsets worked out from it do not overflow an
        // int.
        const juce::int64 numFrames = buffer.getNumSamples();
        const auto dataSize = numFrames * WavHeaderWriter::bytesPerFrame (numChannels, output.bitDepth);
        const auto& chunks = metadata.getChunks();
        // The frame count and chunk size are known beforehand, so the header is final at once and
        // is not revisited after the samples.
        const auto header = WavHeaderWriter::make (numChannels, output.sampleRate, output.bitDepth, numFrames, static_cast<juce::int64> (chunks.getSize()));
        PieceWriter writer (buffer, output.bitDepth, output.gain, *file, stop);
        writer.writeAt (header.data(), header.size(), 0);

        // Pieces small enough to keep every thread busy to the end, large enough to write
        // efficiently and to be worth waking a thread for.
        const auto pieces = Pieces::plan (numFrames, WavHeaderWriter::bytesPerFrame (numChannels, output.bitDepth), threads.getNumThreads(), WavWriter::minBytesPerPiece, 4 << 20);
        // Everything after this counts on run returning only when all pieces are done: the lambda
        // refers to locals, and the failure flag is read below.
        threads.run (pieces.count, [&] (int piece, int) { writer.write (pieces.startOf (piece), pieces.lengthOf (piece)); });

        // The framework pads odd data to an even length.
        if ((dataSize & 1) != 0)
        {
            // For example, 3 frames of 24-bit mono are 9 bytes, so a zero goes right after them
            // and the chunks start on an even offset.
            constexpr char pad = 0;
            writer.writeAt (&pad, 1, WavHeaderWriter::size + dataSize);
        }

        if (! chunks.isEmpty())
        {
            writer.writeAt (chunks.getData(), chunks.getSize(), WavHeaderWriter::trailingChunksStart (numChannels, output.bitDepth, numFrames));
            result.metadata = metadata.getNames();
        }

        // One check covers the header, samples, pad byte, chunks and a stop request. It has to
        // come before finish, which would otherwise complete a file with gaps.
        if (writer.hasFailed())
        {
            result.reason = FailureTexts::failedToWrite (output.file.getFullPathName());
            result.cause = file->lastError();
            return result;
        }

        result.reason = file->finish();
        // Read before the move below, which leaves file empty.
        result.cause = file->lastError();

        if (result.reason.isEmpty())
            result.file = std::move (file);

        return result;
    }
} // namespace

namespace WavWriter
{
    PreparedOutput prepare (const ResultSamples& buffer, const OutputTarget& output, const std::stop_token& stop, ParallelFor* threads)
    {
        jassert (output.bitDepth == 8 || output.bitDepth == 16 || output.bitDepth == 24 || output.bitDepth == 32);
        const auto numChannels = buffer.getNumChannels();
        const auto numFrames = buffer.getNumSamples();
        // Made before the road is chosen, because the chunks' size counts towards what plain RIFF
        // can hold.
        auto metadata = additionFor (output, numChannels, numFrames);

        // Empty results and those too large for plain RIFF take the framework's road, even with
        // threads to spare.
        if (threads != nullptr && threads->getNumThreads() > 1 && numChannels > 0 && numFrames > 0
            && WavHeaderWriter::fitsPlainRiff (numChannels, output.bitDepth, numFrames, static_cast<juce::int64> (metadata.getChunks().getSize())))
            return prepareOnThreads (buffer, output, metadata, stop, *threads);

        juce::WavAudioFormat wav;
        const FormatWriter::Layout layout { numChannels, numFrames, output.sampleRate, output.bitDepth, 0 };

        // Built from the same depth and gain as PieceWriter's converter, which the two roads need
        // to give the same samples.
        const SampleConverter converter (output.bitDepth, output.gain);
        return FormatWriter::prepare (wav, layout, FormatWriter::converterOf (buffer, converter), output.file, stop, &metadata);
    }

    WavMetadataChunks::Addition additionFor (const OutputTarget& output, int numChannels, juce::int64 numFrames)
    {
        // Stands in for a null metadata pointer; built once and only read afterwards, so calls on
        // several threads can share it.
        static const SourceMetadata none;
        return { output.metadata != nullptr ? *output.metadata : none, output.firstSourceFrame, numChannels, output.bitDepth, numFrames };
    }

    PreparedOutput prepare (const juce::AudioBuffer<float>& buffer, const OutputTarget& output, const std::stop_token& stop, ParallelFor* threads)
    {
        // The BufferSamples lives until the inner prepare returns, so nothing in the
        // PreparedOutput may refer to it.
        return prepare (BufferSamples (buffer), output, stop, threads);
    }

    juce::String write (const juce::AudioBuffer<float>& buffer, const OutputTarget& output, const std::stop_token& stop, ParallelFor* threads)
    {
        return prepare (buffer, output, stop, threads).replaceTarget();
    }
} // namespace WavWriter
} // namespace tarvox
