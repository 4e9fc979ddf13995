/*
 * Shares a call's work among threads and handles the sample memory it works on. runOnLanes hands
 * out whole jobs through an atomic counter, while forEachPiece cuts one long run of samples into
 * pieces for the same ParallelFor. A lane that runs out of jobs waits inside helpUntil, where it
 * can take on the work of lanes still busy.
 */
#include "arrays/ArrayWork.h"

#include "convolve/OverlapAddConvolver.h"
#include "read/FiniteSamples.h"
#include "tarvox/BatchTypes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#if JUCE_LINUX
    #include <sys/mman.h>
    #include <unistd.h>
#endif

namespace tarvox::ArrayConvolution
{

Machine Machine::now()
{
    static std::mutex lock;
    static Machine known;
    static std::optional<std::chrono::steady_clock::time_point> readAt;

    // Held during the reading as well, so callers arriving together wait for one reading instead
    // of each making their own.
    const std::scoped_lock guard (lock);
    const auto time = std::chrono::steady_clock::now();

    if (! readAt.has_value() || time - *readAt > std::chrono::seconds (1))
    {
        known = { OverlapAddConvolver::defaultNumThreads(), MemoryLimits::ofThisMachine().physicalBytes };
        readAt = time;
    }

    return known;
}

int threadsFor (int asked, std::size_t numJobs)
{
    const auto cores = Machine::now().cores;

    if (asked <= 0)
        return cores;

    // With 8 cores, asking for 16 gives 8 threads for 3 jobs, but 12 for 12 jobs.
    return static_cast<int> (std::min<std::size_t> (static_cast<std::size_t> (asked), std::max<std::size_t> (numJobs, static_cast<std::size_t> (cores))));
}

void runOnLanes (ParallelFor& threads, std::size_t count, const std::stop_token& stop, const std::function<void (std::size_t job, int lane)>& work)
{
    // Two counters, as the last job can be taken long before it is finished.
    std::atomic<std::size_t> next { 0 }, done { 0 };

    const auto laneWork = [&] (int lane) {
        for (auto job = next.fetch_add (1); job < count; job = next.fetch_add (1))
        {
            if (! stop.stop_requested())
                work (job, lane);

            // Passed-over jobs count as done too; otherwise the lanes waiting below would never be
            // released after a stop.
            if (done.fetch_add (1) + 1 == count)
                threads.notify();
        }

        threads.helpUntil ([&] { return done.load() == count; }, {});
    };

    // Declared after the counters and laneWork, so its threads are joined before what they refer
    // to is destroyed.
    std::vector<std::jthread> others;

    for (int lane = 1; lane < threads.getNumThreads(); ++lane)
    {
        try
        {
            others.emplace_back ([&threads, &laneWork, lane] {
                const ParallelFor::Worker worker (threads, lane);
                laneWork (lane);
            });
        }
        catch (const std::system_error&)
        {
            // Fewer lanes do the same work.
            break;
        }
    }

    laneWork (0);
}

void multiplyInto (const float* samples, float* destination, std::int64_t count, double gain) noexcept
{
    constexpr double largest = std::numeric_limits<float>::max();

    for (std::int64_t i = 0; i < count; ++i)
    {
        const auto product = static_cast<double> (samples[i]) * gain;
        // Limited before the cast, as converting a double beyond the float range is undefined.
        // 3e38 with a gain of 2 ends at about 3.4e38.
        destination[i] = static_cast<float> (product > -largest ? (product < largest ? product : largest) : -largest);
    }
}

std::unique_ptr<float[]> allocateSamples (int numChannels, std::int64_t numFrames)
{
    const auto count = static_cast<size_t> (numChannels) * static_cast<size_t> (numFrames);
    // Plain new leaves the floats unset, where make_unique would write zeros to all of them first.
    std::unique_ptr<float[]> samples (new float[count]);

#if JUCE_LINUX
    constexpr size_t large = size_t { 8 } << 20;

    if (const auto bytes = count * sizeof (float); bytes >= large)
    {
        const auto page = static_cast<uintptr_t> (sysconf (_SC_PAGESIZE));
        // madvise needs a page-aligned start. Rounding the start up and the end down keeps the
        // advice inside this allocation: with 4096-byte pages, address 10000 becomes 12288.
        const auto begin = (reinterpret_cast<uintptr_t> (samples.get()) + page - 1) / page * page;
        const auto end = (reinterpret_cast<uintptr_t> (samples.get()) + bytes) / page * page;
        madvise (reinterpret_cast<void*> (begin), end - begin, MADV_HUGEPAGE);
    }
#endif

    return samples;
}

void forEachPiece (ParallelFor& threads, std::int64_t total, const std::function<void (std::int64_t start, std::int64_t count)>& body)
{
    constexpr std::int64_t pieceLength = 1 << 16;

    // Rounds up, so 150,000 samples make three pieces, the last of 18,928. Pieces can run at the
    // same time, so body must guard whatever they share.
    threads.run (static_cast<int> ((total + pieceLength - 1) / pieceLength), [&] (int piece, int) {
        const auto start = piece * pieceLength;
        body (start, std::min (pieceLength, total - start));
    });
}

bool holdsOnlyNumbers (const SignalView& view, ParallelFor& threads)
{
    std::atomic<bool> numbers { true };

    // The channels lie one after another, so they are checked as a single run, and a piece may
    // span two channels.
    forEachPiece (threads, view.numChannels * view.numFrames, [&] (std::int64_t start, std::int64_t count) {
        if (! holdsOnlyFiniteSamples (ViewBuffer ({ {}, view.samples + start, 1, count }).get()))
            numbers = false;
    });

    return numbers;
}
} // namespace tarvox::ArrayConvolution
