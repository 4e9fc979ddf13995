#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** Uniform noise in [-1, 1), the same for the same seed. */
juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, juce::int64 seed);

/** A buffer of numChannels channels holding the given samples in every channel. */
juce::AudioBuffer<float> makeBuffer (int numChannels, const std::vector<float>& samples);
