/*
 * Keeps a result's floats on disk and reads them back, from one file of its own, a range of a
 * shared unnamed file, or several unnamed files striped together. The two create functions choose
 * among these by numOpen, a process-wide count that the constructors and destructor keep. Samples
 * go in through append, which buffers for a single file, or through writeAt, which eachPiece maps
 * onto the stripes. Call finish before reading, as it flushes the buffer and closes a named file.
 * A failed write clears ok for good, and later reads then return false.
 */
#include "batch/SpillFile.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <sys/resource.h>
#include <utility>

namespace tarvox
{
/** One unnamed file in a folder that holds many results, each in a range of its own. */
struct SpillFile::SharedFile
{
    std::unique_ptr<ScratchFile> file;
    // First byte not yet given to a result. It only grows, so ranges never overlap, even after an
    // earlier one is discarded.
    std::atomic<juce::int64> end { 0 };
};

namespace
{
    std::atomic<int> numOpen { 0 };

    /** Enough files that the threads of a wave seldom meet in one, and stripes long enough
        that a block's write is a few calls.
    */
    constexpr int maxStripes = 16;
    constexpr juce::int64 stripeBytes = juce::int64 { 1 } << 20;

    std::vector<std::unique_ptr<ScratchFile>> oneFile (std::unique_ptr<ScratchFile> file)
    {
        std::vector<std::unique_ptr<ScratchFile>> files;
        files.push_back (std::move (file));
        return files;
    }

