#pragma once

#include <juce_core/juce_core.h>

namespace tarvox
{
/** What an output file is to be, beyond its samples: where it goes, its rate and bits per
    sample (8, 16, 24, or 32 for floating point), and the gain its samples are written with.
*/
struct OutputTarget
{
    juce::File file;
    double sampleRate = 0.0;
    int bitDepth = 16;
    double gain = 1.0;
};
} // namespace tarvox
