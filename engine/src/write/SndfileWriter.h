#pragma once

#include "tarvox/OutputFormat.h"
#include "write/FormatWriter.h"

#include <stop_token>

namespace tarvox
{
/** Writing a result as W64 or CAF, which libsndfile writes and the framework does not, into a
    file that replaces the previous one only once it is complete.
*/
namespace SndfileWriter
{
    /** Whether libsndfile writes the container here. */
    bool writes (OutputFormat::Container container) noexcept;

    /** As FormatWriter::prepare, for a container that libsndfile writes: layout.numSamples
        frames from convert, integers (8, 16 or 24 bits) or floats (32), at outputFile through a
        scratch file beside it. Nothing of the file but its samples depends on when it is
        written.
    */
    PreparedOutput prepare (OutputFormat::Container container, const FormatWriter::Layout& layout, const FormatWriter::Converter& convert, const juce::File& outputFile, const std::stop_token& stop = {});
} // namespace SndfileWriter
} // namespace tarvox
