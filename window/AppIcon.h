#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The 32 × 32 ARGB window icon drawn from the embedded SVG, or a null image if the SVG
    cannot be parsed. The parsed drawable is made once and shared by every window.
    Message thread only.
*/
juce::Image createAppIcon();
