/*
 * Checks the convolution of arrays in memory, chiefly by comparing it with the batch that reads
 * and writes files: both get the same noise and matching options, and their floats must be equal
 * without tolerance. Further tests compare thread counts, go through the refusals, and stop a call
 * early. The signals are handed over as views that point into Input objects, so those objects must
 * stay alive and unchanged until the call returns.
 */
#include "tarvox/ArrayConvolution.h"

#include "TestFiles.h"
#include "read/AudioLoading.h"
#include "tarvox/ConvolutionEngine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

using namespace tarvox;

namespace
{
/** A buffer's samples channel after channel, as arrays hold them. */
std::vector<float> flatten (const juce::AudioBuffer<float>& buffer)
{
    // Channel 0 comes first as a whole: with 1000 frames per channel, frame 500 of channel 1 lands
    // at index 1500.
    std::vector<float> samples;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        samples.insert (samples.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());
    return samples;
}

// The same audio twice: the buffer is what writeWav takes, and the flat samples are what a view
// points to.
struct Input
{
    juce::AudioBuffer<float> buffer;
    std::vector<float> samples;

    ArrayConvolution::SignalView view (std::string name) const
    {
        // Copies no audio, so the view is valid only while samples is neither resized nor
        // destroyed.
        return { std::move (name), samples.data(), buffer.getNumChannels(), buffer.getNumSamples() };
    }
};

Input inputOf (juce::AudioBuffer<float> buffer)
{
    // Flattened before the buffer is moved away in the next line.
    auto samples = flatten (buffer);
    return { std::move (buffer), std::move (samples) };
}

/** A room-like IR: noise under an exponential decay. */
juce::AudioBuffer<float> decayingNoise (int channels, int frames, juce::int64 seed)
{
    // The factor falls from 1 at the first frame to nearly exp(-6.9), about 0.001 or -60 dB, at
    // the last.
    auto ir = makeNoise (channels, frames, seed);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < frames; ++i)
            ir.setSample (c, i, ir.getSample (c, i) * static_cast<float> (std::exp (-6.9 * i / frames)));
    return ir;
}

/** One set of options, for a batch of files and for arrays. */
struct Case
{
    const char* name;
    int irChannels;
    double irRate;
    // The two functions must describe the same processing in each interface's own terms, otherwise
    // the comparison means nothing. Their defaults differ: files are normalised unless told
    // otherwise, arrays only on request.
    std::function<void (BatchOptions&)> forFiles;
    std::function<void (ArrayConvolution::Options&)> forArrays;
    // Goes to processBatch as an argument, while arrays take it as the option sharedGain. A row
    // that turns one off must turn off the other.
    bool oneGain = true;
};

// Units differ between the sides: a peak of -6 dBFS is the linear value 10^(-6/20), about 0.501,
// for files, and 30 percent wet is a share of 0.3 for arrays. The row at another rate writes its
// IR files at 48000 Hz and tells the array side the same rate, as an array carries none.
const Case cases[] = {
    { "the defaults", 1, 44100.0, [] (BatchOptions&) {}, [] (ArrayConvolution::Options& o) { o.normalise = true; } },
    { "a gain per file", 2, 44100.0, [] (BatchOptions&) {}, [] (ArrayConvolution::Options& o) { o.normalise = true; o.sharedGain = false; }, false },
    { "no normalising", 2, 44100.0, [] (BatchOptions& o) { o.normalise = false; }, [] (ArrayConvolution::Options&) {} },
    { "a peak target", 1, 44100.0, [] (BatchOptions& o) { o.targetPeak = static_cast<float> (std::pow (10.0, -6.0 / 20.0)); }, [] (ArrayConvolution::Options& o) { o.normalise = true; o.peakDbfs = -6.0; } },
    { "a mix", 2, 44100.0, [] (BatchOptions& o) { o.setWetPercent (30.0); }, [] (ArrayConvolution::Options& o) { o.normalise = true; o.wet = 0.3; } },
    { "the source's length", 1, 44100.0, [] (BatchOptions& o) { o.keepLength = true; }, [] (ArrayConvolution::Options& o) { o.normalise = true; o.keepLength = true; } },
    { "loudness", 2, 44100.0, [] (BatchOptions& o) { o.targetLoudness = -20.0; }, [] (ArrayConvolution::Options& o) { o.normalise = true; o.loudnessLufs = -20.0; } },
    { "loudness per file", 1, 44100.0, [] (BatchOptions& o) { o.targetLoudness = -20.0; }, [] (ArrayConvolution::Options& o) { o.normalise = true; o.loudnessLufs = -20.0; o.sharedGain = false; }, false },
    { "an IR at another rate", 2, 48000.0, [] (BatchOptions& o) { o.resampleIr = true; }, [] (ArrayConvolution::Options& o) { o.normalise = true; o.irSampleRate = 48000.0; } },
    { "true stereo", 4, 44100.0, [] (BatchOptions& o) { o.trueStereo = true; }, [] (ArrayConvolution::Options& o) { o.normalise = true; o.trueStereo = true; } },
};

