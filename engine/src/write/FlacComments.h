#pragma once

#include "write/FormatWriter.h"

#include <memory>
#include <string>
#include <vector>

namespace tarvox
{
/** A source's Vorbis comments in its FLAC output. The framework's writer gives the encoder no
    metadata, so the encoder writes a comment block of its vendor's alone; a stream between the
    writer and the file adds the comments to that block as it passes, and moves everything after
    it on by what they take.
*/
class FlacComments final : public FormatWriter::Addition
{
public:
    /** "NAME=value" each. */
    explicit FlacComments (std::vector<std::string> comments);
    ~FlacComments() override;

    juce::OutputStream& streamFor (juce::OutputStream& file) override;
    bool complete (DurableFile& file) override;
    std::vector<std::string> carried() const override;

    bool isEmpty() const noexcept { return comments.empty(); }

    class Insertion;

private:
    std::vector<std::string> comments;
    std::unique_ptr<Insertion> insertion;
};
} // namespace tarvox
