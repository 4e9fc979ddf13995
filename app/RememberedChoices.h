#pragma once

#include "MainComponent.h"

#include <juce_core/juce_core.h>

/** The window's choices kept between starts, in $XDG_CONFIG_HOME/tarvox/settings.xml
    (~/.config/tarvox/settings.xml when that is not set).
*/
namespace RememberedChoices
{
/** The file they are kept in. */
juce::File getFile();

/** The choices of the last start; the window's defaults for those never kept, and for a Wet
    that is not a number from 0 to 100.
*/
MainComponent::Choices load (const MainComponent::Choices& defaults);

/** Keeps the choices for the next start; false when the file could not be written. */
bool save (const MainComponent::Choices& choices);

/** Forgets every choice kept; false when the file is there still. */
bool forget();
} // namespace RememberedChoices
