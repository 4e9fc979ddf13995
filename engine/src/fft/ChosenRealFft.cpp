// The choice between the engines builds on them, and they on the interface.
#include "fft/ChosenRealFft.h"

#if TARVOX_FFTW_DIRECT
    #include "fft/FftwRealFft.h"
#else
    #include "fft/FrameworkRealFft.h"
#endif

namespace tarvox
{
std::unique_ptr<RealFft> createRealFft (int order)
{
#if TARVOX_FFTW_DIRECT
    return std::make_unique<FftwRealFft> (order);
#else
    return std::make_unique<FrameworkRealFft> (order);
#endif
}
} // namespace tarvox