    /** The folder's shared file, made when no result holds it; nothing where the file system
        takes no unnamed files.
    */
    std::shared_ptr<SpillFile::SharedFile> sharedFileIn (const juce::File& folder)
    {
        // Held while the file is created too, so two results in one folder cannot each make a
        // shared file.
        static std::mutex mutex;
        // Weak pointers leave ownership with the results: the file goes when the last of them
        // does, and its expired entry is swept out on a later call.
        static std::map<juce::String, std::weak_ptr<SpillFile::SharedFile>> files;
        const std::scoped_lock lock (mutex);

        std::erase_if (files, [] (const auto& entry) { return entry.second.expired(); });
        auto& entry = files[folder.getFullPathName()];

        if (auto existing = entry.lock())
            return existing;

        auto file = ScratchFile::create (folder, ScratchFile::Purpose::spill);

        if (file == nullptr || ! file->isUnnamed())
            return nullptr;

        auto created = std::make_shared<SpillFile::SharedFile>();
        created->file = std::move (file);
        entry = created;
        return created;
    }
} // namespace

std::unique_ptr<SpillFile> SpillFile::create (const juce::File& outputFile, juce::int64 numBytes, int* error)
{
    const auto folder = outputFile.getParentDirectory();

    // Named files are never counted here, as finish closes them and they hold no descriptor while
    // they wait.
    if (numOpen.load() < maxOpenAtOnce())
    {
        if (auto scratch = ScratchFile::create (folder, ScratchFile::Purpose::spill, true, error))
            return std::unique_ptr<SpillFile> (new SpillFile (oneFile (std::move (scratch))));

        return nullptr;
    }

    if (auto sharedFile = sharedFileIn (folder))
    {
        // Claims the range in one atomic step, so results created at the same time get separate
        // ranges without a lock.
        const auto offset = sharedFile->end.fetch_add (numBytes);
        return std::unique_ptr<SpillFile> (new SpillFile (std::move (sharedFile), offset, numBytes));
    }

    // Where the file system names every file, a name each costs no descriptor in between.
    if (auto scratch = ScratchFile::create (folder, ScratchFile::Purpose::spill, false, error))
        return std::unique_ptr<SpillFile> (new SpillFile (oneFile (std::move (scratch))));

    return nullptr;
}

std::unique_ptr<SpillFile> SpillFile::createStriped (const juce::File& outputFile, juce::int64 numBytes, int numWriters, int* error)
{
    const auto folder = outputFile.getParentDirectory();
    std::vector<std::unique_ptr<ScratchFile>> stripes;

    // The last term rounds up to whole stripes: 8 writers of 2.5 MiB get 3 files, as more would
    // stay empty.
    const auto wanted = std::min<juce::int64> ({ numWriters, maxStripes, (numBytes + stripeBytes - 1) / stripeBytes });

    // Files made in this loop enter numOpen only in the constructor, so they are added to the
    // count by hand.
    while (static_cast<juce::int64> (stripes.size()) < wanted && numOpen.load() + static_cast<int> (stripes.size()) < maxOpenAtOnce())
    {
        auto scratch = ScratchFile::create (folder, ScratchFile::Purpose::spill);

        if (scratch == nullptr || ! scratch->isUnnamed())
            break;

        stripes.push_back (std::move (scratch));
    }

    // A single stripe gains nothing, so create decides afresh, including whether to use a shared
    // file.
    if (stripes.size() < 2)
        return create (outputFile, numBytes, error);

    return std::unique_ptr<SpillFile> (new SpillFile (std::move (stripes)));
}

int SpillFile::maxOpenAtOnce()
{
    // Readers, outputs, plans and the libraries' own files need a few hundred at most.
    constexpr rlim_t reserve = 256;
    rlimit limit {};

    if (::getrlimit (RLIMIT_NOFILE, &limit) != 0)
        return static_cast<int> (reserve);

    const auto open = limit.rlim_cur == RLIM_INFINITY ? rlim_t { 1 } << 20 : limit.rlim_cur;
    // A limit of 1024 gives 768. Up to 512 half is taken instead, so a limit of 256 still leaves
    // 128 rather than nothing.
    return static_cast<int> (std::min<rlim_t> (rlim_t { 1 } << 20, open > 2 * reserve ? open - reserve : open / 2));
}

SpillFile::SpillFile (std::vector<std::unique_ptr<ScratchFile>> files)
    : own (std::move (files)), scratch (*own.front()), writes (scratch)
{
    if (scratch.isUnnamed())
        numOpen += static_cast<int> (own.size());
}

// The members are declared in the order shared, scratch, offset, writes, and each initialiser here
// relies on the ones before it; reordering them would bind scratch through an empty pointer.
SpillFile::SpillFile (std::shared_ptr<SharedFile> sharedToUse, juce::int64 offsetToUse, juce::int64 numBytes)
    : shared (std::move (sharedToUse)), scratch (*shared->file), offset (offsetToUse), capacity (numBytes), writes (scratch, offset)
{
}

SpillFile::~SpillFile()
{
    // The shared file outlives this result while others hold it, so only this range is given up.
    if (shared != nullptr)
        scratch.discard (offset, capacity);
    else if (scratch.isUnnamed())
        numOpen -= static_cast<int> (own.size());
}

template <typename Transfer>
bool SpillFile::eachPiece (juce::int64 byteOffset, juce::int64 numBytes, Transfer&& transfer) const
{
    // For a file of its own offset is 0; in a shared file it shifts the piece to the start of the
    // range.
    if (own.size() < 2)
        return transfer (scratch, offset + byteOffset, juce::int64 { 0 }, numBytes);

    const auto numStripes = static_cast<juce::int64> (own.size());

    for (juce::int64 done = 0; done < numBytes;)
    {
        const auto at = byteOffset + done;
        const auto stripe = at / stripeBytes;
        const auto piece = std::min (numBytes - done, stripeBytes - at % stripeBytes);

        // Stripes go round the files in turn. With 3 files, 1 MiB from byte 3.5 MiB starts in
        // stripe 3: file 0 at 1.5 MiB takes 0.5 MiB, then file 1 at 1 MiB takes the rest.
        if (! transfer (*own[static_cast<size_t> (stripe % numStripes)], stripe / numStripes * stripeBytes + at % stripeBytes, done, piece))
            return false;

        done += piece;
    }

    return true;
}

bool SpillFile::failedIn (const ScratchFile& file)
{
    auto none = 0;
    // Stores the number only while error is still 0, so when several threads fail the first cause
    // stays.
    error.compare_exchange_strong (none, file.lastError());
    ok = false;
    return false;
}

bool SpillFile::append (const float* samples, int count)
{
    const auto numBytes = static_cast<juce::int64> (count) * static_cast<juce::int64> (sizeof (float));

    // A range of a shared file ends where the next result's begins.
    if (shared != nullptr && written + numBytes > capacity)
        ok = false;

    // The stripes are written where the samples belong; the buffer serves one file.
    if (own.size() > 1)
        return writeAt (samples, count, std::exchange (written, written + numBytes) / static_cast<juce::int64> (sizeof (float)));

    written += numBytes;
    if (ok && ! writes.write (samples, static_cast<size_t> (numBytes)))
        failedIn (scratch);
    return ok;
}

bool SpillFile::writeAt (const float* samples, int count, juce::int64 sampleOffset)
{
    const auto numBytes = static_cast<juce::int64> (count) * static_cast<juce::int64> (sizeof (float));
    const auto at = sampleOffset * static_cast<juce::int64> (sizeof (float));

    if (shared != nullptr && at + numBytes > capacity)
        ok = false;

    const auto* bytes = reinterpret_cast<const char*> (samples);

    // A piece that does not get there marks the whole file failed.
    if (ok)
        eachPiece (at, numBytes, [this, bytes] (ScratchFile& file, juce::int64 position, juce::int64 done, juce::int64 piece) { return file.writeAt (bytes + done, static_cast<size_t> (piece), position) || failedIn (file); });

    return ok;
}

bool SpillFile::finish()
{
    if (! writes.flush())
        failedIn (scratch);
    writes.release();

    // An unnamed file must stay open, as it can be reached only through its descriptor; a named
    // one is reopened by name to read.
    if (! scratch.isUnnamed() && ! scratch.close())
        failedIn (scratch);

    return ok;
}

bool SpillFile::readSamples (float* destination, int count, juce::int64 sampleOffset) const
{
    const auto bytes = static_cast<size_t> (count) * sizeof (float);
    const auto at = sampleOffset * static_cast<juce::int64> (sizeof (float));

    if (! ok)
        return false;

    if (scratch.isUnnamed())
    {
        auto* into = reinterpret_cast<char*> (destination);
        return eachPiece (at, static_cast<juce::int64> (bytes), [into] (ScratchFile& file, juce::int64 position, juce::int64 done, juce::int64 piece) { return file.readAt (into + done, static_cast<size_t> (piece), position); });
    }

    // Opened anew for each call, so no descriptor is held between reads.
    juce::FileInputStream input (scratch.getName());
    return input.openedOk() && input.setPosition (at) && input.read (destination, static_cast<int> (bytes)) == static_cast<int> (bytes);
}

bool SpillFile::readInto (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) const
{
    if (! ok)
        return false;

    buffer.setSize (numChannels, numSamples, false, false, false);

    if (scratch.isUnnamed())
    {
        // Channels lie one after the other, so with 1000 samples each, channel 2 starts at sample
        // 2000.
        for (int c = 0; c < numChannels; ++c)
            if (! readSamples (buffer.getWritePointer (c), numSamples, static_cast<juce::int64> (c) * numSamples))
                return false;

        return true;
    }

    juce::FileInputStream input (scratch.getName());

    if (! input.openedOk())
        return false;

    constexpr int samplesPerRead = 1 << 24; // a read's byte count is an int

    // One stream runs through the file in its stored order, so no seek is needed. A channel of
    // 20,000,000 samples takes two reads, of 16,777,216 and 3,222,784.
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
