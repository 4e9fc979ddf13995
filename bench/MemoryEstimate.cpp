// Prints the memory the engine expects a batch to need at its peak, so that the benchmark can
// set it beside what the batch really used.
//
//     tarvox-memory-estimate BUDGET_MIB THREADS IR SOURCE...
//
// THREADS as tarvox-cli's --jobs takes it, 0 for one per core.
#include "batch/MemoryBudget.h"
#include "convolve/OverlapAddConvolver.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>
#include <deque>
#include <limits>

using namespace tarvox;

int main (int argc, char* argv[])
{
    if (argc < 5)
        return 2;

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    const auto header = [&formats] (const char* path) { return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (juce::File::getCurrentWorkingDirectory().getChildFile (path))); };

    const auto budget = juce::String (argv[1]).getLargeIntValue() << 20;
    const auto ir = header (argv[3]);
    if (ir == nullptr)
        return 1;
    const auto irChannels = static_cast<int> (ir->numChannels);
    const auto irLength = static_cast<int> (ir->lengthInSamples);

    // Every source is planned as the batch plans it, with as many in flight at once as the
    // batch has lanes, each started as the oldest one finishes; the physical limit refuses none.
    const auto asked = juce::String (argv[2]).getIntValue();
    const auto lanes = asked > 0 ? asked : OverlapAddConvolver::defaultNumThreads();
    MemoryBudget memory ({ budget, std::numeric_limits<juce::int64>::max() }, lanes);
    std::deque<SourcePlan> inFlight;
    juce::int64 peak = 0;
    for (int i = 4; i < argc; ++i)
    {
        const auto source = header (argv[i]);
        if (source == nullptr || source->lengthInSamples < 1) // the batch plans no empty source
            continue;
        if (static_cast<int> (inFlight.size()) == lanes)
        {
            memory.finish (inFlight.front());
            inFlight.pop_front();
        }
        const auto plan = memory.plan (static_cast<int> (source->numChannels), source->lengthInSamples, irChannels, irLength);
        peak = juce::jmax (peak, plan.peakBytes);
        memory.start (plan);
        inFlight.push_back (plan);
    }

    std::printf ("%.1f\n", static_cast<double> (peak) / (1 << 20));
    return 0;
}
