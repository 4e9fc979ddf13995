#include "fft/FftwRealFft.h"
#include "base/AddressSpace.h"
#include "base/AlignedFloats.h"

#include <fftw3.h>

#include <map>
#include <mutex>
#include <new>

namespace tarvox
{
namespace
{
    /** FFTW's planner is shared by the whole process and not thread-safe, while several sources
        may be convolved at once; only executing a plan is.
    */
    std::mutex& plannerLock()
    {
        static std::mutex lock;
        return lock;
    }
} // namespace

struct FftwRealFft::Plans
{
    explicit Plans (int fftSize)
        : size (fftSize)
    {
        // Plans hold for arrays of the alignment they were made on, which every caller's has.
        AlignedFloats time (static_cast<size_t> (size)), spectrum (static_cast<size_t> (size) + 2);
        auto* bins = reinterpret_cast<fftwf_complex*> (spectrum.data());
        {
            const std::scoped_lock planner (plannerLock());

            // FFTW ends the process when an allocation of its own fails: its twiddles and
            // buffers take a few times the transform.
            if (! AddressSpace::hasRoomFor (static_cast<size_t> (size) * 16 + (size_t { 4 } << 20)))
                throw std::bad_alloc();

            // Estimated, never measured: FFTW's model picks the same plan on every run, so the
            // same input gives the same bytes on every run of every machine with this FFTW build
            // and the same SIMD set. Measuring picks by timings, which differ from run to run,
            // and its plans round differently.
            forward = fftwf_plan_dft_r2c_1d (size, time.data(), bins, FFTW_ESTIMATE);
            inverse = fftwf_plan_dft_c2r_1d (size, bins, time.data(), FFTW_ESTIMATE);
        }

        // FFTW gives no plan only when it cannot get the memory for one.
        if (forward == nullptr || inverse == nullptr)
        {
            destroy();
            throw std::bad_alloc();
        }
    }

    ~Plans() { destroy(); }

    Plans (const Plans&) = delete;
    Plans& operator= (const Plans&) = delete;

    void destroy() noexcept
    {
        const std::scoped_lock planner (plannerLock());

        if (forward != nullptr)
            fftwf_destroy_plan (forward);
        if (inverse != nullptr)
            fftwf_destroy_plan (inverse);
    }

    int size;
    fftwf_plan forward = nullptr, inverse = nullptr;
};

FftwRealFft::FftwRealFft (int order)
    : FftwRealFft (plansFor (order))
{
}

std::shared_ptr<const FftwRealFft::Plans> FftwRealFft::plansFor (int order)
{
    static std::mutex lock;
    static std::map<int, std::weak_ptr<const Plans>> alive;
    const std::scoped_lock cache (lock);
    auto& entry = alive[order];

    if (auto plans = entry.lock())
        return plans;

    auto plans = std::make_shared<const Plans> (1 << order);
    entry = plans;
    return plans;
}

FftwRealFft::FftwRealFft (std::shared_ptr<const Plans> sharedPlans)
    : RealFft (sharedPlans->size)
    , plans (std::move (sharedPlans))
{
}

FftwRealFft::~FftwRealFft() = default;

std::unique_ptr<RealFft> FftwRealFft::clone() const
{
    return std::unique_ptr<RealFft> (new FftwRealFft (plans));
}

size_t FftwRealFft::getSpectrumFloats() const noexcept
{
    return static_cast<size_t> (getSize()) + 2;
}

float FftwRealFft::getInverseScale() const noexcept
{
    return 1.0f / static_cast<float> (getSize());
}

void FftwRealFft::forward (const float* time, float* spectrum) noexcept
{
    // An out-of-place real-to-complex plan keeps its input, whatever the signature says.
    fftwf_execute_dft_r2c (plans->forward, const_cast<float*> (time), reinterpret_cast<fftwf_complex*> (spectrum));
}

void FftwRealFft::inverse (float* spectrum, float* time) noexcept
{
    fftwf_execute_dft_c2r (plans->inverse, reinterpret_cast<fftwf_complex*> (spectrum), time);
}
} // namespace tarvox
