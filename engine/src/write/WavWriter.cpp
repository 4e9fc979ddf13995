#include "write/WavWriter.h"

#include "base/FailureTexts.h"
#include "base/ParallelFor.h"
#include "files/DurableFile.h"
#include "write/FormatWriter.h"
#include "write/WavHeaderWriter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

namespace tarvox
{
namespace
{
    // Pieces small enough to keep every thread busy to the end, large enough to write efficiently.
    constexpr juce::int64 largestPiece = 4 << 20;
    constexpr juce::int64 smallestPiece = 64 << 10;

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
                destination[0] = static_cast<char> (128 + (samples[i] >> 24));
            }
            else
            {
                const auto value = static_cast<std::uint32_t> (samples[i]);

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
            const auto* samples = blocks + c * blockLength;
            auto* first = destination + c * bytesPerSample;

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

    /** Enough frames per piece for pieces of at most largestPiece bytes, and for one piece per
        thread where the data makes pieces of at least smallestPiece.
    */
    juce::int64 framesPerPiece (juce::int64 numFrames, juce::int64 frameBytes, int numThreads)
    {
        const auto dataSize = numFrames * frameBytes;
        const auto bySize = (dataSize + largestPiece - 1) / largestPiece;
        const auto byThreads = std::min<juce::int64> (numThreads, dataSize / smallestPiece);
        const auto pieces = std::clamp<juce::int64> (std::max (bySize, byThreads), 1, numFrames);
        return (numFrames + pieces - 1) / pieces;
    }

    PreparedOutput prepareOnThreads (const juce::AudioBuffer<float>& buffer,
                                     double sampleRate,
                                     int bitDepth,
                                     const juce::File& outputFile,
                                     double gain,
                                     const std::stop_token& stop,
                                     ParallelFor& threads)
    {
        const auto target = outputFile.getFullPathName();
        PreparedOutput result;

        auto file = FormatWriter::createFile (outputFile, result);

        if (file == nullptr)
            return result;

        const auto numChannels = buffer.getNumChannels();
        const juce::int64 numFrames = buffer.getNumSamples();
        const auto frameBytes = WavHeaderWriter::bytesPerFrame (numChannels, bitDepth);
        const auto dataSize = numFrames * frameBytes;
        const auto pieceFrames = framesPerPiece (numFrames, frameBytes, threads.getNumThreads());
        const auto header = WavHeaderWriter::make (numChannels, sampleRate, bitDepth, numFrames);

        std::atomic<bool> failed { ! file->writeAt (header.data(), header.size(), 0) };
        const auto framesPerWrite = std::max<juce::int64> (1, writeLength / (frameBytes * blockLength)) * blockLength;

        threads.run (static_cast<int> ((numFrames + pieceFrames - 1) / pieceFrames), [&] (int index, int) {
            const auto start = index * pieceFrames;
            const auto count = std::min (pieceFrames, numFrames - start);
            std::vector<int> samples (static_cast<size_t> (numChannels * blockLength));
            std::vector<char> bytes (static_cast<size_t> (std::min (count, framesPerWrite) * frameBytes));

            for (juce::int64 written = 0; written < count; written += framesPerWrite)
            {
                if (failed || stop.stop_requested())
                {
                    failed = true;
                    return;
                }

                const auto frames = std::min (framesPerWrite, count - written);

                for (juce::int64 done = 0; done < frames; done += blockLength)
                {
                    const auto length = static_cast<int> (std::min<juce::int64> (blockLength, frames - done));
                    const auto first = static_cast<int> (start + written + done);

                    for (int c = 0; c < numChannels; ++c)
                        FormatWriter::convertScaled (buffer.getReadPointer (c, first), length, gain, bitDepth == 32, samples.data() + c * blockLength);

                    packFrames (samples.data(), numChannels, length, bitDepth, bytes.data() + done * frameBytes);
                }

                if (! file->writeAt (bytes.data(), static_cast<size_t> (frames * frameBytes), WavHeaderWriter::size + (start + written) * frameBytes))
                    failed = true;
            }
        });

        // The framework pads odd data to an even length.
        if (! failed && (dataSize & 1) != 0)
        {
            constexpr char pad = 0;
            failed = ! file->writeAt (&pad, 1, WavHeaderWriter::size + dataSize);
        }

        if (failed)
        {
            result.reason = FailureTexts::failedToWrite (target);
            return result;
        }

        result.reason = file->settle();

        if (result.reason.isEmpty())
            result.file = std::move (file);

        return result;
    }
} // namespace

namespace WavWriter
{
    PreparedOutput prepare (const juce::AudioBuffer<float>& buffer,
                            double sampleRate,
                            int bitDepth,
                            const juce::File& outputFile,
                            double gain,
                            const std::stop_token& stop,
                            ParallelFor* threads)
    {
        jassert (bitDepth == 8 || bitDepth == 16 || bitDepth == 24 || bitDepth == 32);
        const auto numChannels = buffer.getNumChannels();
        const auto numFrames = buffer.getNumSamples();

        if (threads != nullptr && threads->getNumThreads() > 1 && numChannels > 0 && numFrames > 0
            && WavHeaderWriter::fitsPlainRiff (numChannels, bitDepth, numFrames))
            return prepareOnThreads (buffer, sampleRate, bitDepth, outputFile, gain, stop, *threads);

        juce::WavAudioFormat wav;
        const FormatWriter::Layout layout { numChannels, numFrames, sampleRate, bitDepth, 0 };

        return FormatWriter::prepare (
            wav,
            layout,
            [&] (int channel, int start, int count, int* destination) {
                FormatWriter::convertScaled (buffer.getReadPointer (channel, start), count, gain, bitDepth == 32, destination);
            },
            outputFile,
            stop);
    }

    juce::String write (const juce::AudioBuffer<float>& buffer,
                        double sampleRate,
                        int bitDepth,
                        const juce::File& outputFile,
                        double gain,
                        const std::stop_token& stop,
                        ParallelFor* threads)
    {
        return prepare (buffer, sampleRate, bitDepth, outputFile, gain, stop, threads).replaceTarget();
    }
} // namespace WavWriter
} // namespace tarvox
