#include "engine/ConvolutionEngine.h"
#include "engine/PartitionedConvolver.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int rate = 48000;

juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

/** One stereo source against a stereo IR, both lengths in milliseconds. */
void convolveStereo (benchmark::State& state)
{
    const auto source = makeNoise (2, static_cast<int> (state.range (0) * rate / 1000), 1);
    const auto ir = makeNoise (2, static_cast<int> (state.range (1) * rate / 1000), 2);

    for (auto _ : state)
        benchmark::DoNotOptimize (ConvolutionEngine::convolve (source, ir));

    state.SetItemsProcessed (state.iterations() * source.getNumSamples());
    state.counters["fftOrder"] = PartitionedConvolver::chooseFftOrder (source.getNumSamples(), ir.getNumSamples());
}

/** The same with the IR's spectra already made, as for every source after a batch's first. */
void convolveStereoWithKeptSpectra (benchmark::State& state)
{
    const auto source = makeNoise (2, static_cast<int> (state.range (0) * rate / 1000), 1);
    const auto ir = makeNoise (2, static_cast<int> (state.range (1) * rate / 1000), 2);
    PartitionedConvolver convolver (ir);
    benchmark::DoNotOptimize (ConvolutionEngine::convolve (source, convolver));

    for (auto _ : state)
        benchmark::DoNotOptimize (ConvolutionEngine::convolve (source, convolver));

    state.SetItemsProcessed (state.iterations() * source.getNumSamples());
}

void sourceAndIrLengths (benchmark::internal::Benchmark* b)
{
    for (const auto sourceMs : { 1000, 10000, 60000 })
        for (const auto irMs : { 21, 500, 3000, 15000 })
            b->Args ({ sourceMs, irMs });
}
} // namespace

BENCHMARK (convolveStereo)->Apply (sourceAndIrLengths)->Unit (benchmark::kMillisecond);
BENCHMARK (convolveStereoWithKeptSpectra)->Apply (sourceAndIrLengths)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