class ArrayConvolutionTest : public TemporaryFolderTest
{
};
} // namespace

TEST_F (ArrayConvolutionTest, GivesTheFloatsABatchOfFilesWritesWithTheSameOptions)
{
    constexpr double rate = 44100.0;

    for (const auto& each : cases)
    {
        SCOPED_TRACE (each.name);
        std::vector<Input> sources, irs;
        std::vector<juce::File> sourceFiles, irFiles;

        for (int k = 0; k < 3; ++k)
        {
            // Gives 1, 2 and 1 channels with 6000, 8500 and 11000 frames, so one batch mixes
            // layouts and lengths.
            sources.push_back (inputOf (makeNoise (1 + k % 2, 6000 + 2500 * k, 10 + k)));
            sourceFiles.push_back (folder.getChildFile ("s" + juce::String (k) + ".wav"));
            // Written with 32 bits, as rounding to 16 would make the file's samples differ from
            // the array's and break the exact comparison.
            writeWav (sourceFiles.back(), sources.back().buffer, rate, 32);
        }

        for (int k = 0; k < 2; ++k)
        {
            irs.push_back (inputOf (decayingNoise (each.irChannels, 1200 + 900 * k, 20 + k)));
            irFiles.push_back (folder.getChildFile ("ir" + juce::String (k) + ".wav"));
            writeWav (irFiles.back(), irs.back().buffer, each.irRate, 32);
        }

        // Three signals with two IRs make six jobs. The file pairs below are built in this order,
        // so that pair k and result k belong together.
        const auto jobs = ArrayConvolution::everySignalWithEveryIr (sources.size(), irs.size());
        std::vector<FilePair> pairs;
        for (const auto& job : jobs)
            pairs.push_back ({ sourceFiles[job.signal], folder.getChildFile ("out" + juce::String (static_cast<int> (pairs.size())) + ".wav"), job.ir });

        BatchOptions fileOptions;
        // Float output, because an integer format would round the results.
        fileOptions.outputFormat.depth = OutputFormat::Depth::float32;
        each.forFiles (fileOptions);
        juce::StringArray errors;
        // The return value counts the files that succeeded, so anything below 6 ends the test with
        // the collected errors.
        ASSERT_EQ (ConvolutionEngine::processBatch (pairs, irFiles, each.oneGain, errors, {}, fileOptions), 6) << errors.joinIntoString ("\n");

        ArrayConvolution::Options arrayOptions;
        arrayOptions.sampleRate = rate;
        each.forArrays (arrayOptions);
        const auto outcome = ArrayConvolution::convolve ({ sources[0].view ("s0"), sources[1].view ("s1"), sources[2].view ("s2") }, { irs[0].view ("ir0"), irs[1].view ("ir1") }, jobs, arrayOptions);
        ASSERT_FALSE (outcome.failure.has_value()) << outcome.failure->text;
        ASSERT_EQ (outcome.results.size(), pairs.size());

        for (size_t k = 0; k < pairs.size(); ++k)
        {
            juce::String reason;
            const auto written = flatten (loadAudioFile (pairs[k].outputFile, reason).buffer);
            const auto& result = outcome.results[k];
            // Must come before the comparison, which reads as many floats from the result as the
            // file holds.
            ASSERT_EQ (static_cast<size_t> (result.numChannels * result.numFrames), written.size()) << k;
            EXPECT_TRUE (std::equal (written.begin(), written.end(), result.samples.get())) << "job " << k;
        }
    }
}

