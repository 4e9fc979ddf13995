/*
 * Turns the held chunks and comments into report names; an id has no terminating zero, so its
 * length is given.
 */
#include "base/SourceMetadata.h"

namespace tarvox
{
std::vector<std::string> SourceMetadata::names() const
{
    std::vector<std::string> found;

    for (const auto& chunk : wavChunks)
        found.push_back (chunk.is ("LIST") ? "LIST/INFO" : juce::String (chunk.id, 4).trimEnd().toStdString());

    if (! vorbisComments.empty())
        found.push_back ("VORBIS_COMMENT");

    return found;
}
} // namespace tarvox
