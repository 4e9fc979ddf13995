// Prints the memory the engine expects a batch to need at its peak, so that the benchmark can
// set it beside what the batch really used.
//
//     tarvox-memory-estimate BUDGET_MIB IR SOURCE...
#include "engine/PartitionedConvolver.h"
#include "engine/detail/MemoryBudget.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <limits>

int main (int argc, char* argv[])
{
    if (argc < 4)
        return 2;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto header = [&formats] (const char* path) { return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (path))); };

    const auto budget = juce::String (argv[1]).getLargeIntValue() << 20;
    const auto ir = header (argv[2]);
    if (ir == nullptr)
        return 1;
    const auto irChannels = static_cast<int> (ir->numChannels);
    const auto irLength = static_cast<int> (ir->lengthInSamples);

    // Every source is planned as the batch plans it; the physical limit refuses none here.
    // As many threads as a batch convolves on by default.
    MemoryBudget memory ({ budget, std::numeric_limits<juce::int64>::max() }, PartitionedConvolver::defaultNumThreads());
    juce::int64 peak = 0;
    for (int i = 3; i < argc; ++i)
    {
        const auto source = header (argv[i]);
        if (source == nullptr || source->lengthInSamples < 1) // the batch plans no empty source
            continue;
        const auto plan = memory.plan (static_cast<int> (source->numChannels), source->lengthInSamples, irChannels, irLength);
        peak = juce::jmax (peak, plan.peakBytes);
        if (plan.resultHeld)
            memory.hold (plan);
    }

    std::printf ("%.1f\n", static_cast<double> (peak) / (1 << 20));
    return 0;
}
