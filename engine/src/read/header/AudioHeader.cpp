/*
 * Recognises the container by its first twelve bytes and passes the stream, positioned just after
 * them, to the matching checker.
 */
#include "read/header/AudioHeader.h"
#include "read/header/AiffHeader.h"
#include "read/header/CafHeader.h"
#include "read/header/W64Header.h"
#include "read/header/WavHeader.h"

namespace tarvox
{
AudioHeaderCheck checkAudioHeader (juce::InputStream& stream)
{
    char riff[4] {}, form[4] {};
    juce::uint8 size[4] {};

    // A stream too short for these fields counts as another format, not as refused.
    if (! stream.setPosition (0) || stream.read (riff, 4) != 4 || stream.read (size, 4) != 4 || stream.read (form, 4) != 4)
        return {};

    // Case matters: "RIFF" opens a WAV file and "riff" a W64 file.
    const auto is = [] (const char* id, const char* expected) { return std::memcmp (id, expected, 4) == 0; };

    if ((is (riff, "RIFF") || is (riff, "RIFX") || is (riff, "RF64") || is (riff, "BW64")) && is (form, "WAVE"))
        return checkWavHeader (stream, is (riff, "RIFX"), is (riff, "RF64") || is (riff, "BW64"));

    if (is (riff, "FORM") && (is (form, "AIFF") || is (form, "AIFC")))
        return checkAiffHeader (stream, is (form, "AIFC"));

    if (is (riff, "riff"))
        return checkW64Header (stream);

    if (is (riff, "caff"))
        return checkCafHeader (stream);

    return {};
}
} // namespace tarvox
