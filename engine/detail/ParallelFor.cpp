#include "ParallelFor.h"

#include <algorithm>
#include <system_error>
#include <utility>

ParallelFor::ParallelFor (int numThreads)
{
    helpers.reserve (static_cast<size_t> (std::max (0, numThreads - 1)));

    for (int thread = 1; thread < numThreads; ++thread)
    {
        try
        {
            helpers.emplace_back ([this, thread] { help (thread); });
        }
        catch (const std::system_error&)
        {
            // Out of threads or of address space for their stacks: fewer threads compute the same.
            break;
        }
    }
}

ParallelFor::~ParallelFor()
{
    stopping.store (true);
    generation.fetch_add (1, std::memory_order_release);
    generation.notify_all();
    // The helpers are joined as they are destroyed.
}

void ParallelFor::run (int numIterations, const Body& iteration)
{
    if (numIterations <= 0)
        return;

    body = &iteration;
    count = numIterations;
    next.store (0, std::memory_order_relaxed);
    failed.store (false, std::memory_order_relaxed);
    failure = nullptr;

    // A single iteration is not worth waking anyone for.
    const auto wake = ! helpers.empty() && numIterations > 1;

    if (wake)
    {
        busyHelpers.store (static_cast<int> (helpers.size()), std::memory_order_relaxed);
        generation.fetch_add (1, std::memory_order_release);
        generation.notify_all();
    }

    work (0);

    if (wake)
        for (auto busy = busyHelpers.load (std::memory_order_acquire); busy != 0; busy = busyHelpers.load (std::memory_order_acquire))
            busyHelpers.wait (busy, std::memory_order_acquire);

    body = nullptr;

    if (failure != nullptr)
        std::rethrow_exception (std::exchange (failure, nullptr));
}

void ParallelFor::help (int thread)
{
    // Counted from the constructor's generation, so that a helper that starts late still
    // takes part in the loop that waits for it.
    unsigned seen = 0;

    for (;;)
    {
        generation.wait (seen, std::memory_order_acquire);
        seen = generation.load (std::memory_order_acquire);

        if (stopping.load())
            return;

        work (thread);

        if (busyHelpers.fetch_sub (1, std::memory_order_acq_rel) == 1)
            busyHelpers.notify_one();
    }
}

void ParallelFor::work (int thread) noexcept
{
    for (auto index = next.fetch_add (1, std::memory_order_relaxed); index < count; index = next.fetch_add (1, std::memory_order_relaxed))
    {
        try
        {
            (*body) (index, thread);
        }
        catch (...)
        {
            if (! failed.exchange (true))
                failure = std::current_exception();

            next.store (count, std::memory_order_relaxed);
        }
    }
}
