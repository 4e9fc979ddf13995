#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>

/** A button an alert offers beside OK, with its key, and what pressing it does once the alert
    has closed.
*/
struct AlertAction
{
    juce::String name;
    juce::KeyPress key;
    std::function<void()> run;
};

/** Shows an alert with the framework's default button, centred on the given component, and
    returns at once; with an action, its button follows OK, which Return and Escape still
    press. A text too long for an ordinary alert (which cuts it) is shown whole in a
    scrollable, selectable read-only text under the same title. Message thread only.
*/
void showAlertBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text, juce::Component& centreOn, std::optional<AlertAction> action = std::nullopt);

/** True when an ordinary alert shows the whole text: at most 20 lines of at most 120
    characters, and no more than the 2048 characters the framework keeps.
*/
bool fitsAnOrdinaryAlert (const juce::String& text);
