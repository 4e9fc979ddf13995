#pragma once

#include "base/SourceMetadata.h"

namespace tarvox
{
/** The chunks of a little-endian WAV stream that its outputs carry (see SourceMetadata), read
    from anywhere in the file, before or after its samples. A chunk that is too large, cut
    short or, for "cue " and smpl, inconsistent is left out, as is everything after a chunk
    that runs past the end; nothing here ever refuses the file.
*/
std::vector<SourceMetadata::Chunk> readMetadataChunks (juce::InputStream& stream);
} // namespace tarvox
