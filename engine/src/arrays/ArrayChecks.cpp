/*
 * Decides whether a call's arrays and options can be used, and works out the shape its results
 * will have. A check returns the first problem it meets as a Failure, or nothing when there is
 * none. The functions keep no state, but their order matters: resamples, and irFramesAtRate
 * through it, read the signals' rate without testing for it, so they rely on options that
 * findOptionProblem has accepted.
 */
#include "arrays/ArrayChecks.h"

#include "base/FailureTexts.h"
#include "shape/IrResampler.h"

#include <algorithm>
#include <sstream>

namespace tarvox::ArrayConvolution
{
// Beyond this a signal is more likely an array the wrong way round than audio.
constexpr int maxChannels = 256;

// The rates the loudness meter measures at, and more than the formats hold.
constexpr double lowestRate = 1000.0, highestRate = 768000.0;

std::string text (double value)
{
    // Default stream formatting gives up to six significant digits without trailing zeros: 0.5
    // reads "0.5", where std::to_string would give "0.500000".
    std::ostringstream out;
    out << value;
    return out.str();
}

Failure invalid (std::string reason)
{
    return { Failure::Kind::invalidArgument, std::move (reason) };
}

Failure engineFailure (const juce::String& reason)
{
    return { Failure::Kind::engine, reason.toStdString() };
}

bool isRate (double rate)
{
    // Both ends are allowed. NaN fails either comparison, so it is no rate.
    return rate >= lowestRate && rate <= highestRate;
}

std::optional<Failure> findShapeProblem (const SignalView& view)
{
    if (view.numChannels < 1 || view.numFrames < 1)
        return invalid (view.name + " holds no samples");

    if (view.numChannels > maxChannels)
        return invalid (view.name + " has " + std::to_string (view.numChannels) + " channels, more than the " + std::to_string (maxChannels)
                        + " the engine takes: are its channels and frames the other way round?");

    // Each input is measured alone here. A plain result is longer, signal + IR - 1 frames, so
    // passing this does not bound the result's length.
    if (view.numFrames > maxResultFrames)
        return invalid (FailureTexts::tooLongToConvolve (view.name).toStdString() + " (" + std::to_string (view.numFrames) + " frames, the longest result is "
                        + std::to_string (maxResultFrames) + ")");

    return std::nullopt;
}

std::optional<Failure> findOptionProblem (const Options& options)
{
    if (options.sampleRate.has_value() && ! isRate (*options.sampleRate))
        return invalid ("The sample rate must be from " + text (lowestRate) + " to " + text (highestRate) + " Hz, not " + text (*options.sampleRate));

    if (options.irSampleRate.has_value() && ! isRate (*options.irSampleRate))
        return invalid ("The impulse responses' sample rate must be from " + text (lowestRate) + " to " + text (highestRate) + " Hz, not " + text (*options.irSampleRate));

    // Guards the dereference of sampleRate in resamples, which tests for the IRs' rate alone.
    if (options.irSampleRate.has_value() && ! options.sampleRate.has_value())
        return invalid ("The impulse responses' sample rate needs the signals' sample rate too");

    // Written as a negated range so that NaN is refused too; wet < 0 || wet > 1 would let it
    // through.
    if (! (options.wet >= 0.0 && options.wet <= 1.0))
        return invalid ("The mix must be a wet share from 0 to 1, not " + text (options.wet));

    if (! options.normalise && (options.peakDbfs.has_value() || options.loudnessLufs.has_value()))
        return invalid ("A peak or loudness target needs normalising");

    if (options.peakDbfs.has_value() && ! (*options.peakDbfs >= -400.0 && *options.peakDbfs <= 0.0))
        return invalid ("The peak target must be from -400 to 0 dBFS, not " + text (*options.peakDbfs));

    if (options.loudnessLufs.has_value() && ! (*options.loudnessLufs >= -70.0 && *options.loudnessLufs <= 0.0))
        return invalid ("The loudness target must be from -70 to 0 LUFS, not " + text (*options.loudnessLufs));

    // Without a rate, Call holds 0.0, and measureLoudness would pass that to the meter.
    if (options.loudnessLufs.has_value() && ! options.sampleRate.has_value())
        return invalid ("A loudness target needs the signals' sample rate");

    if (const auto& measured = options.deconvolution)
    {
        // Has to come before the length check below, which multiplies by the rate.
        if (! options.sampleRate.has_value())
            return invalid ("Deconvolving needs the recordings' sample rate");

        if (measured->sweepFrames < 1 || measured->sweepFrames > maxResultFrames)
            return invalid ("The sweep must hold from 1 to " + std::to_string (maxResultFrames) + " frames, not " + std::to_string (measured->sweepFrames));

        if (measured->irSeconds.has_value() && ! (*measured->irSeconds >= 0.001 && *measured->irSeconds <= 3600.0))
            return invalid ("The impulse response's length must be from 0.001 to 3600 seconds, not " + text (*measured->irSeconds));

        // Compared in double, so the product cannot overflow an integer: 3600 seconds at 48000 Hz
        // are 172,800,000 frames. The range check above has already ruled out NaN.
        if (measured->irSeconds.has_value() && *measured->irSeconds * *options.sampleRate > static_cast<double> (maxResultFrames))
            return invalid ("The impulse response's length of " + text (*measured->irSeconds) + " seconds is more than the longest result at " + text (*options.sampleRate) + " Hz");
    }

    // Zero passes, and threadsFor turns it into one thread per core.
    if (options.threads < 0)
        return invalid ("The threads must be 0 (one per core) or more, not " + std::to_string (options.threads));

    return std::nullopt;
}

bool resamples (const Options& options)
{
    // Equal rates skip the resampler, and so does a missing IR rate, which means the IRs are
    // already at the signals' rate.
    return options.irSampleRate.has_value() && ! juce::exactlyEqual (*options.irSampleRate, *options.sampleRate);
}

/** The frames of an IR at the signals' rate. */
std::int64_t irFramesAtRate (const SignalView& ir, const Options& options)
{
    if (! resamples (options))
        return ir.numFrames;

    return IrResampler::resampledLength (static_cast<int> (ir.numFrames), *options.irSampleRate, *options.sampleRate);
}

int resultChannels (const SignalView& signal, const SignalView& ir, const Options& options)
{
    // Four IR channels with a stereo signal give two channels here, not max (2, 4) = 4. A mono
    // signal with the same IR still gives four, even with trueStereo set.
    if (options.trueStereo && ir.numChannels == 4 && signal.numChannels == 2)
        return 2;

    return std::max (signal.numChannels, ir.numChannels);
}
} // namespace tarvox::ArrayConvolution
