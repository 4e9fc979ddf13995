#pragma once

#include <juce_core/juce_core.h>

#include <memory>

//==============================================================================
/** A new file written through a buffer and then made durable: complete() flushes, syncs the
    data to the disk and closes, and reports any failure on the way, which a plain file stream
    keeps to itself. Creating never opens an existing file.
*/
class DurableFile final : public juce::OutputStream
{
public:
    /** Creates file, which must not exist yet; gives nothing if it cannot be created. */
    static std::unique_ptr<DurableFile> create (const juce::File& file);
    ~DurableFile() override;

    /** Writes everything out, syncs and closes; false if any of it, or any write, failed. */
    bool complete();

    void flush() override;
    bool setPosition (juce::int64 position) override;
    juce::int64 getPosition() override;
    bool write (const void* data, size_t numBytes) override;

private:
    struct Native;
    explicit DurableFile (std::unique_ptr<Native>);

    bool writeOut();

    std::unique_ptr<Native> native;
    juce::HeapBlock<char> buffer;
    size_t buffered = 0;
    juce::int64 position = 0;
    bool failed = false;
};

/** Makes a rename in folder durable; a failure changes nothing for the file itself. */
void syncFolder (const juce::File& folder);
