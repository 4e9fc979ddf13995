/*
 * Picks the engine behind a RealFft at compile time, by TARVOX_FFTW_DIRECT.
 */
#include "fft/RealFft.h"

#if TARVOX_FFTW_DIRECT
    #include "FftwRealFft.h"
#else
    #include "FrameworkRealFft.h"
#endif

std::unique_ptr<RealFft> RealFft::create (int order, FftPlanning planning)
{
#if TARVOX_FFTW_DIRECT
    return std::make_unique<FftwRealFft> (order, planning);
#else
    // The framework's engine takes only an order, so planning changes nothing here.
    juce::ignoreUnused (planning);
    return std::make_unique<FrameworkRealFft> (order);
#endif
}
