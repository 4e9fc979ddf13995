#pragma once

#include "base/SourceMetadata.h"
#include "tarvox/OutputFormat.h"

#include <memory>

namespace tarvox
{
/** What of a source's metadata an output in container carries, in the form the container holds:
    the WAV chunks in WAV, the Vorbis comments in FLAC (but ReplayGain's, which describe a level
    the output no longer has), nothing in W64 or CAF. None when that is nothing.
*/
std::shared_ptr<const SourceMetadata> carriedMetadata (const std::shared_ptr<const SourceMetadata>& source, OutputFormat::Container container);
} // namespace tarvox
