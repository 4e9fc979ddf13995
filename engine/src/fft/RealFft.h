#pragma once

#include <cstddef>
#include <memory>

namespace tarvox
{
//==============================================================================
/** Real transforms of one power-of-two size between size samples and the size / 2 + 1
    complex bins of the non-negative frequencies, stored as interleaved (real, imaginary)
    pairs.

    An object is used by one thread at a time; clone() gives a twin for another thread that
    computes exactly the same. Every array comes from AlignedFloats. createRealFft
    (fft/ChosenRealFft.h) makes the engine this build convolves with.
*/
class RealFft
{
public:
    virtual ~RealFft() = default;

    virtual std::unique_ptr<RealFft> clone() const = 0;

    int getSize() const noexcept { return size; }

    /** The floats a spectrum array must hold: at least size + 2, more for engines that
        transform in place and need the room.
    */
    virtual size_t getSpectrumFloats() const noexcept = 0;

    /** The factor the inverse leaves out: inverse (forward (x)) times this is x. Engines that
        scale their inverse themselves give 1.
    */
    virtual float getInverseScale() const noexcept = 0;

    /** time (size floats) to its non-negative-frequency bins; time is kept. */
    virtual void forward (const float* time, float* spectrum) noexcept = 0;

    /** Bins back to size samples; the spectrum array is used as scratch and lost. */
    virtual void inverse (float* spectrum, float* time) noexcept = 0;

protected:
    explicit RealFft (int fftSize) noexcept
        : size (fftSize) {}

private:
    int size;
};
} // namespace tarvox
