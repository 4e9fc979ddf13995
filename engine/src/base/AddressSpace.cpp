/*
 * Asks the system how much address space the process may still take. headroom works it out from
 * the limit and the pages mapped, while hasRoomFor finds out by making a mapping and dropping it
 * again.
 */
#include "base/AddressSpace.h"

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tarvox
{
namespace AddressSpace
{
    std::optional<juce::int64> headroom()
    {
        rlimit limit {};

        if (::getrlimit (RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
            return std::nullopt;

        // The first number of statm is the pages mapped.
        const auto pages = juce::File ("/proc/self/statm").loadFileAsString().upToFirstOccurrenceOf (" ", false, false).getLargeIntValue();
        // With pages of 4096 bytes, 1000 mapped pages take 4096000 bytes off the limit.
        return static_cast<juce::int64> (limit.rlim_cur) - pages * static_cast<juce::int64> (::sysconf (_SC_PAGESIZE));
    }

    juce::int64 threadStackBytes()
    {
        pthread_attr_t attributes;
        // 8 MiB stands in when the default attributes cannot be read.
        size_t bytes = 8 << 20;

        if (::pthread_getattr_default_np (&attributes) == 0)
        {
            ::pthread_attr_getstacksize (&attributes, &bytes);
            ::pthread_attr_destroy (&attributes);
        }

        return static_cast<juce::int64> (bytes);
    }

    bool hasRoomFor (size_t bytes)
    {
        // PROT_NONE and MAP_NORESERVE claim address space without committing memory. mmap refuses
        // a length of 0, so 0 bytes give false.
        auto* const room = ::mmap (nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);

        if (room == MAP_FAILED)
            return false;

        ::munmap (room, bytes);
        return true;
    }
} // namespace AddressSpace
} // namespace tarvox
