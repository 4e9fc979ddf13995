// RealFft::create, apart from the interface: the engines build on the interface, and only the
// choice between them builds on the engines.
#include "fft/RealFft.h"

#if TARVOX_FFTW_DIRECT
    #include "fft/FftwRealFft.h"
#else
    #include "fft/FrameworkRealFft.h"
#endif

namespace tarvox
{
std::unique_ptr<RealFft> RealFft::create (int order)
{
#if TARVOX_FFTW_DIRECT
    return std::make_unique<FftwRealFft> (order);
#else
    return std::make_unique<FrameworkRealFft> (order);
#endif
}
} // namespace tarvox
