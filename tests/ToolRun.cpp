/*
 * Runs a program through env with both display variables removed, and picks the options out of a
 * usage text.
 */
#include "ToolRun.h"

ToolRun runWithoutDisplay (const juce::StringArray& command)
{
    juce::StringArray arguments { "env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY" };
    arguments.addArray (command);

    ToolRun run;
    juce::ChildProcess process;

    if (process.start (arguments, juce::ChildProcess::wantStdOut))
    {
        // Reading blocks until the output ends, so the exit code is asked for afterwards; a failed
        // start leaves it at -1.
        run.out = process.readAllProcessOutput();
        run.exitStatus = static_cast<int> (process.getExitCode());
    }

    return run;
}

juce::StringArray findOptionTerms (const juce::String& usageText)
{
    juce::StringArray terms;

    for (const auto& line : juce::StringArray::fromLines (usageText))
        if (line.startsWith ("  -"))
            terms.add (line.trimStart().upToFirstOccurrenceOf ("  ", false, false).trimEnd());

    return terms;
}

juce::StringArray findOptionNames (const juce::String& usageText)
{
    juce::StringArray names;

    // Splitting "-q, --quiet" gives both names; from "--ir FILE" the value is dropped, as it has
    // no leading dash.
    for (const auto& term : findOptionTerms (usageText))
        for (const auto& token : juce::StringArray::fromTokens (term, ", ", {}))
            if (token.startsWith ("-"))
                names.add (token);

    return names;
}
