#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

namespace tarvox
{
/** Bytes named by a user (an argument, a field of a list) as text. The framework holds names as
    UTF-8, so a name that is not valid UTF-8 cannot reach its file; such bytes come back with each
    byte that breaks the encoding written as \xNN, as ls -b shows it, and valid set to false.
*/
juce::String argumentText (const char* bytes, std::size_t size, bool& valid);

/** The same for a text ending in a zero byte. */
juce::String argumentText (const char* bytes, bool& valid);
} // namespace tarvox
