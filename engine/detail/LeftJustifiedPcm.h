#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>

/** Where the samples of a WAV file lie when the file declares a PCM depth that is not a whole
    number of bytes (12 or 20 bits, say). Such files store each sample left-justified in a
    container of blockAlign / channels bytes, which JUCE's WAV reader does not decode.
*/
struct LeftJustifiedPcmLayout
{
    juce::int64 dataStart = 0;
    juce::int64 numFrames = 0;
    int numChannels = 0;
    int containerBytes = 0;
};

/** Decodes layout.numFrames frames into buffer, which must have layout.numChannels channels
    and at least that many samples; the containers hold 2 to 4
    bytes. Frames missing at the end of the stream read as silence.
*/
void readLeftJustifiedPcm (juce::InputStream& stream, const LeftJustifiedPcmLayout& layout, juce::AudioBuffer<float>& buffer);
