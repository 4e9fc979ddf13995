#pragma once

#include "engine/ConvolutionEngine.h"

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

/** Uniform noise in [-1, 1), the same for the same seed. */
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, juce::int64 seed);

/** A buffer of numChannels channels holding the given samples in every channel. */
juce::AudioBuffer<float> makeBuffer (int numChannels, const std::vector<float>& samples);

/** Writes a WAV file through the framework; 32 bits are written as floating point. */
void writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate = 44100.0, int bits = 24);

/** Writes a PCM WAV file by hand: its header and the given data bytes. */
void writeRawWav (const juce::File& file, int numChannels, int bitsPerSample, int blockAlign, const std::vector<juce::uint8>& data, juce::uint32 declaredDataSize = 0, double sampleRate = 44100.0);

/** The linear convolution by its definition, in double precision. */
std::vector<double> directConvolution (const float* source, int sourceLength, const float* ir, int irLength);

/** The file's names in the folder, sorted. */
juce::StringArray listFileNames (const juce::File& folder);
