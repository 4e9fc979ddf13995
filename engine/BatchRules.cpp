/*
 * Prepares a batch and words its outcome: the chosen files are checked, then turned into source
 * and output pairs, and the counts and errors of the run become one text. The functions share no
 * state, and only the check looks at the disk.
 */
#include "BatchRules.h"

namespace BatchRules
{
bool isWavFile (const juce::File& file)
{
    return file.hasFileExtension ("wav");
}

// The first failing test decides the message; an empty string means no problem was found.
juce::String findProblem (const std::vector<juce::File>& sources, const juce::File& impulseResponse, const juce::File& outputDirectory)
{
    if (sources.empty())
        return "No WAV files added.";

    if (! impulseResponse.existsAsFile())
        return "No impulse response file selected.";

    if (! outputDirectory.isDirectory())
        return "No output directory selected.";

    return {};
}

std::vector<ConvolutionEngine::FilePair> makeFilePairs (const std::vector<juce::File>& sources,
                                                        const juce::File& outputDirectory,
                                                        const juce::String& prefix)
{
    std::vector<ConvolutionEngine::FilePair> pairs;
    pairs.reserve (sources.size());

    // With the prefix "wet_", a source named kick.wav is paired with wet_kick.wav in the output
    // directory.
    for (const auto& source : sources)
        pairs.push_back ({ source, outputDirectory.getChildFile (prefix + source.getFileName()) });

    return pairs;
}

juce::String describeResult (int numWritten, size_t numPairs, const juce::StringArray& errors)
{
    auto text = juce::String (numWritten) + " of " + juce::String (static_cast<juce::int64> (numPairs))
                + " files convolved successfully.";

    if (! errors.isEmpty())
        text << "\n\nErrors:\n"
             << errors.joinIntoString ("\n");

    return text;
}

} // namespace BatchRules
