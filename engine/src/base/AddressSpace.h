#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace tarvox
{
/** The room left under the process's address-space limit (ulimit -v), which every mapping
    counts against, thread stacks and untouched reservations among them.
*/
namespace AddressSpace
{
    /** The bytes the limit leaves beyond what the process has mapped now; nothing without a limit. */
    std::optional<juce::int64> headroom();

    /** The address space a new thread's stack takes. */
    juce::int64 threadStackBytes();

    /** Whether bytes more can be mapped now. Libraries that end the process when an allocation
        of their own fails (FFTW's planner, libsndfile's open) are called only after this says
        so; another thread may still take the room meanwhile, so it makes that rare, not
        impossible.
    */
    bool hasRoomFor (size_t bytes);
} // namespace AddressSpace
} // namespace tarvox
