#pragma once

#include "fft/RealFft.h"

namespace tarvox
{
//==============================================================================
/** FFTW through its own interface: out-of-place single-precision plans made once on aligned
    arrays and then run on the caller's arrays of the same alignment. Clones share the plans,
    which FFTW lets several threads run at once on arrays of their own. The inverse leaves out
    the 1 / size scale.
*/
class FftwRealFft final : public RealFft
{
public:
    /** Plans both directions from FFTW's model of the machine, at once and the same every time. */
    explicit FftwRealFft (int order);
    ~FftwRealFft() override;

    std::unique_ptr<RealFft> clone() const override;
    size_t getSpectrumFloats() const noexcept override;
    float getInverseScale() const noexcept override;
    void forward (const float* time, float* spectrum) noexcept override;
    void inverse (float* spectrum, float* time) noexcept override;

private:
    struct Plans;
    explicit FftwRealFft (std::shared_ptr<const Plans>);

    /** The plans of this order alive in the process, made now if there are none: convolvers
        side by side share them instead of planning again.
    */
    static std::shared_ptr<const Plans> plansFor (int order);

    std::shared_ptr<const Plans> plans;
};
} // namespace tarvox
