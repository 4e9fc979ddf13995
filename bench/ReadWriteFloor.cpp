// Reads and writes a batch's files as tarvox-cli does, without convolving them: the floor
// under the batch's time on as many threads.
//
//     tarvox-read-write-floor THREADS OUTDIR SOURCE...
//
// Each source is decoded by the engine's loader and written by its writer in the source's rate
// and depth, on threads shared as the batch shares them: every thread takes a file at a time,
// and one with no file left joins the decoding and writing of the others; THREADS 0 for one
// per core.
#include "base/BitDepth.h"
#include "base/ParallelFor.h"
#include "convolve/OverlapAddConvolver.h"
#include "read/AudioLoading.h"
#include "write/WavWriter.h"

#include <atomic>
#include <cstdio>
#include <optional>
#include <thread>
#include <vector>

using namespace tarvox;

int main (int argc, char* argv[])
{
    if (argc < 4)
        return 2;

    const auto asked = juce::String (argv[1]).getIntValue();
    ParallelFor threads (asked > 0 ? asked : OverlapAddConvolver::defaultNumThreads(), ParallelFor::OwnThreads {});
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    std::vector<juce::File> sources;
    for (int i = 3; i < argc; ++i)
        sources.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));

    const auto exactShape = [] (int numChannels, juce::int64 numFrames) -> std::optional<BufferShape> {
        return BufferShape { numChannels, static_cast<int> (numFrames) };
    };

    std::atomic<size_t> next { 0 }, done { 0 };
    std::atomic<int> failures { 0 };
    const auto work = [&] (int worker) {
        const ParallelFor::Worker self (threads, worker);

        for (auto i = next++; i < sources.size(); i = next++)
        {
            juce::String reason;
            const auto source = loadSourceFile (sources[i], reason, maxResultLength, exactShape, &threads);
            const auto& audio = source.audio;
            if (audio.buffer.getNumSamples() > 0)
                reason = WavWriter::write (audio.buffer, { out.getChildFile (sources[i].getFileName()), audio.sampleRate, BitDepth::standard (audio.bitDepth), 1.0 }, {}, &threads);
            if (reason.isNotEmpty())
            {
                std::fprintf (stderr, "%s\n", reason.toRawUTF8());
                ++failures;
            }
            ++done;
            threads.notify();
        }

        threads.helpUntil ([&] { return done.load() == sources.size(); }, {});
    };

    {
        std::vector<std::jthread> others;
        for (int t = 1; t < threads.getNumThreads(); ++t)
            others.emplace_back (work, t);
        work (0);
    }

    return failures == 0 ? 0 : 1;
}
