#include "FileDropRouter.h"

#include "AccentColour.h"
#include "tarvox/BatchRules.h"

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

/** The dropped files, each folder among them replaced by the .wav files inside it, in name order. */
juce::Array<juce::File> sourceFilesOf (const juce::StringArray& paths)
{
    juce::Array<juce::File> files;

    for (const auto& file : toFiles (paths))
    {
        if (! file.isDirectory())
            files.add (file);
        else
            for (const auto& inside : tarvox::BatchRules::wavFilesIn (file))
                files.add (inside);
    }

    return files;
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

FileDropRouter::FileDropRouter (juce::Component& ownerToUse, Target sourceList, Target impulseResponse, Target outputDirectory)
    : owner (ownerToUse)
    , sourceListTarget (std::move (sourceList))
    , impulseResponseTarget (std::move (impulseResponse))
    , outputDirectoryTarget (std::move (outputDirectory))
{
}

FileDropRouter::Kind FileDropRouter::findTarget (const juce::StringArray& files, juce::Point<int> position) const
{
    if (impulseResponseTarget.group.getBounds().contains (position))
        return firstFile (files).isEmpty() ? Kind::none : Kind::impulseResponse;

    if (outputDirectoryTarget.group.getBounds().contains (position))
        return firstFolder (files).isEmpty() ? Kind::none : Kind::outputDirectory;

    for (const auto& file : sourceFilesOf (files))
        if (tarvox::BatchRules::isWavFile (file))
            return Kind::sourceList;

    return Kind::none;
}

void FileDropRouter::showHighlight (Kind target)
{
    if (target == highlighted)
        return;

    highlighted = target;

    const auto highlight = owner.findColour (AccentColour::colourId);
    const auto normal = owner.findColour (juce::GroupComponent::outlineColourId);
    const std::pair<juce::GroupComponent*, Kind> frames[] { { &sourceListTarget.group, Kind::sourceList },
                                                            { &impulseResponseTarget.group, Kind::impulseResponse },
                                                            { &outputDirectoryTarget.group, Kind::outputDirectory } };

    for (auto [group, frameTarget] : frames)
        group->setColour (juce::GroupComponent::outlineColourId, frameTarget == target ? highlight : normal);
}

void FileDropRouter::dragMoved (const juce::StringArray& files, juce::Point<int> position)
{
    showHighlight (findTarget (files, position));
}

void FileDropRouter::dragEnded()
{
    showHighlight (Kind::none);
}

void FileDropRouter::dropped (const juce::StringArray& files, juce::Point<int> position)
{
    const auto target = findTarget (files, position);
    showHighlight (Kind::none);

    switch (target)
    {
        case Kind::sourceList:
            sourceListTarget.receive (sourceFilesOf (files));
            break;
        case Kind::impulseResponse:
            impulseResponseTarget.receive (firstFile (files));
            break;
        case Kind::outputDirectory:
            outputDirectoryTarget.receive (firstFolder (files));
            break;
        case Kind::none:
            break;
    }
}
