/*
 * Decides which of three areas of the window a file drag is over, highlights that area's frame
 * while the drop would be of use there, and hands the dropped files to its target. Hovering and
 * dropping share findArea and the same file tests, so a lit frame means that the drop will deliver
 * something. On a drop, the impulse response and output folder areas take one item each, while the
 * source list takes every WAV file, including those inside dropped folders. Items that cannot be
 * used are reported by name through the note callback.
 */
#include "FileDropRouter.h"

#include "AccentColour.h"
#include "FewNames.h"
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

// Gives the first match in drop order as an array of one, or an empty array, so a single item fits
// the same receive call as a list of sources.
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
        // Folders are told apart before any test of the name, so a folder called "takes.wav" is
        // opened and not taken as a file.
        if (! file.isDirectory())
            files.add (file);
        else
            for (const auto& inside : tarvox::BatchRules::wavFilesIn (file))
                files.add (inside);
    }

    return files;
}

juce::Array<juce::File> firstWavFile (const juce::StringArray& paths)
{
    // The existsAsFile test keeps out a folder whose name ends like a WAV file's.
    return firstOf (paths, [] (const juce::File& f) { return f.existsAsFile() && tarvox::BatchRules::isWavFile (f); });
}

/** The names of the dropped files and folders, but those that pass. */
juce::StringArray namesOf (const juce::StringArray& paths, const std::function<bool (const juce::File&)>& passes = {})
{
    juce::StringArray names;

    // Without a predicate every name is listed; the paths are the dropped ones, so a folder
    // appears under its own name and not as its contents.
    for (const auto& file : toFiles (paths))
        if (! passes || ! passes (file))
            names.add (file.getFileName());

    return names;
}

juce::Array<juce::File> firstFolder (const juce::StringArray& paths)
{
    return firstOf (paths, [] (const juce::File& f) { return f.isDirectory(); });
}
} // namespace

FileDropRouter::FileDropRouter (juce::Component& ownerToUse, Target sourceList, Target impulseResponse, Target outputDirectory, std::function<void (const juce::String&)> noteToUse)
    : owner (ownerToUse)
    , sourceListTarget (std::move (sourceList))
    , impulseResponseTarget (std::move (impulseResponse))
    , outputDirectoryTarget (std::move (outputDirectory))
    , note (std::move (noteToUse))
{
}

FileDropRouter::Kind FileDropRouter::findArea (juce::Point<int> position) const
{
    // The bounds are relative to each group's parent, so position must be in that same space.
    // Whatever lies outside these two groups counts as the source list, which makes the rest of
    // the window a drop area for sources; Kind::none is not returned here.
    if (impulseResponseTarget.group.getBounds().contains (position))
        return Kind::impulseResponse;

    if (outputDirectoryTarget.group.getBounds().contains (position))
        return Kind::outputDirectory;

    return Kind::sourceList;
}

FileDropRouter::Kind FileDropRouter::findTarget (const juce::StringArray& files, juce::Point<int> position) const
{
    switch (findArea (position))
    {
        case Kind::impulseResponse:
            return firstWavFile (files).isEmpty() ? Kind::none : Kind::impulseResponse;
        case Kind::outputDirectory:
            return firstFolder (files).isEmpty() ? Kind::none : Kind::outputDirectory;
        case Kind::sourceList:
        case Kind::none:
            break;
    }

    // Folders are already expanded here, so one without WAV files does not light the source list.
    for (const auto& file : sourceFilesOf (files))
        if (tarvox::BatchRules::isWavFile (file))
            return Kind::sourceList;

    return Kind::none;
}

void FileDropRouter::showHighlight (Kind target)
{
    // Drag moves arrive in quick succession; the frames are recoloured only when the target
    // changes.
    if (target == highlighted)
        return;

    highlighted = target;

    const auto highlight = owner.findColour (AccentColour::colourId);
    const auto normal = owner.findColour (juce::GroupComponent::outlineColourId);
    const std::pair<juce::GroupComponent*, Kind> frames[] { { &sourceListTarget.group, Kind::sourceList },
                                                            { &impulseResponseTarget.group, Kind::impulseResponse },
                                                            { &outputDirectoryTarget.group, Kind::outputDirectory } };

    // Each frame is set on every change, so the one lit before returns to the normal colour, and
    // Kind::none, which matches no frame, clears them all.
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
    // A drop ends the drag, so the highlight goes before any target receives its files.
    showHighlight (Kind::none);

    // What the target does not take is named, so that nothing dropped vanishes without a word.
    const auto tell = [this] (const juce::String& what, const juce::StringArray& names) {
        // Silent when there is nothing to name or no callback was given.
        if (! names.isEmpty() && note)
            note (what + FewNames::join (names));
    };

    switch (findArea (position))
    {
        case Kind::impulseResponse:
            if (const auto ir = firstWavFile (files); ! ir.isEmpty())
                impulseResponseTarget.receive (ir);
            else
                tell (files.size() == 1 ? "Not a WAV file, not taken as the impulse response: " : "No WAV file, none taken as the impulse response: ", namesOf (files));
            break;
        case Kind::outputDirectory:
            if (const auto folder = firstFolder (files); ! folder.isEmpty())
                outputDirectoryTarget.receive (folder);
            else
                tell (files.size() == 1 ? "Not a folder, not taken as the output folder: " : "No folder, none taken as the output folder: ", namesOf (files));
            break;
        case Kind::sourceList:
        case Kind::none:
        {
            juce::Array<juce::File> sources;
            // A folder's files and loose files are tested alike, and a drop that leaves no WAV
            // file does not reach the target, so it is not called with an empty list.
            for (const auto& file : sourceFilesOf (files))
                if (tarvox::BatchRules::isWavFile (file))
                    sources.add (file);

            if (! sources.isEmpty())
                sourceListTarget.receive (sources);

            // A folder passes when it holds at least one WAV file. Dropping a.wav, notes.txt and
            // an empty folder "old" delivers a.wav and then tells "Not WAV files, left out:
            // notes.txt and old".
            const auto leftOut = namesOf (files, [] (const juce::File& f) { return f.isDirectory() ? ! tarvox::BatchRules::wavFilesIn (f).empty() : tarvox::BatchRules::isWavFile (f); });
            tell (leftOut.size() == 1 ? "Not a WAV file, left out: " : "Not WAV files, left out: ", leftOut);
            break;
        }
    }
}
