#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>

namespace tarvox
{
/** The file a result is written as: its container and its sample depth. The default, WAV at
    the source's depth, is the program's original output.
*/
struct OutputFormat
{
    enum class Container
    {
        wav,
        flac,
        w64,
        caf
    };

    enum class Depth
    {
        source,
        int16,
        int24,
        float32
    };

    Container container = Container::wav;
    Depth depth = Depth::source;

    /** "wav", "flac", "w64" or "caf"; nothing for any other text. */
    static std::optional<Container> parseContainer (const juce::String& text);

    /** "16", "24", "32f" or "source"; nothing for any other text. */
    static std::optional<Depth> parseDepth (const juce::String& text);

    /** Empty when this combination can be written, otherwise why not: FLAC holds integers only. */
    juce::String findProblem() const;

    /** The bits per sample for a source of sourceBits (8, 16, 24 or 32, where 32 is floating
        point). WAV, W64 and CAF keep the source's depth; FLAC, which holds 16 or 24 bits here,
        takes an 8-bit source as 16 and a floating-point one as 24.
    */
    int bitsFor (int sourceBits) const noexcept;

    /** True when bits is written as floating point: only 32, and never in FLAC. */
    bool isFloatingPoint (int bits) const noexcept;

    /** ".wav", ".flac", ".w64" or ".caf". */
    juce::String fileExtension() const;

    /** A new framework format object for WAV or FLAC; nothing for W64 and CAF, which the
        framework does not write.
    */
    std::unique_ptr<juce::AudioFormat> createFormat() const;

    /** The framework's quality option for the container: FLAC's own default compression level. */
    int qualityOptionIndex() const noexcept;
};
} // namespace tarvox
