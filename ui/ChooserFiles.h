#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** What the file dialogs are asked for and what they give back. */
namespace ChooserFiles
{
/** Opens a file dialog with the framework's flags in the folder startIn (where it opens by
    itself when that is none, or gone) and returns at once; chosen hears its results (none when
    it was cancelled) unless the owner has gone by then.
*/
void launch (const juce::String& title,
             const juce::String& patterns,
             int chooserFlags,
             const juce::File& startIn,
             juce::Component& owner,
             std::function<void (const juce::Array<juce::File>&)> chosen);

/** The dialogs' pattern for WAV files, matching ".wav" in any letter case: the native dialogs
    of Linux compare patterns case-sensitively, the framework's own browser and other systems
    do not.
*/
juce::String wavPattern();

/** The files picked, whole again. The framework splits the Linux dialogs' answer on ":" and
    within quotes, so a name holding ":" or a double quote comes back in pieces or merged with
    its neighbours; the pieces are joined back into the paths that exist. Results that all
    exist are given back as they are.
*/
juce::Array<juce::File> rejoinPicked (const juce::Array<juce::File>& results);
} // namespace ChooserFiles
