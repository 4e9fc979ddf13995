/*
 * Allocates and frees the floats through FFTW's own allocator when TARVOX_FFTW_DIRECT is set,
 * otherwise on 64-byte boundaries with aligned operator new.
 */
#include "base/AlignedFloats.h"

#include <new>

#if TARVOX_FFTW_DIRECT
    #include <fftw3.h>
#endif

namespace tarvox
{
namespace
{
#if ! TARVOX_FFTW_DIRECT
    constexpr std::align_val_t alignment { 64 };
#endif
} // namespace

AlignedFloats::AlignedFloats (size_t numFloats)
{
    if (numFloats == 0)
        return;

#if TARVOX_FFTW_DIRECT
    auto* memory = static_cast<float*> (fftwf_malloc (numFloats * sizeof (float)));

    // fftwf_malloc reports failure as null, whereas operator new throws by itself.
    if (memory == nullptr)
        throw std::bad_alloc();

    floats.reset (memory);
#else
    floats.reset (static_cast<float*> (::operator new (numFloats * sizeof (float), alignment)));
#endif
    count = numFloats;
}

// Has to match the constructor's allocator in both builds.
void AlignedFloats::Free::operator() (float* memory) const noexcept
{
#if TARVOX_FFTW_DIRECT
    fftwf_free (memory);
#else
    ::operator delete (memory, alignment);
#endif
}
} // namespace tarvox
