#include "write/SndfileWriter.h"

#include "base/FailureTexts.h"
#include "files/DurableFile.h"

#include <sndfile.h>

#include <bit>
#include <cstdio>
#include <vector>

namespace tarvox
{
namespace
{
    /** The file libsndfile writes into: its position and the length written so far. */
    struct Target
    {
        DurableFile& file;
        juce::int64 length = 0;
    };

    Target& targetOf (void* user) { return *static_cast<Target*> (user); }

    sf_count_t lengthOf (void* user) { return targetOf (user).length; }
    sf_count_t positionOf (void* user) { return targetOf (user).file.getPosition(); }
    sf_count_t readNothing (void*, sf_count_t, void*) { return 0; }

    sf_count_t seekTo (sf_count_t offset, int whence, void* user)
    {
        auto& target = targetOf (user);
        const auto base = whence == SEEK_CUR ? target.file.getPosition() : whence == SEEK_END ? target.length
                                                                                              : 0;
        target.file.setPosition (base + offset);
        return target.file.getPosition();
    }

    sf_count_t writeFrom (const void* data, sf_count_t count, void* user)
    {
        auto& target = targetOf (user);

        if (! target.file.write (data, static_cast<size_t> (count)))
            return 0;

        target.length = juce::jmax (target.length, target.file.getPosition());
        return count;
    }

    int majorFormatOf (OutputFormat::Container container)
    {
        return container == OutputFormat::Container::caf ? SF_FORMAT_CAF : SF_FORMAT_W64;
    }

    int encodingOf (OutputFormat::Container container, int bits)
    {
        switch (bits)
        {
            case 8:
                // CAF holds signed bytes only; the samples are the same.
                return container == OutputFormat::Container::caf ? SF_FORMAT_PCM_S8 : SF_FORMAT_PCM_U8;
            case 16:
                return SF_FORMAT_PCM_16;
            case 24:
                return SF_FORMAT_PCM_24;
            default:
                return SF_FORMAT_FLOAT;
        }
    }

    /** Hands libsndfile the samples a block at a time, interleaved; libsndfile keeps the top
        bits of each left-justified integer, which are the converter's. Gives up between blocks
        once a stop is requested.
    */
    bool writeBlocks (SNDFILE* file, const FormatWriter::Layout& layout, const FormatWriter::Converter& convert, const std::stop_token& stop)
    {
        constexpr int blockLength = 4096;
        const auto channels = layout.numChannels;
        std::vector<int> planar (static_cast<size_t> (channels * blockLength));
        std::vector<int> interleaved (planar.size());
        const auto floatingPoint = layout.bitsPerSample == 32;

        for (int start = 0; start < layout.numSamples; start += blockLength)
        {
            if (stop.stop_requested())
                return false;

            const auto count = juce::jmin (blockLength, layout.numSamples - start);

            for (int c = 0; c < channels; ++c)
            {
                const auto* samples = planar.data() + c * blockLength;
                convert (c, start, count, planar.data() + c * blockLength);

                for (int f = 0; f < count; ++f)
                    interleaved[static_cast<size_t> (f * channels + c)] = samples[f];
            }

            const auto written = floatingPoint ? sf_writef_float (file, reinterpret_cast<const float*> (interleaved.data()), count)
                                               : sf_writef_int (file, interleaved.data(), count);

            if (written != count)
                return false;
        }

        return true;
    }
} // namespace

namespace SndfileWriter
{
    bool writes (OutputFormat::Container container) noexcept
    {
        return container == OutputFormat::Container::w64 || container == OutputFormat::Container::caf;
    }

    PreparedOutput prepare (OutputFormat::Container container, const FormatWriter::Layout& layout, const FormatWriter::Converter& convert, const juce::File& outputFile, const std::stop_token& stop)
    {
        jassert (writes (container));
        static_assert (sizeof (float) == sizeof (int));

        const auto path = outputFile.getFullPathName();
        PreparedOutput result;
        auto file = FormatWriter::createFile (outputFile, result);

        if (file == nullptr)
            return result;

        Target target { *file };
        SF_VIRTUAL_IO io { lengthOf, seekTo, readNothing, writeFrom, positionOf };
        SF_INFO info {};
        info.samplerate = static_cast<int> (layout.sampleRate);
        info.channels = layout.numChannels;
        info.format = majorFormatOf (container) | encodingOf (container, layout.bitsPerSample);

        auto* sound = sf_open_virtual (&io, SFM_WRITE, &info, &target);

        if (sound == nullptr)
        {
            result.reason = FailureTexts::couldNotCreateWriter (path);
            return result;
        }

        // The same samples give the same file: no peak chunk, which may carry the time of the write.
        sf_command (sound, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

        const auto wrote = writeBlocks (sound, layout, convert, stop);
        const auto closed = sf_close (sound) == 0;

        if (! wrote || ! closed)
        {
            result.reason = FailureTexts::failedToWrite (path);
            result.cause = file->lastError();
            return result;
        }

        result.reason = file->finish();
        result.cause = file->lastError();

        if (result.reason.isEmpty())
            result.file = std::move (file);

        return result;
    }
} // namespace SndfileWriter
} // namespace tarvox
