/*
 * Turns the chosen container and depth into what a writer needs: the bit depth, extension and JUCE
 * format. The parsers match text exactly and give nothing for the unknown, leaving the error to
 * the caller. findProblem rejects FLAC with 32-bit float; bitsFor does not check for that pair, so
 * findProblem has to be asked first.
 */
#include "tarvox/OutputFormat.h"

namespace tarvox
{
std::optional<OutputFormat::Container> OutputFormat::parseContainer (const juce::String& text)
{
    if (text == "wav")
        return Container::wav;

    if (text == "flac")
        return Container::flac;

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

    // Depth::source follows the file, but FLAC gets only 16 or 24 here: 8 becomes 16 and 32
    // becomes 24.
    if (container == Container::flac)
        return sourceBits <= 16 ? 16 : 24;

    return sourceBits;
}

bool OutputFormat::isFloatingPoint (int bits) const noexcept
{
    // A 32-bit WAV counts as floating point whichever depth setting led to the 32.
    return container == Container::wav && bits == 32;
}

juce::String OutputFormat::fileExtension() const
{
    return container == Container::flac ? ".flac" : ".wav";
}

std::unique_ptr<juce::AudioFormat> OutputFormat::createFormat() const
{
    if (container == Container::flac)
        return std::make_unique<juce::FlacAudioFormat>();

    return std::make_unique<juce::WavAudioFormat>();
}

int OutputFormat::qualityOptionIndex() const noexcept
{
    return container == Container::flac ? 5 : 0;
}
} // namespace tarvox
