/*
 * Rounds up to the first standard depth that fits: 12 gives 16, 25 gives 32.
 */
#include "base/BitDepth.h"

namespace tarvox
{
namespace BitDepth
{
    int standard (int bits) noexcept
    {
        if (bits <= 8)
            return 8;
        if (bits <= 16)
            return 16;
        if (bits <= 24)
            return 24;
        return 32;
    }
} // namespace BitDepth
} // namespace tarvox
