#include "read/FiniteSamples.h"

#include <bit>

namespace tarvox
{
bool holdsOnlyFiniteSamples (const juce::AudioBuffer<float>& buffer)
{
    // NaN and the infinities are the floats whose exponent bits are all set. Integer tests
    // vectorise, where a float sum would be one long chain of dependent additions.
    constexpr juce::uint32 exponentBits = 0x7f800000;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* samples = buffer.getReadPointer (c);
        juce::uint32 notFinite = 0;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            notFinite |= static_cast<juce::uint32> ((std::bit_cast<juce::uint32> (samples[i]) & exponentBits) == exponentBits);

        if (notFinite != 0)
            return false;
    }
    return true;
}
} // namespace tarvox
