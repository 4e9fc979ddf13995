#include "ConvolutionEngine.h"

#include <optional>

namespace
{
constexpr float targetPeak = 0.99f;

/** One convolved result, held from its convolution until the write phase. */
struct ProcessedFile
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0; // the source's; the IR's rate is never used
    int bitDepth = 16; // the source's
    juce::File outputFile;
    float peak = 0.0f; // measured before any gain
};

bool holdsSamples (const juce::AudioBuffer<float>& buffer)
{
    return buffer.getNumChannels() > 0 && buffer.getNumSamples() > 0;
}

/** Reads and convolves one source; on failure gives nothing and sets reason. The source's
        samples are released on return, whatever happens.
    */
std::optional<ProcessedFile> convolveSource (const ConvolutionEngine::FilePair& pair,
                                             const juce::AudioBuffer<float>& ir,
                                             juce::String& reason)
{
    const auto& file = pair.sourceFile;
    const auto maxSourceLength = static_cast<juce::int64> (ConvolutionEngine::maxResultLength) - ir.getNumSamples() + 1;

    try
    {
        const auto source = ConvolutionEngine::loadAudioFile (file, reason, maxSourceLength);

        if (! holdsSamples (source.buffer))
            return std::nullopt;

        auto result = ConvolutionEngine::convolve (source.buffer, ir);
        const auto peak = ConvolutionEngine::findPeak (result);
        return ProcessedFile { std::move (result), source.sampleRate, source.bitDepth, pair.outputFile, peak };
    }
    catch (const std::bad_alloc&)
    {
        reason = "Not enough memory to convolve: " + file.getFullPathName();
        return std::nullopt;
    }
}

void normalise (std::vector<ProcessedFile>& results, bool maintainRelativeLevel)
{
    if (maintainRelativeLevel)
    {
        auto batchPeak = 0.0f;

        for (const auto& result : results)
            batchPeak = juce::jmax (batchPeak, result.peak);

        if (batchPeak > 0.0f)
        {
            const auto gain = targetPeak / batchPeak;

            for (auto& result : results)
                result.buffer.applyGain (gain);
        }

        return;
    }

    for (auto& result : results)
        if (result.peak > 0.0f)
            result.buffer.applyGain (targetPeak / result.peak);
}
} // namespace

float ConvolutionEngine::findPeak (const juce::AudioBuffer<float>& buffer)
{
    auto peak = 0.0f;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = juce::jmax (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));

    return peak;
}

int ConvolutionEngine::processBatch (const std::vector<FilePair>& pairs,
                                     const juce::File& irFile,
                                     bool maintainRelativeLevel,
                                     juce::StringArray& errors,
                                     std::function<void (double)> progressCallback)
{
    const auto reportProgress = [&progressCallback] (double fraction) {
        if (progressCallback)
            progressCallback (juce::jlimit (0.0, 1.0, fraction));
    };

    reportProgress (0.0);

    juce::String irReason;
    const auto ir = loadAudioFile (irFile, irReason, maxResultLength);

    if (! holdsSamples (ir.buffer))
    {
        errors.add ("IR: " + irReason);
        return 0;
    }

    std::vector<ProcessedFile> results;
    results.reserve (pairs.size());
    const auto numPairs = static_cast<double> (juce::jmax<size_t> (1, pairs.size()));

    for (size_t i = 0; i < pairs.size(); ++i)
    {
        juce::String reason;

        if (auto result = convolveSource (pairs[i], ir.buffer, reason))
            results.push_back (std::move (*result));
        else
            errors.add (pairs[i].sourceFile.getFileName() + ": " + reason);

        reportProgress (static_cast<double> (i + 1) / numPairs * 0.5);
    }

    // Every result exists before any gain is chosen, and every gain is applied before the
    // first file is written.
    normalise (results, maintainRelativeLevel);

    int written = 0;
    const auto numResults = static_cast<double> (juce::jmax<size_t> (1, results.size()));

    for (size_t k = 0; k < results.size(); ++k)
    {
        const auto& result = results[k];
        const auto reason = writeWavFile (result.buffer, result.sampleRate, result.bitDepth, result.outputFile);

        if (reason.isNotEmpty())
            errors.add (result.outputFile.getFileName() + ": " + reason);
        else
            ++written;

        reportProgress (static_cast<double> (k + 1) / numResults * 0.5 + 0.5);
    }

    reportProgress (1.0);
    return written;
}
