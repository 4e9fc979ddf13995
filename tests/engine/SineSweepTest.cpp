/*
 * Tests the sine sweep from its settings to a measured impulse response. One test covers settings
 * that must be refused, one plays a sweep through a synthetic system and recovers that system with
 * the batch engine, and one compares the samples made in memory with those in the files. In the
 * recovery test the order matters: SineSweep::write produces both the sweep and its inverse, the
 * recording is built from the sweep as loaded, and the inverse then serves as the batch's impulse
 * response.
 */
#include "tarvox/SineSweep.h"
#include "ReferenceConvolution.h"
#include "TestFiles.h"
#include "base/AlignedFloats.h"
#include "fft/RealFft.h"
#include "read/AudioLoading.h"
#include "tarvox/ConvolutionEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

using namespace tarvox;

namespace
{
// A loading error is recorded as a test failure but does not stop the test; the caller still gets
// whatever buffer came back.
juce::AudioBuffer<float> load (const juce::File& file)
{
    juce::String error;
    auto audio = loadAudioFile (file, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return std::move (audio.buffer);
}

/** The spectrum of samples over the bins of an FFT of 2^order, from 0 to half the rate. */
std::vector<std::complex<float>> spectrumOf (const std::vector<float>& samples, int order)
{
    auto fft = RealFft::create (order);
    AlignedFloats time (static_cast<size_t> (fft->getSize())), bins (fft->getSpectrumFloats());
    // Shorter input is padded with zeros up to the FFT's size, and longer input is cut there by
    // the copy below.
    std::fill (time.data(), time.data() + fft->getSize(), 0.0f);
    std::copy (samples.begin(), samples.begin() + std::min<std::ptrdiff_t> (static_cast<std::ptrdiff_t> (samples.size()), fft->getSize()), time.data());
    fft->forward (time.data(), bins.data());
    std::vector<std::complex<float>> spectrum (static_cast<size_t> (fft->getSize() / 2 + 1));
    // The bins hold real and imaginary parts in turn, so bin k sits at floats 2k and 2k + 1.
    for (size_t k = 0; k < spectrum.size(); ++k)
        spectrum[k] = { bins.data()[2 * k], bins.data()[2 * k + 1] };
    return spectrum;
}

class SineSweepTest : public TemporaryFolderTest
{
};
} // namespace

TEST_F (SineSweepTest, RefusesWhatCannotBeASweep)
{
    EXPECT_TRUE (SineSweep::findProblem ({}).isEmpty());
    // Half of 48000 is 24000, so an end at 30000 Hz cannot be represented.
    EXPECT_FALSE (SineSweep::findProblem ({ 48000.0, 10.0, 20.0, 30000.0 }).isEmpty()) << "above half the rate";
    EXPECT_FALSE (SineSweep::findProblem ({ 48000.0, 10.0, 200.0, 100.0 }).isEmpty()) << "falling";
    EXPECT_FALSE (SineSweep::findProblem ({ 48000.0, 0.0, 20.0, 20000.0 }).isEmpty()) << "no length";
    EXPECT_EQ (SineSweep::inverseFileFor (juce::File ("/m/sweep.wav")), juce::File ("/m/sweep-inverse.wav"));
}

TEST_F (SineSweepTest, RecoversAKnownResponseFromARecordingWithNoiseAndASecondHarmonic)
{
    constexpr double rate = 48000.0;
    const SineSweep::Settings settings { rate, 3.0, 20.0, 20000.0 };
    const auto sweepFile = folder.getChildFile ("sweep.wav");
    ASSERT_EQ (SineSweep::write (settings, sweepFile), juce::String());
    const auto sweep = load (sweepFile);
    const auto sweepLength = sweep.getNumSamples();
    // 3 seconds at 48000 samples per second.
    ASSERT_EQ (sweepLength, 144000);
    EXPECT_NEAR (sweep.getMagnitude (0, 0, sweepLength), 0.5f, 0.01f) << "at -6 dBFS";

    // A low-pass (a windowed sinc at 6 kHz, its peak at sample 20) and two reflections.
    constexpr int taps = 41, irLength = 12000;
    juce::AudioBuffer<float> system (1, irLength);
    system.clear();
    for (int n = 0; n < taps; ++n)
    {
        // x runs from -20 to 20. At x = 0 the sinc is 0/0, so its limit of 1 is put in by hand.
        const auto x = n - taps / 2;
        const auto sinc = x == 0 ? 1.0 : std::sin (juce::MathConstants<double>::twoPi * 6000.0 / rate * x) / (juce::MathConstants<double>::twoPi * 6000.0 / rate * x);
        // Using n + 1 over taps + 1 keeps the end taps above zero and puts the window's top on the
        // middle tap: at n = 20 it is 0.5 - 0.5 cos(pi) = 1, which makes that tap 0.8.
        const auto window = 0.5 - 0.5 * std::cos (juce::MathConstants<double>::twoPi * (n + 1) / (taps + 1));
        const auto tap = static_cast<float> (0.8 * sinc * window);
        system.addSample (0, n, tap);
        // The reflections end at samples 3040 and 7040, well inside the 12000 of the response.
        system.addSample (0, n + 3000, 0.4f * tap);
        system.addSample (0, n + 7000, -0.2f * tap);
    }

    // The sweep played with a second harmonic 40 dB below it (2 sin^2 - 1 = -cos 2x under the
    // sweep's envelope, its -6 dBFS faded at both ends), through the system, then a quiet noise.
    juce::AudioBuffer<float> played (1, sweepLength + 48000);
    played.clear();
    // 0.05 seconds at 48000 is 2400 samples.
    const auto fade = static_cast<int> (0.05 * rate);
    for (int n = 0; n < sweepLength; ++n)
    {
        const auto fromEdge = std::min (n, sweepLength - 1 - n);
        const auto envelope = 0.5 * (fromEdge < fade ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * fromEdge / fade) : 1.0);
        const double s = sweep.getSample (0, n);
        // With s = e sin x, 2s²/e - e equals -e cos 2x, and the factor 0.01 puts it 40 dB down.
        // The envelope is zero at the first and last sample, where the division has to be skipped.
        played.setSample (0, n, static_cast<float> (s + (envelope > 0.0 ? 0.01 * (2.0 * s * s / envelope - envelope) : 0.0)));
    }
    auto recording = wholeResultFftConvolution (played, system);
    // The full convolution is 11999 samples longer than what was played; the content is kept and
    // the tail cut.
    recording.setSize (1, played.getNumSamples(), true);
    juce::Random noise (7);
    for (int n = 0; n < recording.getNumSamples(); ++n)
        recording.addSample (0, n, 1.0e-5f * (noise.nextFloat() * 2.0f - 1.0f));
    writeWav (folder.getChildFile ("take.wav"), recording, rate, 32);

