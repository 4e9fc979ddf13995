#pragma once

#include <juce_core/juce_core.h>

/** Names of files in a line of text: a few of them, then how many more there are. */
namespace FewNames
{
/** "a", "a and b", "a, b and c", or the first three and "and 16 more". */
juce::String join (const juce::StringArray& names);
} // namespace FewNames
