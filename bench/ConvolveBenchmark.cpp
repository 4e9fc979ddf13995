#include "engine/ConvolutionEngine.h"

#include <benchmark/benchmark.h>

namespace
{
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

/** A stereo source of the given seconds at 44.1 kHz against a stereo IR of 3 s. */
void convolveStereo (benchmark::State& state)
{
    constexpr int rate = 44100;
    const auto source = makeNoise (2, static_cast<int> (state.range (0)) * rate, 1);
    const auto ir = makeNoise (2, 3 * rate, 2);

    for (auto _ : state)
        benchmark::DoNotOptimize (ConvolutionEngine::convolve (source, ir));

    state.SetItemsProcessed (state.iterations() * source.getNumSamples());
}
} // namespace

BENCHMARK (convolveStereo)->Arg (10)->Arg (60)->Unit (benchmark::kMillisecond);

BENCHMARK_MAIN();
