/*
 * Shortens a list of names for a message: three are written out and the rest counted, so 19 names
 * end in "and 16 more".
 */
#include "FewNames.h"

namespace FewNames
{
juce::String join (const juce::StringArray& names)
{
    constexpr int shown = 3;

    if (names.size() <= 1)
        return names.joinIntoString ({});

    if (names.size() <= shown)
        return names.joinIntoString (", ", 0, names.size() - 1) + " and " + names[names.size() - 1];

    return names.joinIntoString (", ", 0, shown) + " and " + juce::String (names.size() - shown) + " more";
}
} // namespace FewNames
