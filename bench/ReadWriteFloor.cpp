// Reads and writes a batch's files as tarvox-cli does, without convolving them: the floor
// under the batch's time on as many threads.
//
//     tarvox-read-write-floor THREADS OUTDIR SOURCE...
//
// Each source is decoded by the engine's loader and written by its writer, one file per
// thread at a time (or, with fewer sources than threads, one file on all of them), in the
// source's rate and depth; THREADS 0 for one per core.
#include "engine/AudioLoading.h"
#include "engine/PartitionedConvolver.h"
#include "engine/detail/ParallelFor.h"
#include "engine/detail/WavWriter.h"

#include <atomic>
#include <cstdio>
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

    // With fewer sources than threads, one file at a time is written on all of them.
    const auto shareThreads = sources.size() < static_cast<size_t> (threads);
    ParallelFor writers (shareThreads ? threads : 1);

    std::atomic<size_t> next { 0 };
    std::atomic<int> failures { 0 };
    const auto work = [&] {
        for (auto i = next++; i < sources.size(); i = next++)
        {
            juce::String reason;
            const auto audio = loadAudioFile (sources[i], reason, ConvolutionEngine::maxResultLength, {});
            if (audio.buffer.getNumSamples() > 0)
                reason = WavWriter::write (audio.buffer, audio.sampleRate, ConvolutionEngine::standardBitDepth (audio.bitDepth), out.getChildFile (sources[i].getFileName()), 1.0, {}, shareThreads ? &writers : nullptr);
            if (reason.isNotEmpty())
            {
                std::fprintf (stderr, "%s\n", reason.toRawUTF8());
                ++failures;
            }
        }
    };

    {
        std::vector<std::jthread> helpers;
        for (int t = 1; t < (shareThreads ? 1 : threads); ++t)
            helpers.emplace_back (work);
        work();
    }

    return failures == 0 ? 0 : 1;
}
