// Reads and writes a batch's files as tarvox-cli does, without convolving them: the floor
// under the batch's time on as many threads.
//
//     tarvox-read-write-floor THREADS OUTDIR SOURCE...
//
// Each source is decoded by the engine's loader and written by its writer, one file per
// thread at a time, in the source's rate and depth; THREADS 0 for one per core. With fewer
// sources than threads, the sources go one at a time and each decodes on all the threads.
#include "engine/AudioLoading.h"
#include "engine/PartitionedConvolver.h"
#include "engine/detail/ParallelFor.h"
#include "engine/detail/WavWriter.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

int main (int argc, char* argv[])
{
    if (argc < 4)
        return 2;

    const auto asked = juce::String (argv[1]).getIntValue();
    const auto threads = asked > 0 ? asked : PartitionedConvolver::defaultNumThreads();
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    std::vector<juce::File> sources;
    for (int i = 3; i < argc; ++i)
        sources.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));

    const auto exactShape = [] (int numChannels, juce::int64 numFrames) -> std::optional<BufferShape> {
        return BufferShape { numChannels, static_cast<int> (numFrames) };
    };
    const auto decodeThreads = sources.size() < static_cast<size_t> (threads) ? std::make_unique<ParallelFor> (threads) : nullptr;

    std::atomic<size_t> next { 0 };
    std::atomic<int> failures { 0 };
    const auto work = [&] {
        for (auto i = next++; i < sources.size(); i = next++)
        {
            juce::String reason;
            const auto source = loadSourceFile (sources[i], reason, ConvolutionEngine::maxResultLength, exactShape, decodeThreads.get());
            const auto& audio = source.audio;
            if (audio.buffer.getNumSamples() > 0)
                reason = WavWriter::write (audio.buffer, audio.sampleRate, ConvolutionEngine::standardBitDepth (audio.bitDepth), out.getChildFile (sources[i].getFileName()), 1.0);
            if (reason.isNotEmpty())
            {
                std::fprintf (stderr, "%s\n", reason.toRawUTF8());
                ++failures;
            }
        }
    };

    {
        // The decode threads take one loop at a time, so then one file is worked on at a time.
        std::vector<std::jthread> helpers;
        for (int t = 1; t < threads && decodeThreads == nullptr; ++t)
            helpers.emplace_back (work);
        work();
    }

    return failures == 0 ? 0 : 1;
}
