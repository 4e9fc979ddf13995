#pragma once

#include "write/PreparedOutput.h"
#include "write/ResultSamples.h"
#include "write/SampleConverter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <stop_token>

namespace tarvox
{
/** Writing a result through one of the framework's audio formats into a file that replaces the
    previous one only once it is complete.
*/
namespace FormatWriter
{
    /** Fills destination with count samples of channel from frame start, as the framework's
        writers take them: integers left-justified in 32 bits, or the bits of floats when the
        format writes floating point.
    */
    using Converter = std::function<void (int channel, int start, int count, int* destination)>;

    /** What to write: its shape and the format's settings. */
    struct Layout
    {
        int numChannels = 0;
        int numSamples = 0;
        double sampleRate = 0.0;
        int bitsPerSample = 16;
        int qualityOptionIndex = 0;
    };

    /** Writes layout.numSamples frames from convert at outputFile through a scratch file beside it,
        which replaces the target once its data is on the disk. Returns an empty string on success,
        otherwise the reason; a failed write leaves the previous file untouched and nothing else
        behind. A stop request gives up between blocks, as a failed write.
    */
    juce::String write (juce::AudioFormat& format, const Layout& layout, const Converter& convert, const juce::File& outputFile, const std::stop_token& stop = {});

    /** A converter of result's samples: a range that cannot be fetched becomes silence, and
        the caller, who knows the result failed, drops the file.
    */
    Converter converterOf (const ResultSamples& result, const SampleConverter& converter);

    /** The scratch file for outputFile; nothing, and the reason in result, when it cannot be made. */
    std::unique_ptr<DurableFile> createFile (const juce::File& outputFile, PreparedOutput& result);

    /** The same as write without the last steps, waiting for the disk and replacing the target,
        which are left to PreparedOutput (alone or with others, as ReplacementGroup does).
    */
    PreparedOutput prepare (juce::AudioFormat& format, const Layout& layout, const Converter& convert, const juce::File& outputFile, const std::stop_token& stop = {});

} // namespace FormatWriter
} // namespace tarvox
