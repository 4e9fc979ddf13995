#pragma once

#include "read/header/AudioHeaderCheck.h"

namespace tarvox
{
/** A rebuilt WAV or AIFF file that holds only the checked format chunk and the sample data
    present, reading the samples from the original stream. Its length stays within 32 bits.
*/
class CheckedStream final : public juce::InputStream
{
public:
    /** The layout must fit (see fits). */
    CheckedStream (std::unique_ptr<juce::InputStream> original, const CheckedAudioLayout& layout);

    /** Whether the sample data present fits a rebuilt file at all; if not, the file is too long. */
    static bool fits (const CheckedAudioLayout& layout);

    juce::int64 getTotalLength() override;
    bool isExhausted() override;
    juce::int64 getPosition() override;
    bool setPosition (juce::int64 newPosition) override;
    int read (void* destination, int maxBytes) override;

private:
    juce::MemoryBlock header;
    std::unique_ptr<juce::InputStream> original;
    juce::int64 dataStart, dataBytes, position = 0;
};
} // namespace tarvox
