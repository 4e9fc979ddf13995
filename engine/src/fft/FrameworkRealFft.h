#pragma once

#include "fft/RealFft.h"

#include <juce_dsp/juce_dsp.h>

namespace tarvox
{
//==============================================================================
/** The framework's FFT behind the engine's interface. Its transforms work in place, so the
    spectrum array has room for the whole complex result, and its inverse includes the
    1 / size scale. A clone has an FFT object of its own: the framework's portable engine
    lets only one call into an object run at a time.
*/
class FrameworkRealFft final : public RealFft
{
public:
    explicit FrameworkRealFft (int order);

    std::unique_ptr<RealFft> clone() const override;
    size_t getSpectrumFloats() const noexcept override;
    float getInverseScale() const noexcept override { return 1.0f; }
    void forward (const float* time, float* spectrum) noexcept override;
    void inverse (float* spectrum, float* time) noexcept override;

private:
    int order;
    juce::dsp::FFT fft;
};
} // namespace tarvox
