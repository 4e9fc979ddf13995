#pragma once

#include "read/header/AudioHeaderCheck.h"

namespace tarvox
{
/** Checks a WAV stream whose RIFF, RIFX (bigEndian), RF64 or BW64 (rf64) header has just been
    read. The format chunk is rebuilt to say what its samples really are.
*/
AudioHeaderCheck checkWavHeader (juce::InputStream& stream, bool bigEndian, bool rf64);

/** Checks a WAV format chunk's body (in the file's byte order) and puts what it says into
    layout, with the block align and the sample width rebuilt as the reader must see them;
    false when its samples are not read. W64 files hold the same format chunk.
*/
bool checkWavFormat (juce::MemoryBlock body, bool bigEndian, CheckedAudioLayout& layout);
} // namespace tarvox
