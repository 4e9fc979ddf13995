#pragma once

#include <juce_core/juce_core.h>

/** A command-line argument as text. The framework holds names as UTF-8, so a name that is not
    valid UTF-8 cannot reach its file; such an argument comes back with each byte that breaks
    the encoding written as \xNN, as ls -b shows it, and valid set to false.
*/
juce::String argumentText (const char* bytes, bool& valid);
