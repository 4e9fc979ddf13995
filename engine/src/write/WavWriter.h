#pragma once

#include "write/OutputTarget.h"
#include "write/PreparedOutput.h"
#include "write/ResultSamples.h"
#include "write/WavMetadataChunks.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <stop_token>

namespace tarvox
{
class ParallelFor;

/** Writing a result as a WAV file that replaces the previous one only once it is complete. */
namespace WavWriter
{
    /** The least a piece written on a thread of its own holds: a smaller file is written
        whole on the calling thread, as a batch's other files keep the other threads busy.
    */
    constexpr juce::int64 minBytesPerPiece = 1 << 20;

    /** Writes buffer × the output's gain (each product rounded to a float) at its file through a
        scratch file beside it, which replaces the target once its data is on the disk; the
        output's metadata follows the samples as WAV chunks.
        Returns an empty string on success, otherwise the reason; a failed write leaves the
        previous file untouched and nothing else behind. A stop request gives up between blocks,
        as a failed write.

        With threads of more than one, a file that fits plain RIFF is converted and written in
        pieces on all of them, into the same bytes, and a stop gives up between pieces; otherwise
        it is written on the calling thread alone.
    */
    juce::String write (const juce::AudioBuffer<float>& buffer, const OutputTarget& output, const std::stop_token& stop = {}, ParallelFor* threads = nullptr);

    /** The same as write without the last steps, waiting for the disk and replacing the target,
        which are left to PreparedOutput (alone or with others, as ReplacementGroup does).
    */
    PreparedOutput prepare (const juce::AudioBuffer<float>& buffer, const OutputTarget& output, const std::stop_token& stop = {}, ParallelFor* threads = nullptr);

    /** The same for a result fetched a range at a time; one that cannot be fetched fails the
        write.
    */
    PreparedOutput prepare (const ResultSamples& result, const OutputTarget& output, const std::stop_token& stop = {}, ParallelFor* threads = nullptr);

    /** The WAV chunks of the output's metadata, after numFrames of samples, for the framework's
        writer to add (see WavMetadataChunks), as both roads place them.
    */
    WavMetadataChunks::Addition additionFor (const OutputTarget& output, int numChannels, juce::int64 numFrames);
} // namespace WavWriter
} // namespace tarvox