TEST_F (ArrayConvolutionTest, GivesTheSameFloatsOnOneThreadAndOnMany)
{
    // Very unequal lengths, so that with several threads the jobs are unlikely to finish in the
    // order they were given.
    const auto longSource = inputOf (makeNoise (2, 400000, 1));
    const auto shortSource = inputOf (makeNoise (1, 3000, 2));
    const auto ir = inputOf (decayingNoise (2, 20000, 3));
    const std::vector<ArrayConvolution::SignalView> signals { longSource.view ("long"), shortSource.view ("short") };

    const auto resultsOn = [&] (int threads) {
        ArrayConvolution::Options options;
        // The shared gain depends on the results of both signals, so it must come out the same
        // however the work is divided.
        options.normalise = true;
        options.threads = threads;
        auto outcome = ArrayConvolution::convolve (signals, { ir.view ("ir") }, ArrayConvolution::everySignalWithEveryIr (2, 1), options);
        // Not an assertion, since those return without a value and this lambda has to return one.
        EXPECT_FALSE (outcome.failure.has_value());
        std::vector<std::vector<float>> results;
        for (const auto& result : outcome.results)
            results.emplace_back (result.samples.get(), result.samples.get() + result.numChannels * result.numFrames);
        return results;
    };

    const auto one = resultsOn (1);
    ASSERT_EQ (one.size(), 2u);
    // Three threads are more than the two jobs; zero is accepted as well and must not change a
    // single float.
    EXPECT_EQ (resultsOn (3), one);
    EXPECT_EQ (resultsOn (0), one);
}

TEST_F (ArrayConvolutionTest, RefusesWhatItCannotTakeBeforeReadingASample)
{
    using Kind = ArrayConvolution::Failure::Kind;
    // The null pointer is the proof: a check that read a sample before refusing would crash here.
    const auto view = [] (int channels, juce::int64 frames) { return ArrayConvolution::SignalView { "x", nullptr, channels, frames }; };
    // Starts from the defaults, so a row states just the option that matters to it.
    const auto withOptions = [] (std::function<void (ArrayConvolution::Options&)> change) {
        ArrayConvolution::Options options;
        change (options);
        return options;
    };

    // A job written as {} pairs signal 0 with IR 0. The row with 1 << 31 frames is one above the
    // largest int, 2147483647. In the last row the arguments are valid in themselves, hence the
    // kind engine: one result has 2 channels of about 2^29 frames at 4 bytes, some 4 GiB, and a
    // hundred jobs ask for about 400 GiB.
    const struct
    {
        std::vector<ArrayConvolution::SignalView> signals, irs;
        std::vector<ArrayConvolution::Job> jobs;
        ArrayConvolution::Options options;
        Kind kind;
        const char* text;
    } refusals[] = {
        { { view (1, 0) }, { view (1, 10) }, { {} }, {}, Kind::invalidArgument, "x holds no samples" },
        { { view (300, 10) }, { view (1, 10) }, { {} }, {}, Kind::invalidArgument, "300 channels" },
        { { view (1, juce::int64 { 1 } << 31) }, { view (1, 10) }, { {} }, {}, Kind::invalidArgument, "Too long to convolve: x" },
        { { view (1, 10) }, { view (1, 10) }, { { 0, 1 } }, {}, Kind::invalidArgument, "Job 0 pairs signal 0 with impulse response 1" },
        { { view (1, 10) }, { view (1, 10) }, { {} }, withOptions ([] (auto& o) { o.wet = -0.5; }), Kind::invalidArgument, "The mix must be a wet share from 0 to 1" },
        { { view (1, 10) }, { view (1, 10) }, { {} }, withOptions ([] (auto& o) { o.normalise = true; o.loudnessLufs = -23.0; }), Kind::invalidArgument, "needs the signals' sample rate" },
        { { view (1, 10) }, { view (1, 10) }, { {} }, withOptions ([] (auto& o) { o.peakDbfs = -1.0; }), Kind::invalidArgument, "needs normalising" },
        { { view (1, 10) }, { view (1, 10) }, { {} }, withOptions ([] (auto& o) { o.sampleRate = 0.0; }), Kind::invalidArgument, "The sample rate must be from 1000 to 768000 Hz, not 0" },
        { { view (2, 1 << 29) }, { view (1, 10) }, std::vector<ArrayConvolution::Job> (100), {}, Kind::engine, "Not enough memory for the results" },
    };

    for (const auto& refusal : refusals)
    {
        SCOPED_TRACE (refusal.text);
        const auto problem = ArrayConvolution::findProblem (refusal.signals, refusal.irs, refusal.jobs, refusal.options);
        ASSERT_TRUE (problem.has_value());
        EXPECT_EQ (problem->kind, refusal.kind);
        // The table holds a telling part of each message, not the whole of it.
        EXPECT_NE (problem->text.find (refusal.text), std::string::npos) << problem->text;

        // convolve must refuse with the same text as findProblem, so a caller can ask beforehand
        // and get the same answer.
        const auto outcome = ArrayConvolution::convolve (refusal.signals, refusal.irs, refusal.jobs, refusal.options);
        EXPECT_TRUE (outcome.results.empty());
        ASSERT_TRUE (outcome.failure.has_value());
        EXPECT_EQ (outcome.failure->text, problem->text);
    }
}

