#include "base/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace tarvox
{
namespace
{
    thread_local const ParallelFor* workerSet = nullptr;
    thread_local int workerNumber = 0;
} // namespace

/** One call of run. Lives on its caller's stack; helpers join it only while it is open, and
    the caller waits for all of them to leave before it returns.
*/
struct ParallelFor::Loop
{
    const Body* body = nullptr;
    int count = 0;
    std::atomic<int> next { 0 };
    std::atomic<bool> failed { false };
    std::exception_ptr failure;
    int helpers = 0; // under the set's lock
};

ParallelFor::ParallelFor (int numThreads)
{
    helpers.reserve (static_cast<size_t> (std::max (0, numThreads - 1)));

    for (int thread = 1; thread < numThreads; ++thread)
    {
        try
        {
            helpers.emplace_back ([this, thread] {
                const Worker worker (*this, thread);
                helpUntil ([this] { return stopping; }, {});
            });
        }
        catch (const std::system_error&)
        {
            // Out of threads or of address space for their stacks: fewer threads compute the same.
            break;
        }
    }

    numWorkers = static_cast<int> (helpers.size()) + 1;
}

ParallelFor::ParallelFor (int numThreads, OwnThreads)
    : numWorkers (std::max (1, numThreads))
{
}

ParallelFor::~ParallelFor()
{
    {
        const std::scoped_lock guard (lock);
        stopping = true;
    }
    changed.notify_all();
    // The helpers are joined as they are destroyed.
}

ParallelFor::Worker::Worker (ParallelFor& threads, int worker) noexcept
    : previousSet (workerSet), previousWorker (workerNumber)
{
    workerSet = &threads;
    workerNumber = worker;
}

ParallelFor::Worker::~Worker()
{
    workerSet = previousSet;
    workerNumber = previousWorker;
}

int ParallelFor::currentWorker() const noexcept
{
    return workerSet == this ? workerNumber : 0;
}

void ParallelFor::run (int count, const Body& body)
{
    if (count <= 0)
        return;

    const auto self = currentWorker();

    // A single iteration is not worth waking anyone for.
    if (count == 1 || numWorkers == 1)
    {
        Loop alone;
        alone.body = &body;
        alone.count = count;
        runIterations (alone, self);

        if (alone.failure != nullptr)
            std::rethrow_exception (alone.failure);
        return;
    }

    Loop loop;
    loop.body = &body;
    loop.count = count;
    {
        const std::scoped_lock guard (lock);
        open.push_back (&loop);
    }
    changed.notify_all();

    runIterations (loop, self);

    {
        // Once it is closed nobody joins; those inside finish what they took.
        std::unique_lock guard (lock);
        open.erase (std::find (open.begin(), open.end(), &loop));
        changed.wait (guard, [&loop] { return loop.helpers == 0; });
    }

    if (loop.failure != nullptr)
        std::rethrow_exception (loop.failure);
}

void ParallelFor::helpUntil (const std::function<bool()>& done, const std::stop_token& stop)
{
    const auto self = currentWorker();
    std::unique_lock guard (lock);

    for (;;)
    {
        idle.fetch_add (1, std::memory_order_relaxed);
        const auto woken = changed.wait (guard, stop, [&] { return done() || loopWithWork() != nullptr; });
        idle.fetch_sub (1, std::memory_order_relaxed);

        if (! woken || done())
            return;

        // Its iterations are taken without the lock, so the last may have gone meanwhile.
        auto* loop = loopWithWork();

        if (loop == nullptr)
            continue;

        ++loop->helpers;
        guard.unlock();
        runIterations (*loop, self);
        guard.lock();

        if (--loop->helpers == 0)
            changed.notify_all();
    }
}

void ParallelFor::notify()
{
    {
        // Taken so that a worker between asking done and falling asleep cannot miss it.
        const std::scoped_lock guard (lock);
    }
    changed.notify_all();
}

ParallelFor::Loop* ParallelFor::loopWithWork() const noexcept
{
    for (auto* loop : open)
        if (loop->next.load (std::memory_order_relaxed) < loop->count)
            return loop;

    return nullptr;
}

void ParallelFor::runIterations (Loop& loop, int worker) noexcept
{
    for (auto index = loop.next.fetch_add (1, std::memory_order_relaxed); index < loop.count; index = loop.next.fetch_add (1, std::memory_order_relaxed))
    {
        try
        {
            (*loop.body) (index, worker);
        }
        catch (...)
        {
            if (! loop.failed.exchange (true))
                loop.failure = std::current_exception();

            loop.next.store (loop.count, std::memory_order_relaxed);
        }
    }
}
} // namespace tarvox
