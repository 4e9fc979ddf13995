#pragma once

namespace tarvox
{
/** The depths a file's samples are held at, read or written. */
namespace BitDepth
{
    /** Rounds a bit depth up to 8, 16, 24 or 32. */
    int standard (int bits) noexcept;
} // namespace BitDepth
} // namespace tarvox
