#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/** Where files dragged from a file manager onto the main window go. A file dropped on the IR
    group becomes the impulse response, a folder dropped on the output group the output folder,
    and .wav files dropped anywhere else join the source list, those inside a dropped folder in
    the order of their names. While a drag is over a target that would take it, that target's
    frame shows in the accent colour. Message thread only.
*/
class FileDropRouter final
{
public:
    using Receiver = std::function<void (const juce::Array<juce::File>&)>;

    struct Target
    {
        juce::GroupComponent& group;
        Receiver receive;
    };

    /** The three targets, groups of owner, whose colours the frames take. */
    FileDropRouter (juce::Component& owner, Target sourceList, Target impulseResponse, Target outputDirectory);

    /** Highlights the frame of the target that would take these files here, and only that one. */
    void dragMoved (const juce::StringArray& files, juce::Point<int> position);
    void dragEnded();

    /** Hands the files to the target at the position, if it takes them. */
    void dropped (const juce::StringArray& files, juce::Point<int> position);

private:
    enum class Kind
    {
        none,
        sourceList,
        impulseResponse,
        outputDirectory
    };

    Kind findTarget (const juce::StringArray& files, juce::Point<int> position) const;
    void showHighlight (Kind target);

    juce::Component& owner;
    Target sourceListTarget, impulseResponseTarget, outputDirectoryTarget;
    Kind highlighted = Kind::none;
};
