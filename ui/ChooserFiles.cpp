#include "ChooserFiles.h"

#include <optional>

void ChooserFiles::launch (const juce::String& title,
                           const juce::String& patterns,
                           int chooserFlags,
                           const juce::File& startIn,
                           juce::Component& owner,
                           std::function<void (const juce::Array<juce::File>&)> chosen)
{
    auto chooser = std::make_shared<juce::FileChooser> (title, startIn.isDirectory() ? startIn : juce::File(), patterns, true, false, nullptr);

    // The callback keeps the chooser alive until it has run.
    chooser->launchAsync (chooserFlags,
                          [safeOwner = juce::Component::SafePointer<juce::Component> (&owner), chooser, chosen = std::move (chosen)] (const juce::FileChooser& finished) {
                              if (safeOwner != nullptr)
                                  chosen (finished.getResults());
                          });
}

juce::String ChooserFiles::wavPattern()
{
#if JUCE_LINUX
    if (juce::FileChooser::isPlatformDialogAvailable())
        return "*.[wW][aA][vV]";
#endif

    return "*.wav";
}

namespace
{
/** The existing paths that text is made of, joined by ":" or a line feed: every path is
    absolute, so a path can only start after a separator followed by "/". Nothing when the
    text cannot be split so.
*/
std::optional<juce::StringArray> splitIntoExistingPaths (const juce::String& text)
{
    std::vector<int> starts { 0 };
    for (int i = 0; i + 1 < text.length(); ++i)
        if ((text[i] == ':' || text[i] == '\n') && text[i + 1] == '/')
            starts.push_back (i + 1);

    const auto numStarts = starts.size();
    const auto pathFrom = [&] (size_t first, size_t end) {
        return text.substring (starts[first], end < numStarts ? starts[end] - 1 : text.length());
    };

    // nextStart[s]: where the path after the one starting at starts[s] starts, when the rest
    // of the text splits into existing paths from there; numStarts marks the end.
    std::vector<std::optional<size_t>> nextStart (numStarts);
    for (auto s = numStarts; s-- > 0;)
        for (auto next = s + 1; next <= numStarts && ! nextStart[s].has_value(); ++next)
            if ((next == numStarts || nextStart[next].has_value()) && juce::File (pathFrom (s, next)).exists())
                nextStart[s] = next;

    if (! nextStart[0].has_value())
        return std::nullopt;

    juce::StringArray paths;
    for (size_t s = 0; s < numStarts; s = *nextStart[s])
        paths.add (pathFrom (s, *nextStart[s]));
    return paths;
}

/** The texts a piece of the answer can have been: the framework made a piece that did not
    start with "/" (the rest of a name after a ":") relative to the working folder, and an
    empty one the working folder itself.
*/
juce::StringArray possibleTexts (const juce::File& piece)
{
    const auto path = piece.getFullPathName();
    const auto cwd = juce::File::getCurrentWorkingDirectory().getFullPathName();
    juce::StringArray texts { path };

    if (path == cwd)
        texts.add ({}); // between two colons
    else if (path.startsWith (cwd + "/"))
        texts.add (path.substring (cwd.length() + 1));

    return texts;
}
} // namespace

juce::Array<juce::File> ChooserFiles::rejoinPicked (const juce::Array<juce::File>& results)
{
    if (std::all_of (results.begin(), results.end(), [] (const juce::File& f) { return f.exists(); }))
        return results;

    // A name holds few colons; longer runs of pieces are not tried.
    constexpr int maximumPiecesPerRun = 8;
    const auto numResults = results.size();

    // rest[i]: the paths that results i... make, when they make existing paths at all.
    std::vector<std::optional<juce::StringArray>> rest (static_cast<size_t> (numResults) + 1);
    rest[static_cast<size_t> (numResults)] = juce::StringArray();

    for (int first = numResults; --first >= 0;)
    {
        // Each run of pieces starts with an absolute path: the dialog answers with those only.
        std::vector<juce::String> texts { results[first].getFullPathName() };

        for (int end = first + 1; end <= juce::jmin (numResults, first + maximumPiecesPerRun) && ! rest[static_cast<size_t> (first)].has_value(); ++end)
        {
            if (end > first + 1)
            {
                std::vector<juce::String> longer;
                for (const auto& text : texts)
                    for (const auto& piece : possibleTexts (results[end - 1]))
                        longer.push_back (text + ":" + piece);
                texts = std::move (longer);
            }

            if (! rest[static_cast<size_t> (end)].has_value())
                continue;

            for (const auto& text : texts)
            {
                if (auto paths = splitIntoExistingPaths (text))
                {
                    paths->addArray (*rest[static_cast<size_t> (end)]);
                    rest[static_cast<size_t> (first)] = std::move (paths);
                    break;
                }
            }
        }
    }

    if (! rest[0].has_value())
        return results;

    juce::Array<juce::File> picked;
    for (const auto& path : *rest[0])
        picked.add (juce::File (path));
    return picked;
}
