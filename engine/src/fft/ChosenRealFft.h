#pragma once

#include "fft/RealFft.h"

#include <memory>

namespace tarvox
{
/** A transform of size 2^order by the engine this build convolves with (FFTW, or the
    framework's FFT). Creating one is not thread-safe: make every transform, and every clone,
    on one thread before work is spread over others. Throws std::bad_alloc when memory runs out.
*/
std::unique_ptr<RealFft> createRealFft (int order);
} // namespace tarvox
