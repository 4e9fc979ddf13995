// The loader on arbitrary bytes: the header check, the framework's reader, the full read.
// An input may fail to load; it must never crash, hang or ask for memory beyond the budget.
#include "read/AudioLoading.h"

#include <cstdint>

using namespace tarvox;

namespace
{
// The largest source the fuzzer lets the loader allocate; libFuzzer's malloc limit sits above.
constexpr juce::int64 budgetBytes = 64ll << 20;
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto open = [data, size]() -> std::unique_ptr<juce::InputStream> {
        return std::make_unique<juce::MemoryInputStream> (data, size, false);
    };
    const auto fits = [] (int numChannels, juce::int64 numFrames) { return numChannels * numFrames * 4 <= budgetBytes; };

    juce::String error;
    const auto loaded = loadAudio (open, "fuzz", error, maxResultLength, fits);

    // A load either fails with a reason or gives a buffer of finite samples.
    if (error.isNotEmpty() && loaded.buffer.getNumSamples() != 0)
        __builtin_trap();
    for (int c = 0; c < loaded.buffer.getNumChannels(); ++c)
    {
        const auto* samples = loaded.buffer.getReadPointer (c);
        for (int i = 0; i < loaded.buffer.getNumSamples(); ++i)
            if (! std::isfinite (samples[i]))
                __builtin_trap();
    }
    return 0;
}
