#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

namespace tarvox
{
/** The standard library's path for a file, in the platform's own encoding of its name. */
std::filesystem::path toFilesystemPath (const juce::File& file);
} // namespace tarvox
