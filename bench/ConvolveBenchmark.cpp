#include "Signals.h"

#include "convolve/BlockPlan.h"
#include "convolve/FftConvolution.h"
#include "convolve/OverlapAddConvolver.h"

#include <benchmark/benchmark.h>

using namespace tarvox;

namespace
{
constexpr int rate = 48000;

OverlapAddConvolver::Options onThreads (juce::int64 numThreads)
{
    return { static_cast<int> (numThreads) };
}

/** One stereo source against a stereo IR, both lengths in milliseconds, from nothing: the
    transforms and the IR's spectra are made anew each time, as for a batch's first source.
*/
void convolveStereo (benchmark::State& state)
{
    const auto source = makeNoise (2, static_cast<int> (state.range (0) * rate / 1000), 1);
    const auto ir = makeNoise (2, static_cast<int> (state.range (1) * rate / 1000), 2);

    for (auto _ : state)
        benchmark::DoNotOptimize (FftConvolution::convolve (source, ir));

    state.SetItemsProcessed (state.iterations() * source.getNumSamples());
    state.counters["fftOrder"] = BlockPlan::chooseFftOrder (source.getNumSamples(), ir.getNumSamples());
}

/** The same with the IR's spectra already made, as for every source after a batch's first,
    on the given number of threads.
*/
void convolveStereoWithKeptSpectra (benchmark::State& state)
{
    const auto source = makeNoise (2, static_cast<int> (state.range (0) * rate / 1000), 1);
    const auto ir = makeNoise (2, static_cast<int> (state.range (1) * rate / 1000), 2);
    OverlapAddConvolver convolver (ir, onThreads (state.range (2)));
    benchmark::DoNotOptimize (FftConvolution::convolve (source, convolver));

    for (auto _ : state)
        benchmark::DoNotOptimize (FftConvolution::convolve (source, convolver));

    state.SetItemsProcessed (state.iterations() * source.getNumSamples());
}

/** The long workload: ten minutes of stereo at 48 kHz with a five-second stereo IR, in the
    source's own memory as the batch convolves it.
*/
void convolveLongFile (benchmark::State& state)
{
    const auto source = makeNoise (2, 600 * rate, 3);
    const auto ir = makeNoise (2, 5 * rate, 4);
    OverlapAddConvolver convolver (ir, onThreads (state.range (0)));
    juce::AudioBuffer<float> storage (2, source.getNumSamples() + ir.getNumSamples() - 1);
    const auto load = [&] {
        for (int c = 0; c < 2; ++c)
            storage.copyFrom (c, 0, source, c, 0, source.getNumSamples());
    };

    // Once untimed, so that the plans and the IR's spectra are made before the clock runs.
    load();
    benchmark::DoNotOptimize (convolver.processInPlace (storage, 2, source.getNumSamples()));

    for (auto _ : state)
    {
        state.PauseTiming();
        load();
        state.ResumeTiming();

        benchmark::DoNotOptimize (convolver.processInPlace (storage, 2, source.getNumSamples()));
    }

    state.SetItemsProcessed (state.iterations() * source.getNumSamples());
    state.counters["fftOrder"] = BlockPlan::chooseFftOrder (source.getNumSamples(), ir.getNumSamples());
}

void sourceAndIrLengths (benchmark::internal::Benchmark* b)
{
    for (const auto sourceMs : { 1000, 10000, 60000 })
        for (const auto irMs : { 21, 500, 3000, 15000 })
            b->Args ({ sourceMs, irMs });
}

void sourceIrLengthsAndThreads (benchmark::internal::Benchmark* b)
{
    for (const auto sourceMs : { 1000, 10000, 60000 })
        for (const auto irMs : { 21, 500, 3000, 15000 })
            for (const auto threads : { 1, OverlapAddConvolver::defaultNumThreads() })
                b->Args ({ sourceMs, irMs, threads });
}

void threadCounts (benchmark::internal::Benchmark* b)
{
    for (const auto threads : { 1, 2, 4, 8 })
        if (threads < OverlapAddConvolver::defaultNumThreads())
            b->Arg (threads);

    b->Arg (OverlapAddConvolver::defaultNumThreads());
}
} // namespace

BENCHMARK (convolveStereo)->Apply (sourceAndIrLengths)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (convolveStereoWithKeptSpectra)->Apply (sourceIrLengthsAndThreads)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (convolveLongFile)->Apply (threadCounts)->Unit (benchmark::kMillisecond)->UseRealTime()->MinTime (3.0);

BENCHMARK_MAIN();
