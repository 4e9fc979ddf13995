/*
 * Turns a source and an IR into a finished result, and a held result into a prepared output file,
 * as the batch's options say. The IR is shaped first; makeResult then fetches it at the right rate
 * from a cache shared by the lanes, convolves, and applies alignment, mix and length in that
 * order. Later, prepare picks a writer by container and dither, and countClipped counts at the
 * same output gain. The options are only read, so the cache is what the lanes have to lock.
 */
#include "batch/ResultRecipe.h"

#include "base/BitDepth.h"
#include "base/FailureTexts.h"
#include "base/Peak.h"
#include "convolve/FftConvolution.h"
#include "files/DurableFile.h"
#include "shape/Clipping.h"
#include "shape/IrResampler.h"
#include "shape/Trimming.h"
#include "shape/WetDryMix.h"
#include "write/CarriedMetadata.h"
#include "write/Dither.h"
#include "write/FlacComments.h"
#include "write/FormatWriter.h"
#include "write/SampleConverter.h"
#include "write/SndfileWriter.h"
#include "write/WavWriter.h"

#include <cerrno>
#include <cmath>

namespace tarvox
{
ResultRecipe::ResultRecipe (const BatchOptions& batchOptions, OverlapAddConvolver::Options optionsForConvolvers)
    : options (batchOptions), convolverOptions (std::move (optionsForConvolvers))
{
}

void ResultRecipe::shapeImpulseResponse (juce::AudioBuffer<float>& ir, double sampleRate) const
{
    // The lead-in goes first, so the early part further down is measured from the trimmed start.
    if (options.irTrimStartDb.has_value())
        ir = Trimming::cutLeadIn (ir, *options.irTrimStartDb);

    if (options.irTrimTailDb.has_value())
        ir = Trimming::cutTail (ir, *options.irTrimTailDb, Trimming::tailFadeLength (sampleRate));

    // With earlyTargets set the IR stays whole here, and the early part has to be asked for
    // through earlyPartOf.
    if (options.earlyMs.has_value() && ! options.earlyTargets)
        ir = earlyPartOf (ir, sampleRate);
}

juce::AudioBuffer<float> ResultRecipe::earlyPartOf (const juce::AudioBuffer<float>& shapedIr, double sampleRate) const
{
    return Trimming::cutEarly (shapedIr, Trimming::earlyLength (options.earlyMs.value_or (0.0), sampleRate), Trimming::earlyFadeLength (sampleRate));
}

// True when no option asks for more than convolving source and IR as they are. Trimming the IR
// doesn't count, as it changes the IR beforehand and not the convolution.
bool ResultRecipe::convolvesPlainly() const noexcept
{
    const WetDryMix::Amounts mix { options.wet, options.dry };
    return ! options.resampleIr && mix.isDefault() && ! options.keepLength && ! options.trueStereo && ! options.deconvolution.has_value() && ! options.alignToPeak
           && ! options.matchEnergy;
}

ResultRecipe::RateIr* ResultRecipe::findIr (const juce::AudioBuffer<float>& ir, double irRate, double sourceRate, juce::String& reason)
{
    // Without resampling the key holds the IR's own rate, so sources of every rate share one
    // entry.
    const auto rate = options.resampleIr ? sourceRate : irRate;
    // Held while an entry is built, so two lanes that ask for the same IR don't both resample it;
    // the second finds it ready.
    const std::scoped_lock lock (irByRateLock);

    // The IR is known by its address, so it has to stay in place and unchanged as long as its
    // entries are in use.
    const auto key = std::pair<const void*, double> (&ir, rate);

    if (const auto found = irByRate.find (key); found != irByRate.end())
        return found->second.get();

    auto entry = std::make_unique<RateIr>();

    if (options.resampleIr && ! juce::exactlyEqual (rate, irRate))
    {
        auto resampled = IrResampler::toRate (ir, irRate, rate, maxResultLength);

        if (resampled.error.isNotEmpty())
        {
            // Nothing is stored on failure, so a later call tries again and gets its own reason.
            reason = resampled.error;
            return nullptr;
        }

        entry->ir = std::move (resampled.buffer);
        entry->convolver = std::make_unique<OverlapAddConvolver> (entry->ir, convolverOptions);
    }

    // An entry without a convolver means that the IR is used as it is, through the caller's plain
    // convolver.
    const auto& irAtRate = entry->convolver != nullptr ? entry->ir : ir;

    if (options.trueStereo && irAtRate.getNumChannels() == 4)
        entry->trueStereo = std::make_unique<TrueStereoConvolver> (irAtRate, convolverOptions);

    // Taken after resampling, so the peak is counted in frames at the rate of the convolution.
    entry->peakFrame = Peak::frameOf (irAtRate);

    // The map holds pointers to entries, so what is returned stays valid as others are added.
    return irByRate.emplace (key, std::move (entry)).first->second.get();
}

// An empty buffer with reason set means failure. The steps after the convolution depend on their
// order: the head is dropped before the dry share is added, and lengths are cut once both are in.
juce::AudioBuffer<float> ResultRecipe::makeResult (const juce::AudioBuffer<float>& source,
                                                   double sourceRate,
                                                   OverlapAddConvolver& plainConvolver,
                                                   double irRate,
                                                   int irExponent,
                                                   const juce::AudioBuffer<float>& alignedBy,
                                                   juce::String& reason)
{
    // The sweep's inverse filter is applied at the rate the IR is, and so is the sweep's length.
    const auto& measured = options.deconvolution;
    // A sweep of 48000 samples at 48 kHz counts as about 96000 for a 96 kHz source when the IR is
    // resampled, and as 48000 otherwise.
    const auto sweepLength = measured.has_value() ? static_cast<int> (options.resampleIr ? IrResampler::resampledLength (measured->sweepLength, irRate, sourceRate) : measured->sweepLength) : 0;

    // The response lies in what was recorded after the sweep.
    if (measured.has_value() && source.getNumSamples() <= sweepLength)
    {
        reason = FailureTexts::recordingNotLongerThanSweep();
        return {};
    }

    auto* atRate = findIr (plainConvolver.getImpulseResponse(), irRate, sourceRate, reason);
    // The head to drop comes from the peak of alignedBy, which may be another IR than the one
    // convolved; it is looked up at the same rate so that the frames agree.
    auto* alignment = options.alignToPeak ? findIr (alignedBy, irRate, sourceRate, reason) : atRate;

    if (atRate == nullptr || alignment == nullptr)
        return {};

    auto& convolver = atRate->convolver != nullptr ? *atRate->convolver : plainConvolver;
    // Once taken, the lock is kept until the result is returned, so lanes that share this entry
    // take turns.
    std::unique_lock inUse (atRate->inUse, std::defer_lock);

    // The plain convolver is the caller's to share; the others are this batch's own.
    if (&convolver != &plainConvolver || atRate->trueStereo != nullptr)
        inUse.lock();

    // A true stereo convolver may exist and still not apply to this source, which is then
    // convolved the ordinary way.
    auto result = atRate->trueStereo != nullptr && TrueStereoConvolver::appliesTo (convolver.getImpulseResponse(), source)
                      ? atRate->trueStereo->process (source)
                      : FftConvolution::convolve (source, convolver);

    // The mix's source lines up with the direct sound, as the result does.
    if (options.alignToPeak)
        Trimming::dropHead (result, alignment->peakFrame);

    // The source is held at the IR's scale below the result's, so the dry share follows it.
    WetDryMix::apply (result, source, { options.wet, static_cast<float> (std::ldexp (options.dry, irExponent)) });

    // A source of 48000 samples with an IR of 4800 gives 52799, cut back to 48000 here.
    if (options.keepLength)
        Trimming::toSourceLength (result, source.getNumSamples());

    if (measured.has_value() && result.getNumSamples() > 0)
    {
        // At 48 kHz, irSeconds of 1.5 gives 72000 samples. Without it, all that was recorded after
        // the sweep is kept: 480000 samples with a sweep of 240000 leave 240000.
        const auto length = measured->irSeconds.has_value() ? static_cast<int> (std::lround (*measured->irSeconds * sourceRate)) : source.getNumSamples() - sweepLength;
        // A very short irSeconds can round to 0, so at least one sample is asked for.
        Trimming::toLinearResponse (result, sweepLength, juce::jmax (1, length), sourceRate);
    }

    return result;
}

std::shared_ptr<const SourceMetadata> ResultRecipe::carriedMetadata (const std::shared_ptr<const SourceMetadata>& source) const
{
    // The namespace is needed, as this method's own name hides the free function.
    return options.keepMetadata ? tarvox::carriedMetadata (source, options.outputFormat.container) : nullptr;
}

int ResultRecipe::outputBits (int sourceBits) const noexcept
{
    return options.outputFormat.bitsFor (BitDepth::standard (sourceBits));
}

PreparedOutput ResultRecipe::prepare (const ResultSamples& buffer, const OutputTarget& output, size_t position, const std::stop_token& stop, ParallelFor* threads) const
{
    // Checked before any writer is chosen, so the refusal holds for every container.
    if (options.keepWriteProtectedOutputs && isWriteProtected (output.file))
    {
        PreparedOutput refused;
        refused.reason = FailureTexts::couldNotCreateOutput (output.file.getFullPathName());
        refused.cause = EACCES; // what cp says of such a file
        return refused;
    }

    const auto& format = options.outputFormat;
    const auto bits = output.bitDepth;
    const auto floatingPoint = format.isFloatingPoint (bits);
    // Floating-point output gets no dither, even when the options ask for it.
    const auto dithered = options.dither && ! floatingPoint;

    // Only this road is given the threads; a dithered WAV goes on to the format writer below.
    if (format.container == OutputFormat::Container::wav && ! dithered)
        return WavWriter::prepare (buffer, output, stop, threads);

    // Depends on the seed and the result's position, not on the lane that writes it. The converter
    // is handed its address, so it has to be declared first and outlive it.
    const Dither dither (options.ditherSeed, position);
    const SampleConverter converter (bits, output.gain, dithered ? &dither : nullptr);
    const FormatWriter::Layout layout { buffer.getNumChannels(), buffer.getNumSamples(), output.sampleRate, bits, format.qualityOptionIndex() };

    if (SndfileWriter::writes (format.container))
        return SndfileWriter::prepare (format.container, layout, FormatWriter::converterOf (buffer, converter), output.file, stop);

    const auto writerFormat = format.createFormat();
    const auto convert = FormatWriter::converterOf (buffer, converter);

    if (format.container == OutputFormat::Container::wav)
    {
        // Passed by address, so it has to live until prepare returns.
        auto chunks = WavWriter::additionFor (output, layout.numChannels, layout.numSamples);
        return FormatWriter::prepare (*writerFormat, layout, convert, output.file, stop, &chunks);
    }

    // A result without metadata gives an empty list, and the writer then gets null instead of an
    // empty addition.
    FlacComments comments (output.metadata != nullptr ? output.metadata->vorbisComments : std::vector<std::string> {});
    return FormatWriter::prepare (*writerFormat, layout, convert, output.file, stop, comments.isEmpty() ? nullptr : &comments);
}

juce::int64 ResultRecipe::countClipped (const juce::AudioBuffer<float>& buffer, const OutputTarget& output) const noexcept
{
    juce::int64 clipped = 0;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        clipped += countClipped (buffer.getReadPointer (c), buffer.getNumSamples(), output);

    return clipped;
}

// The samples don't have the output gain yet, so it is passed along. Taking a plain pointer and
// count lets a range be counted as well as a whole channel, and the counts add up.
juce::int64 ResultRecipe::countClipped (const float* samples, int count, const OutputTarget& output) const noexcept
{
    return Clipping::count (samples, count, output.gain, options.outputFormat.isFloatingPoint (output.bitDepth));
}
} // namespace tarvox
