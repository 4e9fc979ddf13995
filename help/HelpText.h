#pragma once

#include <juce_core/juce_core.h>

/** The help window's text: lines joined by line feeds, headings marked by a leading "# ". */
juce::String getHelpText();

/** The help text as the window shows it: each heading without its mark. */
juce::String getShownHelpText();
