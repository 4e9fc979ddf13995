#pragma once

#include <cstddef>
#include <memory>

namespace tarvox
{
//==============================================================================
/** A fixed number of floats on memory aligned for the FFT engine's vector code. All arrays
    handed to one transform come from here, so that they share the alignment its plan was made
    for. The floats start uninitialised.
*/
class AlignedFloats final
{
public:
    AlignedFloats() = default;

    /** Throws std::bad_alloc when the memory cannot be had; no floats need no memory. */
    explicit AlignedFloats (size_t numFloats);

    /** The length to give each array of several that share one allocation, so that every
        one of them starts as aligned as the first.
    */
    static constexpr size_t stride (size_t numFloats) noexcept { return (numFloats + 15) / 16 * 16; }

    float* data() noexcept { return floats.get(); }
    const float* data() const noexcept { return floats.get(); }
    size_t size() const noexcept { return count; }

private:
    struct Free
    {
        void operator() (float*) const noexcept;
    };

    std::unique_ptr<float[], Free> floats;
    size_t count = 0;
};
} // namespace tarvox
