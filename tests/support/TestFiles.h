#pragma once

#include "Signals.h"

#include "tarvox/BatchTypes.h"

#include <gtest/gtest.h>

#include <vector>

/** A fresh folder for each test, removed with everything in it afterwards. */
class TemporaryFolderTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    juce::File folder;
};

/** Writes a WAV file through the framework; 32 bits are written as floating point. */
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate = 44100.0, int bits = 24);

/** Writes a PCM WAV file by hand: its header and the given data bytes. */
void writeRawWav (const juce::File& file, int numChannels, int bitsPerSample, int blockAlign, const std::vector<juce::uint8>& data, juce::uint32 declaredDataSize = 0, double sampleRate = 44100.0);

/** The file's names in the folder, sorted. */
juce::StringArray listFileNames (const juce::File& folder);

/** What the open descriptors of a process refer to, as /proc shows them; a file without a name
    shows as its folder + "/#" + its inode + " (deleted)".
*/
juce::StringArray listOpenFiles (int processId);

/** How many of the process's open descriptors refer to files without a name in folder. */
int countUnnamedFilesOpenIn (const juce::File& folder, int processId);

/** The longest file name that folder takes: character (one byte or several) repeated, padded
    with "x", ending in ".wav".
*/
juce::String longestFileName (const juce::File& folder, const juce::String& character);

/** Writes text as the whole file in place, as the framework's own calls do not for a name
    too long to leave room for their temporary file.
*/
bool writeTextInPlace (const juce::File& file, const std::string& text);
