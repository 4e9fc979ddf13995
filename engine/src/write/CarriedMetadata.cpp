/*
 * Filters a source's metadata into a new object for one output container and leaves the shared
 * source as it is.
 */
#include "write/CarriedMetadata.h"

namespace tarvox
{
std::shared_ptr<const SourceMetadata> carriedMetadata (const std::shared_ptr<const SourceMetadata>& source, OutputFormat::Container container)
{
    if (source == nullptr || source->isEmpty())
        return nullptr;

    auto carried = std::make_shared<SourceMetadata>();

    if (container == OutputFormat::Container::wav)
        carried->wavChunks = source->wavChunks;

    if (container == OutputFormat::Container::flac)
        for (const auto& comment : source->vorbisComments)
            if (! juce::String (comment).startsWithIgnoreCase ("REPLAYGAIN_"))
                carried->vorbisComments.push_back (comment);

    // A FLAC output whose source held only ReplayGain comments ends here with null instead of an
    // empty object.
    return carried->isEmpty() ? nullptr : carried;
}
} // namespace tarvox
