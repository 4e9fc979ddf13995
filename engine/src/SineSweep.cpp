/*
 * Makes an exponential sine sweep and the inverse that, convolved with it, gathers it back into an
 * impulse. The inverse is computed from the finished sweep samples, fades included, so the sweep
 * must exist first. Both can be had in memory or written as two WAV files side by side. Making and
 * writing do not check the settings, so findProblem must have passed them.
 */
#include "tarvox/SineSweep.h"

#include "read/AudioLoading.h"
#include "write/WavWriter.h"

#include <cmath>
#include <complex>

namespace tarvox
{
namespace SineSweep
{
    namespace
    {
        constexpr double sweepLevel = 0.5011872336272722; // -6 dBFS

        /** The sweep's samples: the phase of an exponential sweep from startHz to endHz, under a
            half-Hann fade of a twentieth of a second (or a tenth of the sweep) at both ends.
        */
        juce::AudioBuffer<float> makeSweep (const Settings& settings, int numSamples)
        {
            juce::AudioBuffer<float> sweep (1, numSamples);
            // A natural logarithm, despite the name: 20 Hz to 20000 Hz gives about 6.9. The
            // exponentials below rely on that base.
            const auto octaves = std::log (settings.endHz / settings.startHz);
            // At 48000 Hz a long sweep fades over 2400 samples, while one of 0.1 seconds has 4800
            // samples and fades over 480.
            const auto fade = std::min (numSamples / 10, static_cast<int> (std::lround (0.05 * settings.sampleRate)));

            for (int n = 0; n < numSamples; ++n)
            {
                const auto t = n / settings.sampleRate;
                // The slope of this phase is the frequency, startHz * exp(t * octaves / seconds):
                // startHz at t = 0 and endHz at t = seconds.
                const auto phase = juce::MathConstants<double>::twoPi * settings.startHz * settings.seconds / octaves * (std::exp (t * octaves / settings.seconds) - 1.0);
                auto gain = sweepLevel;
                // The first and last samples have fromEdge 0 and so a gain of 0, which avoids a
                // click at either end.
                if (const auto fromEdge = std::min (n, numSamples - 1 - n); fromEdge < fade)
                    gain *= 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * fromEdge / fade);
                sweep.setSample (0, n, static_cast<float> (gain * std::sin (phase)));
            }

            return sweep;
        }

        /** The spectrum of samples at one frequency. */
        std::complex<double> spectrumAt (const juce::AudioBuffer<float>& samples, double hz, double sampleRate)
        {
            std::complex<double> sum;
            // Turning by one fixed step per sample replaces a sine and cosine for each, and allows
            // any frequency, not just those of an FFT's bins.
            const auto step = std::polar (1.0, -juce::MathConstants<double>::twoPi * hz / sampleRate);
            std::complex<double> turn (1.0, 0.0);

            for (int n = 0; n < samples.getNumSamples(); ++n, turn *= step)
                sum += static_cast<double> (samples.getSample (0, n)) * turn;

            return sum;
        }

        /** The time-reversed sweep, falling 6 dB an octave as the sweep's frequency falls, so that
            each octave gives the same energy back; scaled to a gain of one in the middle of the band.
        */
        juce::AudioBuffer<float> makeInverse (const juce::AudioBuffer<float>& sweep, const Settings& settings)
        {
            const auto numSamples = sweep.getNumSamples();
            const auto octaves = std::log (settings.endHz / settings.startHz);
            std::vector<double> inverse (static_cast<size_t> (numSamples));

            // The factor equals the reversed sweep's current frequency over endHz: it starts at 1
            // and, for 20 to 20000 Hz, ends near 0.001.
            for (int n = 0; n < numSamples; ++n)
                inverse[static_cast<size_t> (n)] = sweep.getSample (0, numSamples - 1 - n) * std::exp (-(n / settings.sampleRate) * octaves / settings.seconds);

            juce::AudioBuffer<float> result (1, numSamples);
            for (int n = 0; n < numSamples; ++n)
                result.setSample (0, n, static_cast<float> (inverse[static_cast<size_t> (n)]));

            // The geometric mean is the middle on a logarithmic scale: about 632 Hz for 20 to
            // 20000 Hz.
            const auto middle = std::sqrt (settings.startHz * settings.endHz);
            // Multiplying the two spectra gives the spectrum of the convolution, so its magnitude
            // is the gain to divide out. The final scaling starts again from the doubles, so
            // rounding to float is not applied twice.
            const auto gain = std::abs (spectrumAt (sweep, middle, settings.sampleRate) * spectrumAt (result, middle, settings.sampleRate));

            for (int n = 0; n < numSamples; ++n)
                result.setSample (0, n, static_cast<float> (inverse[static_cast<size_t> (n)] / gain));

            return result;
        }
    } // namespace

    juce::String findProblem (const Settings& settings)
    {
        // Writing each test as a negated range also refuses NaN, for which every comparison is
        // false.
        if (! (settings.sampleRate >= 8000.0 && settings.sampleRate <= 768000.0))
            return "The sample rate must be from 8000 to 768000 Hz";

        if (! (settings.seconds >= 0.1 && settings.seconds <= 600.0))
            return "The sweep must last from 0.1 to 600 seconds";

        // Beginning at 1 Hz or more and rising strictly keeps the logarithm finite and above zero,
        // as makeSweep divides by it.
        if (! (settings.startHz >= 1.0 && settings.startHz < settings.endHz && settings.endHz <= settings.sampleRate / 2.0))
            return "The sweep must rise from at least 1 Hz to at most half the sample rate";

        return {};
    }

    // "hall.wav" gives "hall-inverse.wav" in the same folder.
    juce::File inverseFileFor (const juce::File& sweepFile)
    {
        return sweepFile.getSiblingFile (sweepFile.getFileNameWithoutExtension() + "-inverse" + sweepFile.getFileExtension());
    }

    Signals make (const Settings& settings)
    {
        const auto sweep = makeSweep (settings, static_cast<int> (std::lround (settings.seconds * settings.sampleRate)));
        const auto inverse = makeInverse (sweep, settings);
        const auto* sweepSamples = sweep.getReadPointer (0);
        const auto* inverseSamples = inverse.getReadPointer (0);
        return { { sweepSamples, sweepSamples + sweep.getNumSamples() }, { inverseSamples, inverseSamples + inverse.getNumSamples() } };
    }

    juce::String write (const Settings& settings, const juce::File& sweepFile)
    {
        const auto sweep = makeSweep (settings, static_cast<int> (std::lround (settings.seconds * settings.sampleRate)));

        // The sweep goes first, and if it fails the inverse is not attempted; an empty result
        // means both were written.
        if (const auto reason = WavWriter::write (sweep, { sweepFile, settings.sampleRate, 32, 1.0 }); reason.isNotEmpty())
            return reason;

        return WavWriter::write (makeInverse (sweep, settings), { inverseFileFor (sweepFile), settings.sampleRate, 32, 1.0 });
    }

    // Loads the whole file to count its samples per channel. The reason text is dropped, so
    // callers get just the number.
    int lengthOf (const juce::File& sweepFile)
    {
        juce::String reason;
        return loadAudioFile (sweepFile, reason).buffer.getNumSamples();
    }
} // namespace SineSweep
} // namespace tarvox
