#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

//==============================================================================
/** Where files dragged from a file manager onto the main window go. A .wav file dropped on the
    IR group becomes the impulse response, a folder dropped on the output group the output
    folder, and .wav files dropped anywhere else join the source list, those inside a dropped
    folder in the order of their names. What a target does not take is named in a note. While
    a drag is over a target that would take it, that target's frame shows in the accent colour.
    Message thread only.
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

    /** The three targets, groups of owner, whose colours the frames take; note hears one line
        naming the dropped files a target did not take ("Not a WAV file, left out: notes.txt").
    */
    FileDropRouter (juce::Component& owner, Target sourceList, Target impulseResponse, Target outputDirectory, std::function<void (const juce::String&)> note);

    /** Highlights the frame of the target that would take these files here, and only that one. */
    void dragMoved (const juce::StringArray& files, juce::Point<int> position);
    void dragEnded();

    /** Hands the files to the target at the position, those it takes, and names the others. */
    void dropped (const juce::StringArray& files, juce::Point<int> position);

private:
    enum class Kind
    {
        none,
        sourceList,
        impulseResponse,
        outputDirectory
    };

    /** The target whose area holds the position; the list's is all but the other two. */
    Kind findArea (juce::Point<int> position) const;
    Kind findTarget (const juce::StringArray& files, juce::Point<int> position) const;
    void showHighlight (Kind target);

    juce::Component& owner;
    Target sourceListTarget, impulseResponseTarget, outputDirectoryTarget;
    std::function<void (const juce::String&)> note;
    Kind highlighted = Kind::none;
};
