#include "batch/SpillFile.h"

#include <algorithm>
#include <atomic>
#include <sys/resource.h>

namespace tarvox
{
namespace
{
    std::atomic<int> numOpen { 0 };
} // namespace

std::unique_ptr<SpillFile> SpillFile::create (const juce::File& outputFile)
{
    auto scratch = ScratchFile::create (outputFile.getParentDirectory(), ScratchFile::Purpose::spill, numOpen.load() < maxOpenAtOnce());

    if (scratch == nullptr)
        return nullptr;

    return std::unique_ptr<SpillFile> (new SpillFile (std::move (scratch)));
}

int SpillFile::maxOpenAtOnce()
{
    // Readers, outputs, plans and the libraries' own files need a few hundred at most.
    constexpr rlim_t reserve = 256;
    rlimit limit {};

    if (::getrlimit (RLIMIT_NOFILE, &limit) != 0)
        return static_cast<int> (reserve);

    const auto open = limit.rlim_cur == RLIM_INFINITY ? rlim_t { 1 } << 20 : limit.rlim_cur;
    return static_cast<int> (std::min<rlim_t> (rlim_t { 1 } << 20, open > 2 * reserve ? open - reserve : open / 2));
}

SpillFile::SpillFile (std::unique_ptr<ScratchFile> scratchToUse)
    : scratch (std::move (scratchToUse)), writes (*scratch)
{
    if (scratch->isUnnamed())
        ++numOpen;
}

SpillFile::~SpillFile()
{
    if (scratch->isUnnamed())
        --numOpen;
}

bool SpillFile::append (const float* samples, int count)
{
    ok = writes.write (samples, static_cast<size_t> (count) * sizeof (float)) && ok;
    return ok;
}

bool SpillFile::finish()
{
    ok = writes.flush() && ok;
    writes.release();

    if (! scratch->isUnnamed())
        ok = scratch->close() && ok;

    return ok;
}

bool SpillFile::readInto (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) const
{
    if (! ok)
        return false;

    buffer.setSize (numChannels, numSamples, false, false, false);
    const auto channelBytes = static_cast<size_t> (numSamples) * sizeof (float);

    if (scratch->isUnnamed())
    {
        for (int c = 0; c < numChannels; ++c)
            if (! scratch->readAt (buffer.getWritePointer (c), channelBytes, static_cast<juce::int64> (channelBytes) * c))
                return false;

        return true;
    }

    juce::FileInputStream input (scratch->getName());

    if (! input.openedOk())
        return false;

    constexpr int samplesPerRead = 1 << 24; // a read's byte count is an int

    for (int c = 0; c < numChannels; ++c)
        for (int start = 0; start < numSamples; start += samplesPerRead)
        {
            const auto bytes = juce::jmin (samplesPerRead, numSamples - start) * static_cast<int> (sizeof (float));
            if (input.read (buffer.getWritePointer (c, start), bytes) != bytes)
                return false;
        }

    return true;
}
} // namespace tarvox
