#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

/** The main window's controls, each named by its kind and its text, and where they lie.
    MainComponentTest pins them; every other test finds and clicks controls through these.
*/
namespace MainComponentLayout
{
inline const juce::String list { "list" };
inline const juce::String sourceGroup { "group:Convolve these files: " };
inline const juce::String addButton { "button:Add" };
inline const juce::String removeButton { "button:Remove" };
inline const juce::String irLabel { "label:(no file selected)" };
inline const juce::String irGroup { "group:With this file:" };
inline const juce::String selectButton { "button:Select" };
inline const juce::String outputLabel { "label:(no directory selected)" };
inline const juce::String outputGroup { "group:Output Path:" };
inline const juce::String prefixEditor { "editor:conv_" };
inline const juce::String prefixGroup { "group:Output Prefix:" };
inline const juce::String levelToggle { "toggle:Maintain relative level between files." };
inline const juce::String resampleToggle { "toggle:Resample the impulse response to each file's sample rate." };
inline const juce::String wetLabel { "label:Wet" };
inline const juce::String wetSlider { "slider:Wet" };
inline const juce::String helpButton { "button:Help" };
inline const juce::String convolveButton { "button:Convolve" };
inline const juce::String noteLabel { "label:" }; ///< with no note to show

inline constexpr int initialWidth = 900;
inline constexpr int initialHeight = 495;

struct ChildBounds
{
    juce::String description;
    juce::Rectangle<int> atInitialSize, at1200x800;
};

/** Back to front, as the controls are stacked. */
inline const std::vector<ChildBounds> children {
    { list, { 13, 71, 318, 375 }, { 13, 71, 418, 680 } },
    { sourceGroup, { 12, 52, 320, 395 }, { 12, 52, 420, 700 } },
    { addButton, { 13, 447, 159, 36 }, { 13, 752, 209, 36 } },
    { removeButton, { 178, 447, 153, 36 }, { 228, 752, 203, 36 } },
    { irLabel, { 352, 74, 448, 18 }, { 452, 74, 648, 18 } },
    { irGroup, { 344, 52, 464, 48 }, { 444, 52, 664, 48 } },
    { selectButton, { 808, 61, 80, 36 }, { 1108, 61, 80, 36 } },
    { outputLabel, { 352, 142, 448, 18 }, { 452, 142, 648, 18 } },
    { outputGroup, { 344, 120, 464, 48 }, { 444, 120, 664, 48 } },
    { selectButton, { 808, 129, 80, 36 }, { 1108, 129, 80, 36 } },
    { prefixEditor, { 352, 206, 364, 22 }, { 452, 206, 364, 22 } },
    { prefixGroup, { 344, 188, 380, 48 }, { 444, 188, 380, 48 } },
    { levelToggle, { 344, 256, 544, 24 }, { 444, 256, 744, 24 } },
    { resampleToggle, { 344, 300, 544, 24 }, { 444, 300, 744, 24 } },
    { wetLabel, { 344, 332, 48, 24 }, { 444, 332, 48, 24 } },
    { wetSlider, { 392, 332, 332, 24 }, { 492, 332, 332, 24 } },
    { helpButton, { 344, 393, 544, 36 }, { 444, 698, 744, 36 } },
    { convolveButton, { 344, 435, 544, 48 }, { 444, 740, 744, 48 } },
    { noteLabel, { 300, 12, 588, 40 }, { 300, 12, 888, 40 } },
};

/** The bounds at the initial size of the nth control (from the back) described so. */
inline juce::Rectangle<int> boundsOf (const juce::String& description, int nth = 0)
{
    for (const auto& child : children)
        if (child.description == description && nth-- == 0)
            return child.atInitialSize;

    return {};
}

/** Where a user clicks a control: the centre of its bounds at the initial size. */
inline juce::Point<int> centreOf (const juce::String& description, int nth = 0)
{
    return boundsOf (description, nth).getCentre();
}
} // namespace MainComponentLayout
