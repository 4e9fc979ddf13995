#pragma once

#include "write/PreparedOutput.h"
#include "write/ResultSamples.h"
#include "write/SampleConverter.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <stop_token>
#include <string>
#include <vector>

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

    /** What a format's writer does not write itself, added around it: a stream between the
        writer and the file that changes what it writes, and what is added once the writer has
        completed its header. Nothing of either by default.
    */
    class Addition
    {
    public:
        virtual ~Addition() = default;

        /** The stream the writer writes into, which stays the caller's: file itself, or one
            that writes into it.
        */
        virtual juce::OutputStream& streamFor (juce::OutputStream& file) { return file; }

        /** Adds to the file once the writer has completed its header; false when a write failed. */
        virtual bool complete (DurableFile&) { return true; }

        /** What the file carries of its source's metadata, once complete. */
        virtual std::vector<std::string> carried() const { return {}; }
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
        which are left to PreparedOutput (alone or with others, as ReplacementGroup does); with
        the addition's stream and what it adds, where given.
    */
    PreparedOutput prepare (juce::AudioFormat& format, const Layout& layout, const Converter& convert, const juce::File& outputFile, const std::stop_token& stop = {}, Addition* addition = nullptr);

} // namespace FormatWriter
} // namespace tarvox