    BatchOptions options;
    // Normalising would change the response's level, and the comparison below is of absolute
    // values.
    options.normalise = false;
    options.outputFormat.depth = OutputFormat::Depth::float32;
    // The second value is a length in seconds: 0.25 at 48000 gives the 12000 samples expected
    // below.
    options.deconvolution = BatchOptions::Deconvolution { sweepLength, 0.25 };
    juce::StringArray errors;
    ASSERT_EQ (ConvolutionEngine::processBatch ({ { folder.getChildFile ("take.wav"), folder.getChildFile ("ir.wav") } }, SineSweep::inverseFileFor (sweepFile), true, errors, {}, options), 1) << errors.joinIntoString ("\n");

    const auto measured = load (folder.getChildFile ("ir.wav"));
    ASSERT_EQ (measured.getNumSamples(), 12000);
    const auto* samples = measured.getReadPointer (0);
    // The comparison is by magnitude, so a negative peak would count too; the tallest tap is the
    // middle one, at sample 20.
    EXPECT_EQ (std::max_element (samples, samples + 12000, [] (float a, float b) { return std::abs (a) < std::abs (b); }) - samples, taps / 2) << "the peak at the system's";

    // No sweep measures what lies outside its band, so the truth is the system as the sweep
    // sees it: through the sweep and its inverse, from time zero, the same length. In the band
    // the sweep covers well, the measurement must be that, 45 dB below its peak.
    const auto bandLimited = wholeResultFftConvolution (wholeResultFftConvolution (sweep, load (SineSweep::inverseFileFor (sweepFile))), system);
    const auto* seen = bandLimited.getReadPointer (0, sweepLength - 1);
    // 2^14 is 16384, enough to hold all 12000 samples without cutting; a bin is about 2.93 Hz
    // wide.
    constexpr int order = 14;
    const auto truth = spectrumOf (std::vector<float> (seen, seen + 12000), order);
    const auto found = spectrumOf (std::vector<float> (samples, samples + 12000), order);
    float peak = 0.0f, worst = 0.0f;
    for (size_t k = 0; k < truth.size(); ++k)
    {
        const auto hz = k * rate / (1 << order);
        peak = std::max (peak, std::abs (truth[k]));
        // The error counts from 40 Hz to 10 kHz, an octave inside each end of the sweep, while the
        // peak is taken over all bins.
        if (hz >= 2.0 * settings.startHz && hz <= settings.endHz / 2.0)
            worst = std::max (worst, std::abs (found[k] - truth[k]));
    }
    EXPECT_LT (20.0 * std::log10 (worst / peak), -45.0) << "the in-band error, in dB below the response's peak";
}

TEST_F (SineSweepTest, MakesTheSamplesItWritesToBothFiles)
{
    // The first case ends exactly at half its rate, the highest end frequency that can be
    // represented. The second writes over the first one's files.
    for (const SineSweep::Settings settings : { SineSweep::Settings { 8000.0, 0.5, 100.0, 4000.0 }, SineSweep::Settings { 44100.0, 2.0, 20.0, 20000.0 } })
    {
        SCOPED_TRACE (settings.sampleRate);
        const auto sweepFile = folder.getChildFile ("sweep.wav");
        ASSERT_EQ (SineSweep::write (settings, sweepFile), juce::String());
        const auto signals = SineSweep::make (settings);

        for (const auto& [file, samples] : { std::pair { sweepFile, &signals.sweep }, std::pair { SineSweep::inverseFileFor (sweepFile), &signals.inverse } })
        {
            const auto written = load (file);
            ASSERT_EQ (written.getNumChannels(), 1);
            ASSERT_EQ (static_cast<size_t> (written.getNumSamples()), samples->size());
            // Exact equality is intended: the files must hold the very floats that make returns,
            // with no rounding on the way.
            EXPECT_TRUE (std::equal (samples->begin(), samples->end(), written.getReadPointer (0))) << file.getFileName();
        }
    }
}
