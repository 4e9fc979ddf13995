#pragma once

#include <juce_core/juce_core.h>

/** What a program printed on stdout, and how it ended. */
struct ToolRun
{
    juce::String out;
    int exitStatus = -1;
};

/** Runs command (the program, then its arguments) to its end without a display, as a shell
    or a package build runs it.
*/
ToolRun runWithoutDisplay (const juce::StringArray& command);

/** The option names of a usage text: "-q", "--quiet", "--ir" ..., in the order shown. */
juce::StringArray findOptionNames (const juce::String& usageText);

/** The terms of a usage text's option lines as shown, such as "-q, --quiet" or "--ir FILE". */
juce::StringArray findOptionTerms (const juce::String& usageText);
