#pragma once

#include <juce_core/juce_core.h>

/** The help window's text: 71 lines joined by line feeds, headings marked by a leading "# ". */
juce::String getHelpText();
