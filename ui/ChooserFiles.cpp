#include "ChooserFiles.h"

#include <optional>

juce::String ChooserFiles::wavPattern()
{
#if JUCE_LINUX
    if (juce::FileChooser::isPlatformDialogAvailable())
        return "*.[wW][aA][vV]";
#endif

    return "*.wav";
}

juce::Array<juce::File> ChooserFiles::rejoinPicked (const juce::Array<juce::File>& results)
{
    if (std::all_of (results.begin(), results.end(), [] (const juce::File& f) { return f.exists(); }))
        return results;

    juce::StringArray paths;
    for (const auto& file : results)
        paths.add (file.getFullPathName());

    // The dialog's answer again; every path in it is absolute, so a path can only start
    // after a separator that is followed by "/".
    const auto answer = paths.joinIntoString (":");
    std::vector<int> starts { 0 };
    for (int i = 0; i + 1 < answer.length(); ++i)
        if ((answer[i] == ':' || answer[i] == '\n') && answer[i + 1] == '/')
            starts.push_back (i + 1);

    const auto numStarts = starts.size();
    const auto endOf = [&] (size_t start) { return start + 1 < numStarts ? starts[start + 1] - 1 : answer.length(); };

    // nextStart[s]: where the path after the one beginning at starts[s] begins, if the rest of
    // the answer splits into existing paths from there; numStarts marks the end.
    std::vector<std::optional<size_t>> nextStart (numStarts);
    for (auto s = numStarts; s-- > 0;)
        for (auto next = s + 1; next <= numStarts && ! nextStart[s].has_value(); ++next)
            if ((next == numStarts || nextStart[next].has_value())
                && juce::File (answer.substring (starts[s], endOf (next - 1))).exists())
                nextStart[s] = next;

    if (! nextStart[0].has_value())
        return results;

    juce::Array<juce::File> picked;
    for (size_t s = 0; s < numStarts; s = *nextStart[s])
        picked.add (juce::File (answer.substring (starts[s], endOf (*nextStart[s] - 1))));

    return picked;
}
