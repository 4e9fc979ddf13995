#pragma once

#include "tarvox/BatchTypes.h"

#include <vector>

namespace tarvox
{
/** The rules a front end follows around a batch, shared by the window and the command line. */
namespace BatchRules
{
    /** The output prefix both front ends start with. */
    inline const juce::String defaultPrefix { "conv_" };

    /** True for a file whose name ends in ".wav", in any letter case. */
    bool isWavFile (const juce::File& file);

    /** True for a file whose name extension (in any letter case) names a format the engine reads:
        WAV, AIFF (and AIFF-C), FLAC or Ogg Vorbis.
    */
    bool isReadableAudioFile (const juce::File& file);

    /** The files directly inside folder whose names end in ".wav" (in any letter case), in the order
        of their names (natural, ignoring letter case: "take2" before "take10"). Empty for anything
        that is not a folder.
    */
    std::vector<juce::File> wavFilesIn (const juce::File& folder);

    /** prefix + the source's file name; when the source's extension is not outputExtension (in
        any letter case), that extension is replaced by outputExtension.
    */
    juce::String outputNameFor (const juce::File& source, const juce::String& prefix, const juce::String& outputExtension = ".wav");

    /** The first check a batch fails, in this order: no sources ("No WAV files added."), the IR is
        not an existing file, the output folder is not an existing folder. Empty when all pass.
    */
    juce::String findProblem (const std::vector<juce::File>& sources, const juce::File& impulseResponse, const juce::File& outputDirectory);

    /** What would make outputs fail only after the long reading phase, for a front end that checks
        before it starts, in this order: an output name that is not a plain file name (the prefix
        holds "/"), two sources that would write the same output, an output folder that cannot take
        a new file. Empty when none does; every text names the paths concerned.
    */
    juce::String findOutputProblem (const std::vector<juce::File>& sources, const juce::File& outputDirectory, const juce::String& prefix, const juce::String& outputExtension = ".wav");

    /** Why no new file can be made in the folder, in the system's words ("Permission denied",
        "Read-only file system"); empty when one can. Makes and removes a file to find out.
    */
    juce::String findWhyUnwritable (const juce::File& folder);

    /** One pair per source, in order: output = outputDirectory / outputNameFor (source, prefix,
        outputExtension), which for a WAV source is prefix + its file name. The prefix is used
        exactly as given, and may be empty.
    */
    std::vector<FilePair> makeFilePairs (const std::vector<juce::File>& sources,
                                         const juce::File& outputDirectory,
                                         const juce::String& prefix,
                                         const juce::String& outputExtension = ".wav");

    /** "n of m files convolved successfully.", followed by the error lines when there are any. */
    juce::String describeResult (int numWritten, size_t numPairs, const juce::StringArray& errors);

    /** Whether an output name template holds only the fields it may: {prefix}, {source},
        {source_stem}, {ir_stem} and {ext}; gives the mistake, as the option --name's, otherwise.
    */
    juce::String checkNameTemplate (const juce::String& nameTemplate);

} // namespace BatchRules
} // namespace tarvox
