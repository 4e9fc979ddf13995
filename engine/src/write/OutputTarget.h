#pragma once

#include "base/SourceMetadata.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tarvox
{
/** What an output file is to be, beyond its samples: where it goes, its rate and bits per
    sample (8, 16, 24, or 32 for floating point), the gain its samples are written with, and
    the metadata of its source it carries, where its format holds it.
*/
struct OutputTarget
{
    juce::File file;
    double sampleRate = 0.0;
    int bitDepth = 16;
    double gain = 1.0;
    std::shared_ptr<const SourceMetadata> metadata; ///< none for none
    juce::int64 firstSourceFrame = 0; ///< the source's frame that is the output's first, which the metadata's positions follow
};
} // namespace tarvox
