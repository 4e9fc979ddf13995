#pragma once

#include "tarvox/OutputFormat.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <limits>

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvox
{
//==============================================================================
/** A decoded audio file. A buffer without samples (or without channels) means the file was
    not loaded.
*/
struct LoadedAudio
{
    juce::AudioBuffer<float> buffer;
    double sampleRate = 0.0;
    int bitDepth = 16; ///< the file's bits per sample rounded up to 8, 16, 24 or 32
};

//==============================================================================
/** One job of a batch: the source to convolve and the complete path to write. */
struct FilePair
{
    juce::File sourceFile;
    juce::File outputFile;
    size_t irIndex = 0; ///< which of a batch's impulse responses the source is convolved with
    bool dry = false; ///< the source written as it is, without the impulse response

    /** A training target: the source through the early part of the impulse response alone (see
        BatchOptions::earlyMs), or as it is when dry, with the gain of the output of the pair at
        this place among the batch's pairs.
    */
    std::optional<size_t> targetOf;
};

/** Results longer than this many samples are refused: the FFT size must stay an int. */
inline constexpr int maxResultLength = 1 << 30;

/** How much memory a batch may use: the results it may hold, and all there is. */
struct MemoryLimits
{
    juce::int64 budgetBytes = 0; ///< results beyond this wait in temporary files
    juce::int64 physicalBytes = 0; ///< a source whose work would not fit this fails at once

    /** Half of this machine's physical memory as the budget, and all of it; where a
        control group (as in a container) allows less, its limit counts as all of it.
    */
    static MemoryLimits ofThisMachine();
};

/** One file the batch has written: its path, its result's peak before the gain, the gain,
    and what the file holds.
*/
struct WrittenFile
{
    juce::File outputFile;
    float peak = 0.0f;
    float gain = 1.0f;
    juce::int64 numFrames = 0;
    int numChannels = 0;
    double sampleRate = 0.0;
    juce::int64 clippedSamples = 0; ///< beyond full scale in an integer format, set to it
    double loudness = -std::numeric_limits<double>::infinity(); ///< LUFS before the gain, when measured
    bool peakLimited = false; ///< the peak ceiling held the gain below the loudness target's
    std::vector<std::string> metadata; ///< what it carries of its source's metadata: "bext", "LIST/INFO", "iXML", "cue", "smpl", "VORBIS_COMMENT"
};

/** A result's level as one gain for a batch is chosen from it: the peak of its samples as the
    batch holds them, the power of two they are held at (the result × 2^exponent), and its
    integrated loudness in LUFS at its true level, when measured. Carried exactly, the levels of
    a batch's shares give the gain the whole batch would choose.
*/
struct LevelMeasure
{
    float heldPeak = 0.0f;
    int exponent = 0;
    double loudness = -std::numeric_limits<double>::infinity();

    /** The sums of the squares of the result's samples and of its source's, each source channel
        counted once for every result channel it is paired with, at their true levels, when
        measured: what matching the source's energy follows from.
    */
    double energy = 0.0, sourceEnergy = 0.0;

    /** The result's own peak. */
    double truePeak() const noexcept { return std::ldexp (static_cast<double> (heldPeak), -exponent); }

    /** What one gain for a whole batch follows from: the level of its highest true peak (the
        first of equal ones, in the batch's order) with the highest loudness of all; an empty
        batch's has a peak of 0.
    */
    static LevelMeasure ofBatch (const std::vector<LevelMeasure>& inBatchOrder);

    /** Whether a batch could have measured this level: a finite peak at or above 0, the exponent
        of a source's and an IR's safe levels together, a loudness that is finite or silence.
    */
    bool isPossible() const noexcept;
};

/** What a batch may be given beyond the window's choices. The defaults are the window's
    batch: the memory of this machine, never stopped, nothing reported per file.
*/
struct BatchOptions
{
    /** Results beyond the budget wait in temporary files beside their outputs, which are
        gone when the batch returns; the outputs, gains and texts are the same as with every
        result in memory. A result whose temporary file cannot be written stays in memory
        where the physical memory allows; otherwise its peak still counts for the shared
        gain and it fails in the write phase with "Could not create output file: " + the
        output's path, ending with the system's reason the temporary file failed for as
        explainFailures has it. A source whose convolution would not fit the physical
        memory, with the results already held, fails before anything is allocated. Without
        limits, the batch takes this machine's when it starts, so that making options reads
        nothing.
    */
    std::optional<MemoryLimits> limits;

    /** Heeded between sources and between blocks of convolving and writing. A stopped
        batch leaves every output it had not finished as it was before and no temporary
        file behind, reports no further progress and adds no line for the files it did not
        get to; it returns the number of files written until then.
    */
    std::stop_token stop;

    /** Heeded while the sources are convolved, and only where each result's gain is its own
        (one gain per file, or a fixed gain) and the batch does not only measure: the batch
        convolves no further source, drops those in flight and writes those it has. Elsewhere,
        and once every source is convolved, it changes nothing.
    */
    std::stop_token writeFinished;

    /** If set, called on the batch's thread for each source convolved or failed, in the
        batch's order, with whether its result is kept to be written, just before the progress
        report that follows it. A source a writeFinished request dropped is not told of.
    */
    std::function<void (const FilePair&, bool kept)> sourceConvolvedCallback;

    /** If set, called on the batch's thread for each file written, just before the
        progress report that follows it.
    */
    std::function<void (const WrittenFile&)> fileWrittenCallback;

    /** If set, called on the batch's thread for each pair that fails, with its place in the
        pairs and its reason, just after its error line is added: the line's text after the
        name. The pairs of an IR that could not be read are each called with the IR's reason
        after its one line.
    */
    std::function<void (size_t pair, const juce::String& reason)> pairFailedCallback;

    /** The threads the batch works on, the calling one among them; 0 for one per core. No
        more start than could work at once: one per source, or one per core for fewer sources.
        Several sources are read, convolved and written at once, each on a share of the
        threads, and every source in flight counts against the memory limits; the outputs,
        the progress, the lines and the callbacks are the same, and in the same order, for
        every count.
    */
    int threads = 0;

    //==============================================================================
    // What the result is made of and how it is written. Every default is the window's.
    // With resampleIr, a mix, keepLength, trueStereo, alignToPeak or matchEnergy every result,
    // and every dry one, is made whole and held in memory rather than in a temporary file; the
    // physical-memory check still applies.

    /** Converts the IR to each source's rate (libsoxr, very high quality) before its
        spectra are made, once per rate; the IR's length changes with it.
    */
    bool resampleIr = false;

    /** Without resampleIr, called on the batch's thread for each source whose rate differs
        from the IR's, with the two rates; the IR is then applied at the source's rate as it is.
    */
    std::function<void (const FilePair&, double sourceRate, double irRate)> rateMismatchCallback;

    /** The result is wet × (source ∗ IR) + dry × source, the source aligned at its start and
        paired with the result's channels as the IR is, before the level is chosen.
    */
    float wet = 1.0f;
    float dry = 0.0f;

    /** wet = percent / 100 and dry = 1 − wet, as both front ends offer the mix; 100 gives
        the defaults exactly.
    */
    void setWetPercent (double percent) noexcept
    {
        wet = static_cast<float> (percent / 100.0);
        dry = static_cast<float> (1.0 - percent / 100.0);
    }

    /** Normalise to targetPeak (linear; one gain for the batch or one per file as asked),
        or, without, write every result with the fixed gain of gainDb.
    */
    bool normalise = true;
    float targetPeak = 0.99f;

    /** Normalise to an integrated loudness in LUFS (ITU-R BS.1770) instead of the peak: one gain
        that brings the batch's loudest result there, or one per file. targetPeak is then a
        ceiling that no gain drives a result's peak beyond; a silent result gets no gain.
    */
    std::optional<double> targetLoudness;
    double gainDb = 0.0;

    /** The container and depth of every output. */
    OutputFormat outputFormat;

    /** TPDF dither on integer outputs, from ditherSeed and each file's place in the batch,
        so that a run gives the same bytes every time and on any number of threads.
    */
    bool dither = false;
    juce::uint64 ditherSeed = 1;

    /** Cut the IR's lead-in before its first frame within this many dB of its peak, and its
        tail after its last such frame (with a 10 ms fade); levels at or below 0 dB.
    */
    std::optional<double> irTrimStartDb;
    std::optional<double> irTrimTailDb;

    /** An output whose previous file has its owner's write permission off fails with "Could not
        create output file: " + its path and keeps that file, as cp leaves it; otherwise every
        previous file is replaced, with its permissions kept.
    */
    bool keepWriteProtectedOutputs = false;

    /** Every failure's line gives its reason: a failed write's ends with the system's reason
        where it is known (": No space left on device"), and a file without audio says so ("No
        audio in file: " + its path), as a command-line tool must. Otherwise a write's line holds
        the reason text alone, and a file without audio has an empty reason.
    */
    bool explainFailures = false;

    /** Each output carries its source's metadata where its format holds it: a WAV source's
        bext, LIST (of INFO), iXML, "cue " and smpl chunks in WAV, after the samples, with the cue
        points and loops at the same frames; a FLAC source's Vorbis comments (but ReplayGain's)
        in FLAC. Without, no output carries any.
    */
    bool keepMetadata = true;

    /** Cut each result back to its source's length. */
    bool keepLength = false;

    /** Start each result at its IR's peak: the full convolution from p on, with p the frame of the
        IR's largest absolute sample over all channels (the first of equal ones), taken on the IR
        as the batch uses it. A result is then as long as its source and the IR less 1 and p,
        before any mix (whose source is aligned with the peak) and keepLength.
    */
    bool alignToPeak = false;

    /** Normalise each result on its own to its source's energy: a gain of √(Σx² / Σy²) over its
        channels and its source's as paired with them, never driving its peak beyond targetPeak.
    */
    bool matchEnergy = false;

    /** Cut the IR earlyMs after its peak (as alignToPeak finds it, rounded to a frame), fading
        its last 5 ms with a half-Hann; an IR that ends sooner is left whole. With earlyTargets
        only the IRs of the pairs that are training targets are cut.
    */
    std::optional<double> earlyMs;
    bool earlyTargets = false;

    /** Sources that are recordings of a sweep, the IR its inverse filter (tarvox/SineSweep.h):
        each result is cut to the measured system's linear impulse response, irSeconds long or,
        without them, as long as the source less the sweep. With resampleIr the sweep's length
        is converted to each source's rate as the IR is. A recording no longer than the sweep
        holds none of the response and fails.
    */
    struct Deconvolution
    {
        int sweepLength = 0; ///< in samples at the IR's rate
        std::optional<double> irSeconds;
    };
    std::optional<Deconvolution> deconvolution;

    /** A four-channel IR on a stereo source is taken as LL, LR, RL, RR and gives a stereo
        result: L = Ls ∗ LL + Rs ∗ RL, R = Ls ∗ LR + Rs ∗ RR. Other pairings convolve as usual.
    */
    bool trueStereo = false;

    //==============================================================================
    // A share of a larger batch run on its own, as on one machine of several: the shares
    // together write the bytes the whole batch writes.

    /** Each pair's place in the whole batch, which its dither follows; empty for the pairs' own. */
    std::vector<size_t> batchPositions;

    /** The whole batch's level (LevelMeasure::ofBatch of all its results), which one gain for
        the batch is chosen from instead of the levels of these pairs' results.
    */
    std::optional<LevelMeasure> batchLevel;

    /** If set, called on the batch's thread for each result, in order, once every source is
        convolved and before any gain is chosen.
    */
    std::function<void (const FilePair&, const LevelMeasure&)> resultMeasuredCallback;

    /** Reads, convolves and measures every source, letting each result's samples go once it is
        measured; no gain is chosen and nothing is written. The batch gives the number measured.
    */
    bool measureOnly = false;
};
} // namespace tarvox
