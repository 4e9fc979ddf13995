// The part of MainComponent that takes files dropped from a file manager.
#include "MainComponent.h"
#include "engine/BatchRules.h"

namespace
{
juce::Array<juce::File> toFiles (const juce::StringArray& paths)
{
    juce::Array<juce::File> files;

    for (const auto& path : paths)
        files.add (juce::File (path));

    return files;
}

template <typename Predicate>
juce::Array<juce::File> firstOf (const juce::StringArray& paths, Predicate accepts)
{
    for (const auto& file : toFiles (paths))
        if (accepts (file))
            return { file };

    return {};
}

juce::Array<juce::File> firstFile (const juce::StringArray& paths)
{
    return firstOf (paths, [] (const juce::File& f) { return f.existsAsFile(); });
}

juce::Array<juce::File> firstFolder (const juce::StringArray& paths)
{
    return firstOf (paths, [] (const juce::File& f) { return f.isDirectory(); });
}
} // namespace

MainComponent::DropTarget MainComponent::findDropTarget (const juce::StringArray& files, juce::Point<int> position) const
{
    if (irGroup.getBounds().contains (position))
        return firstFile (files).isEmpty() ? DropTarget::none : DropTarget::impulseResponse;

    if (outputGroup.getBounds().contains (position))
        return firstFolder (files).isEmpty() ? DropTarget::none : DropTarget::outputDirectory;

    for (const auto& file : toFiles (files))
        if (BatchRules::isWavFile (file))
            return DropTarget::sourceList;

    return DropTarget::none;
}

void MainComponent::showDropHighlight (DropTarget target)
{
    if (target == dropHighlight)
        return;

    dropHighlight = target;

    const auto highlight = findColour (juce::TextButton::buttonOnColourId); // the scheme's accent
    const auto normal = findColour (juce::GroupComponent::outlineColourId);
    const std::pair<juce::GroupComponent*, DropTarget> frames[] { { &sourceFilesGroup, DropTarget::sourceList },
                                                                  { &irGroup, DropTarget::impulseResponse },
                                                                  { &outputGroup, DropTarget::outputDirectory } };

    for (auto [group, frameTarget] : frames)
        group->setColour (juce::GroupComponent::outlineColourId, frameTarget == target ? highlight : normal);
}

bool MainComponent::isInterestedInFileDrag (const juce::StringArray&)
{
    // Which files are wanted depends on where they are dropped; see findDropTarget.
    return true;
}

void MainComponent::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    showDropHighlight (findDropTarget (files, { x, y }));
}

void MainComponent::fileDragMove (const juce::StringArray& files, int x, int y)
{
    showDropHighlight (findDropTarget (files, { x, y }));
}

void MainComponent::fileDragExit (const juce::StringArray&)
{
    showDropHighlight (DropTarget::none);
}

void MainComponent::filesDropped (const juce::StringArray& files, int x, int y)
{
    const auto target = findDropTarget (files, { x, y });
    showDropHighlight (DropTarget::none);

    switch (target)
    {
        case DropTarget::sourceList:
            addSourceFiles (toFiles (files));
            break;
        case DropTarget::impulseResponse:
            impulseResponseChosen (firstFile (files));
            break;
        case DropTarget::outputDirectory:
            outputDirectoryChosen (firstFolder (files));
            break;
        case DropTarget::none:
            break;
    }
}