TEST_F (ArrayConvolutionTest, RefusesSamplesThatAreNotNumbersNamingTheirArray)
{
    auto signal = inputOf (makeNoise (2, 1000, 4));
    const auto ir = inputOf (makeNoise (1, 50, 5));
    // Index 1500 is frame 500 of the second channel, so looking at the first channel alone would
    // not find it.
    signal.samples[1500] = std::numeric_limits<float>::quiet_NaN();

    // A good signal and its job come first; the message must still name the array that holds the
    // bad sample.
    const auto outcome = ArrayConvolution::convolve ({ ir.view ("clean"), signal.view ("signals[1]") }, { ir.view ("ir") }, { { 0, 0 }, { 1, 0 } }, {});
    ASSERT_TRUE (outcome.failure.has_value());
    EXPECT_EQ (outcome.failure->kind, ArrayConvolution::Failure::Kind::invalidArgument);
    EXPECT_EQ (outcome.failure->text, "Contains samples that are not finite numbers: signals[1]");
}

TEST_F (ArrayConvolutionTest, AStoppedCallGivesNoResults)
{
    // About a second of work on one thread, stopped after a fiftieth of it.
    const auto signal = inputOf (makeNoise (2, 16000000, 6));
    const auto ir = inputOf (decayingNoise (2, 48000, 7));

    // The first round asks for the stop before the call begins, the second while it is working.
    for (const auto stopAtOnce : { true, false })
    {
        SCOPED_TRACE (stopAtOnce);
        std::stop_source stopping;
        ArrayConvolution::Options options;
        options.threads = 1;
        options.stop = stopping.get_token();

        if (stopAtOnce)
            stopping.request_stop();

        // Declared after the stop source, so it is joined before that is destroyed. In the first
        // round its request comes second and has no effect.
        std::jthread stopper ([&stopping] {
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            stopping.request_stop();
        });

        const auto outcome = ArrayConvolution::convolve ({ signal.view ("signal") }, { ir.view ("ir") }, { {} }, options);
        EXPECT_TRUE (outcome.results.empty());
        ASSERT_TRUE (outcome.failure.has_value());
        // A stop has a kind of its own, which lets a caller tell it from bad arguments and engine
        // errors.
        EXPECT_EQ (outcome.failure->kind, ArrayConvolution::Failure::Kind::stopped);
    }
}
