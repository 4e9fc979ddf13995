#pragma once

#include <juce_core/juce_core.h>

namespace tarvox
{
/** FFTW's record of the fastest plans it has measured, kept per user and machine, so that
    measuring is paid once. Like FFTW's planner, neither operation is thread-safe.
*/
namespace FftwWisdom
{
    /** $XDG_CACHE_HOME/tarvox/fftwf-wisdom, or ~/.cache/tarvox/fftwf-wisdom. */
    juce::File getFile();

    /** Reads the file into FFTW, once per process. A missing or unreadable file only means that
        plans are measured anew.
    */
    void load();

    /** Writes FFTW's wisdom back when planning has added to it. The file is replaced whole by a
        rename, so a reader never sees half of it; a failure only costs the next run its planning.
    */
    void save();
} // namespace FftwWisdom
} // namespace tarvox
