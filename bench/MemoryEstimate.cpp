// Prints the memory the engine expects a batch to need at its peak, so that the benchmark can
// set it beside what the batch really used.
//
//     tarvox-memory-estimate BUDGET_MIB IR SOURCE...
#include "engine/MemoryEstimate.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdio>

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

    juce::int64 held = 0, peak = 0;
    for (int i = 3; i < argc; ++i)
    {
        const auto source = header (argv[i]);
        if (source == nullptr)
            continue;
        const auto channels = static_cast<int> (source->numChannels);
        const auto bytes = resultBytes (channels, irChannels, source->lengthInSamples, irLength);
        const auto kept = held + bytes <= budget;
        peak = juce::jmax (peak, estimateConvolutionMemory (held, channels, source->lengthInSamples, irChannels, irLength, kept));
        held += kept ? bytes : 0;
    }

    std::printf ("%.1f\n", static_cast<double> (peak) / (1 << 20));
    return 0;
}
