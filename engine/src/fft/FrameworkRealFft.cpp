/*
 * Adapts the framework's in-place FFT to separate time and spectrum arrays by copying samples in
 * before forward and out after inverse.
 */
#include "fft/FrameworkRealFft.h"

#include <algorithm>

namespace tarvox
{
FrameworkRealFft::FrameworkRealFft (int fftOrder)
    : RealFft (1 << fftOrder)
    , order (fftOrder)
    , fft (fftOrder)
{
}

std::unique_ptr<RealFft> FrameworkRealFft::clone() const
{
    return std::make_unique<FrameworkRealFft> (order);
}

size_t FrameworkRealFft::getSpectrumFloats() const noexcept
{
    // At order 10 this is 2048 floats, though the 513 bins fill only 1026.
    return 2 * static_cast<size_t> (getSize());
}

void FrameworkRealFft::forward (const float* time, float* spectrum) noexcept
{
    std::copy_n (time, getSize(), spectrum);
    fft.performRealOnlyForwardTransform (spectrum, true);
}

void FrameworkRealFft::inverse (float* spectrum, float* time) noexcept
{
    fft.performRealOnlyInverseTransform (spectrum);
    std::copy_n (spectrum, getSize(), time);
}
} // namespace tarvox
