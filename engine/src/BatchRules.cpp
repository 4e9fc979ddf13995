/*
 * Decides which files a batch takes, what its results are called and what would stop it. The
 * checks answer with text for the user, and an empty string means that no problem was found. One
 * naming rule turns a source and a prefix into an output name, and both the source-to-output pairs
 * and the search for clashing outputs go through it, so the names checked are the names paired. No
 * state is kept between calls, but the writability checks do touch the disk.
 */
#include "tarvox/BatchRules.h"

#include "files/ScratchFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace tarvox
{
namespace BatchRules
{
    bool isWavFile (const juce::File& file)
    {
        return file.hasFileExtension ("wav");
    }

    bool isReadableAudioFile (const juce::File& file)
    {
        // AIFF-C is read as AIFF is, though the framework's AIFF format does not name it; W64
        // and CAF are read as WAV, which the framework does not write or read.
        if (file.hasFileExtension ("aifc;w64;caf"))
            return true;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();

        // The comparison ignores case, so "TAKE.AIFF" matches a format that lists ".aiff".
        for (auto* format : formats)
            if (format->getFileExtensions().contains (file.getFileExtension(), true))
                return true;

        return false;
    }

    std::vector<juce::File> wavFilesIn (const juce::File& folder)
    {
        std::vector<juce::File> files;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
            if (isWavFile (file))
                files.push_back (file);

        // A folder listing comes in no promised order, so the sort makes the batch order
        // repeatable. Natural comparison reads digits as numbers: "take2.wav" comes before
        // "take10.wav".
        std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b) {
            return a.getFileName().compareNatural (b.getFileName()) < 0;
        });
        return files;
    }

    juce::String outputNameFor (const juce::File& source, const juce::String& prefix, const juce::String& outputExtension)
    {
        // A source that already has the output extension keeps its own spelling of it, since the
        // match ignores case: "A.WAV" with prefix "wet-" and ".wav" gives "wet-A.WAV". Otherwise
        // the extension is replaced, so "a.aif" gives "wet-a.wav"; outputExtension must bring its
        // own dot.
        if (source.hasFileExtension (outputExtension))
            return prefix + source.getFileName();

        return prefix + source.getFileNameWithoutExtension() + outputExtension;
    }

    // Tests in a fixed order and reports just the first failure, so the user sees one thing to put
    // right at a time.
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

    juce::String findOutputProblem (const std::vector<juce::File>& sources, const juce::File& outputDirectory, const juce::String& prefix, const juce::String& outputExtension)
    {
        // getChildFile would take a slash as a path, sending the output to another folder. The
        // message therefore joins the path as text, to show the name as it was asked for.
        if (prefix.containsChar ('/') && ! sources.empty())
            return "Output name is not a plain file name (the prefix holds \"/\"): "
                   + outputDirectory.getFullPathName() + "/" + outputNameFor (sources.front(), prefix, outputExtension);

        // Maps each output path to the first source that claims it. With ".wav" output, "a.aif"
        // and "a.wav" both become "a.wav"; the second emplace fails and hands back the earlier
        // entry, so the message can name both sources.
        std::map<juce::String, juce::File> writers;

        for (const auto& pair : makeFilePairs (sources, outputDirectory, prefix, outputExtension))
            if (const auto [earlier, isNew] = writers.emplace (pair.outputFile.getFullPathName(), pair.sourceFile); ! isNew)
                return "Two sources would write the same output file " + pair.outputFile.getFullPathName() + ": "
                       + earlier->second.getFullPathName() + " and " + pair.sourceFile.getFullPathName();

        // Only a file actually created tells: permissions, a read-only mount, an immutable folder.
        if (ScratchFile::create (outputDirectory, ScratchFile::Purpose::output) == nullptr)
            return "Output folder is not writable: " + outputDirectory.getFullPathName();

        return {};
    }

    juce::String findWhyUnwritable (const juce::File& folder)
    {
        // Remains 0 if the failure comes with no system error; strerror would then describe
        // success, so a plain sentence is returned instead.
        int error = 0;

        if (ScratchFile::create (folder, ScratchFile::Purpose::output, true, &error) != nullptr)
            return {};

        return error != 0 ? juce::String (std::strerror (error)) : juce::String ("no file can be made there");
    }

    // Gives one pair per source, in the order of sources. It does not look for duplicates;
    // findOutputProblem does that on the same pairs.
    std::vector<FilePair> makeFilePairs (const std::vector<juce::File>& sources,
                                         const juce::File& outputDirectory,
                                         const juce::String& prefix,
                                         const juce::String& outputExtension)
    {
        std::vector<FilePair> pairs;
        pairs.reserve (sources.size());

        for (const auto& source : sources)
            pairs.push_back ({ source, outputDirectory.getChildFile (outputNameFor (source, prefix, outputExtension)) });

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

    juce::String checkNameTemplate (const juce::String& nameTemplate)
    {
        // Each pass checks one field and cuts the text just after its '}', so the loop ends once
        // no brace is left. A template without braces passes.
        for (auto rest = nameTemplate; rest.containsAnyOf ("{}");)
        {
            const auto open = rest.indexOfChar ('{'), close = rest.indexOfChar ('}');

            // In "{a{b}" the first '}' closes at 4 and the text between holds another '{', so the
            // first one was never closed. A lone "{" has close at -1 and ends here too.
            if (open >= 0 && (close < 0 || rest.substring (open + 1, close).containsChar ('{')))
                return "option '--name' has a '{' without its '}': '" + nameTemplate + "'";

            // Catches a '}' that comes first, as in "a}{ext}", where close is 1 and open is 2.
            if (open < 0 || close < open)
                return "option '--name' has a '}' without its '{': '" + nameTemplate + "'";

            const auto field = rest.substring (open + 1, close);

            // The match is exact, so "{Ext}" and the empty "{}" are both unknown fields.
            if (! juce::StringArray { "prefix", "source", "source_stem", "ir_stem", "ext" }.contains (field))
                return "option '--name' has an unknown field '{" + field + "}' (the fields are {prefix}, {source}, {source_stem}, {ir_stem} and {ext})";

            rest = rest.substring (close + 1);
        }

        return {};
    }
} // namespace BatchRules
} // namespace tarvox
