#pragma once

#include <juce_core/juce_core.h>

/** "tarvox-cli sweep [--rate HZ] [--seconds S] [--from HZ] [--to HZ] OUT.wav": writes the
    sweep and its inverse filter, and gives the exit status (2 for a usage mistake, 1 when a
    file could not be written).
*/
int runSweepCommand (const juce::StringArray& arguments, const juce::File& workingDirectory);
