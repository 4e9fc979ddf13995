/*
 * Holds the choice of container and sample depth, and answers what follows from it: bits,
 * extension, encoder. The parsers turn option text into the two choices, and findProblem rejects
 * the pair that cannot be written; the other methods do not repeat that check.
 */
#include "tarvox/OutputFormat.h"

namespace tarvox
{
// Matches exact lower-case text, so "WAV" gives nullopt.
std::optional<OutputFormat::Container> OutputFormat::parseContainer (const juce::String& text)
{
    if (text == "wav")
        return Container::wav;

    if (text == "flac")
        return Container::flac;

    if (text == "w64")
        return Container::w64;

    if (text == "caf")
        return Container::caf;

    return std::nullopt;
}

std::optional<OutputFormat::Depth> OutputFormat::parseDepth (const juce::String& text)
{
    if (text == "source")
        return Depth::source;

    if (text == "16")
        return Depth::int16;

    if (text == "24")
        return Depth::int24;

    if (text == "32f")
        return Depth::float32;

    return std::nullopt;
}

juce::String OutputFormat::findProblem() const
{
    // Just an explicit 32f is refused. A 32-bit source with the depth left at source passes,
    // because bitsFor brings it down to 24.
    if (container == Container::flac && depth == Depth::float32)
        return "FLAC holds no floating-point samples: choose --bits 16 or 24 for FLAC, or WAV for 32f.";

    return {};
}

int OutputFormat::bitsFor (int sourceBits) const noexcept
{
    switch (depth)
    {
        case Depth::int16:
            return 16;
        case Depth::int24:
            return 24;
        case Depth::float32:
            return 32;
        case Depth::source:
            break;
    }

    // Reached when the depth follows the source. FLAC gets 16 or 24 here: an 8-bit source goes up
    // to 16, a 32-bit one down to 24.
    if (container == Container::flac)
        return sourceBits <= 16 ? 16 : 24;

    return sourceBits;
}

bool OutputFormat::isFloatingPoint (int bits) const noexcept
{
    // Outside FLAC, 32 bits stands for float samples, whether chosen or taken from the source.
    return container != Container::flac && bits == 32;
}

juce::String OutputFormat::fileExtension() const
{
    switch (container)
    {
        case Container::flac:
            return ".flac";
        case Container::w64:
            return ".w64";
        case Container::caf:
            return ".caf";
        case Container::wav:
            break;
    }

    return ".wav";
}

std::unique_ptr<juce::AudioFormat> OutputFormat::createFormat() const
{
    switch (container)
    {
        case Container::flac:
            return std::make_unique<juce::FlacAudioFormat>();
        case Container::wav:
            return std::make_unique<juce::WavAudioFormat>();
        case Container::w64:
        case Container::caf:
            // W64 and CAF have no JUCE format here, so callers must expect null and write them by
            // other means.
            break;
    }

    return nullptr;
}

int OutputFormat::qualityOptionIndex() const noexcept
{
    // FLAC is lossless, so this index trades encoding time against file size and leaves the
    // samples unchanged.
    return container == Container::flac ? 5 : 0;
}
} // namespace tarvox
