/*
 * Runs the command-line program over small WAV files made for each test and checks its exit
 * status, its messages, its reports and the audio it writes. One fixture holds a corpus of clips
 * and rooms and compares runs with each other: a random draw must come out the same whatever the
 * threads, order or shards. The other holds one clip and one room and compares outputs with a
 * model computed in double by the plain helper functions between the fixtures. Both build their
 * input in SetUp, pass file names relative to the temporary folder, and read back reports and WAV
 * files once the program has ended.
 */
#include "CliProcess.h"
#include "TestFiles.h"
#include "read/AudioLoading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <sys/stat.h>

using namespace tarvox;

namespace
{
// Forty clips split evenly over the four shards used below, ten each. The bounds on random draws
// are computed from these counts but hold for the fixed seeds in the tests, so a change here means
// checking them again.
constexpr int numClips = 40;
constexpr int numRooms = 3;

/** A folder of short clips and a folder of rooms, as a speech corpus and its room IRs. */
class AugmentationTest : public TemporaryFolderTest
{
protected:
    // The base class goes first, since everything below is placed under its folder. The capture
    // folder has to exist before the first CliProcess is given it.
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        capture = folder.getChildFile ("capture");
        for (const auto* name : { "capture", "clips", "rooms" })
            ASSERT_TRUE (folder.getChildFile (name).createDirectory().wasOk());
        // The rooms are 200, 250 and 300 frames long, so the room used shows in an output's length
        // as well as in its samples: a clip of 800 frames through room0 gives 800 + 200 - 1 = 999.
        for (int i = 0; i < numRooms; ++i)
            writeWav (folder.getChildFile ("rooms/room" + juce::String (i) + ".wav"), makeNoise (1, 200 + 50 * i, 100 + i), 16000.0, 32);
        // At 16 kHz, 800 frames last 0.05 s. The clips are 16-bit, which the test of dry sources
        // relies on when it expects 16-bit outputs and allows an error of one 16-bit step.
        for (int i = 0; i < numClips; ++i)
            writeWav (folder.getChildFile ("clips/clip" + juce::String (i) + ".wav"), makeNoise (1, 800, i), 16000.0, 16);
    }

    // Blocks until the program has ended, so its report and outputs can be read as soon as this
    // returns.
    CliRun run (const std::vector<std::string>& arguments) const { return CliProcess (folder, capture, arguments).wait(); }

    // Reversed, the list starts at clip39 and ends at clip0: the same set in the opposite order,
    // to show that a clip's place among the arguments does not matter to its draw.
    static std::vector<std::string> clips (bool reversed = false)
    {
        std::vector<std::string> names;
        for (int i = 0; i < numClips; ++i)
            names.push_back ("clips/clip" + std::to_string (reversed ? numClips - 1 - i : i) + ".wav");
        return names;
    }

    /** The IR the report names for each source, by the source's path. */
    std::map<juce::String, juce::String> drawsIn (const juce::File& report) const
    {
        // Takes the first CSV field as the source and the second as the IR, so it fits reports
        // whose second column is the IR, as with --ir-dir; with a single --ir that column is the
        // output. Fields are cut at the first commas, so paths must hold none. The map is ordered
        // by source, which makes reports written in different orders comparable.
        std::map<juce::String, juce::String> draws;
        // Without trimEnd the newline at the end of the report would give one more, empty line,
        // and with it an entry with an empty source.
        for (const auto& line : juce::StringArray::fromLines (report.loadFileAsString().trimEnd()))
            if (! line.startsWith ("source,"))
                draws[line.upToFirstOccurrenceOf (",", false, false)] = line.fromFirstOccurrenceOf (",", false, false).upToFirstOccurrenceOf (",", false, false);
        return draws;
    }

    /** Runs a random draw into out with the given options and gives the draws its report names. */
    std::map<juce::String, juce::String> draw (const juce::String& out, std::vector<std::string> options, const std::vector<std::string>& sources)
    {
        // The options must include --report with the name out + ".csv", because that is the file
        // read back below. With --per-file-gain an output does not depend on the other files of
        // its batch, which is what lets the tests compare bytes between a whole batch, a shard and
        // a single clip.
        std::vector<std::string> arguments { "--ir-dir", "rooms", "--ir-choice", "random", "--output-dir", out.toStdString(), "--mkdir", "--per-file-gain" };
        arguments.insert (arguments.end(), options.begin(), options.end());
        arguments.insert (arguments.end(), sources.begin(), sources.end());
        const auto result = run (arguments);
        // This has to be EXPECT: a fatal ASSERT returns without a value and does not compile in a
        // function that returns one. After a failed run the caller still gets whatever the report
        // holds.
        EXPECT_EQ (result.exitStatus, 0) << result.err;
        return drawsIn (folder.getChildFile (out + ".csv"));
    }

    juce::File capture;
};
} // namespace

TEST_F (AugmentationTest, ARandomRoomForEachClipDependsOnTheSeedAndTheClipsNameAlone)
{
    const auto all = draw ("all", { "--seed", "7", "--report", "all.csv" }, clips());
    // The map has one entry per source, so a size of 40 means that no clip is missing from the
    // report.
    ASSERT_EQ (all.size(), static_cast<size_t> (numClips));

    // Every room is drawn, each for about a third of the clips.
    std::map<juce::String, int> counts;
    for (const auto& [source, ir] : all)
        ++counts[ir];
    EXPECT_EQ (counts.size(), static_cast<size_t> (numRooms));
    // Integer division gives 40 / 3 = 13 and 13 / 2 = 6, so each room must be drawn at least six
    // times. The seed is fixed, so the counts do not vary from run to run.
    for (const auto& [ir, count] : counts)
        EXPECT_GE (count, numClips / numRooms / 2) << ir;

    // One thread, the clips in another order, a run again: the same draws.
    EXPECT_EQ (draw ("one", { "--seed", "7", "--jobs", "1", "--report", "one.csv" }, clips (true)), all);
    EXPECT_EQ (draw ("again", { "--seed", "7", "--report", "again.csv" }, clips()), all);

    // Four shards together draw what the whole batch draws.
    std::map<juce::String, juce::String> shards;
    for (int k = 1; k <= 4; ++k)
    {
        // Each shard gets a folder and a report of its own, so that no report replaces another
        // before it is read. The merged map is then compared with the draws of the whole batch,
        // which fails if a clip is in no shard or drew another room in its shard.
        const auto name = "shard" + juce::String (k);
        const auto share = draw (name, { "--seed", "7", "--shard", std::to_string (k) + "/4", "--report", (name + ".csv").toStdString() }, clips());
        shards.insert (share.begin(), share.end());
    }
    EXPECT_EQ (shards, all);

    // Another seed draws otherwise.
    EXPECT_NE (draw ("other", { "--seed", "8", "--report", "other.csv" }, clips()), all);

    // Each output is its clip through the room drawn for it alone, named as with one room.
    const auto source = folder.getChildFile ("clips/clip5.wav").getFullPathName();
    // The report gives the IR's full path, which goes back in as --ir. The gain must be per file
    // here too, as in draw(), or the two files could not be identical.
    const auto alone = run ({ "--ir", all.at (source).toStdString(), "--output-dir", "alone", "--mkdir", "--per-file-gain", "clips/clip5.wav" });
    ASSERT_EQ (alone.exitStatus, 0) << alone.err;
    EXPECT_TRUE (folder.getChildFile ("alone/conv_clip5.wav").hasIdenticalContentTo (folder.getChildFile ("all/conv_clip5.wav")));
}

// The rooms are given as a folder but no random choice is asked for, so the seed would have
// nothing to act on. The whole of the error output is compared, including the hint on its second
// line.
TEST_F (AugmentationTest, ASeedWithoutARandomChoiceIsAUsageMistake)
{
    const auto result = run ({ "--ir-dir", "rooms", "--seed", "3", "--output-dir", "out", "clips/clip0.wav" });
    EXPECT_EQ (result.exitStatus, 2);
    EXPECT_EQ (result.err, "tarvox-cli: option '--seed' needs --ir-choice random\nTry 'tarvox-cli --help'.\n");
}

TEST_F (AugmentationTest, AJsonLinesManifestGivesTheJobsAndTheReportGivesNumbersAsNumbers)
{
    const auto manifest = folder.getChildFile ("train.jsonl");
    // The first line names its source by audio_filepath, carries keys that play no part in the job
    // (text, duration) and gives no output, so its name is built from room and clip:
    // conv_room0_clip1.wav. The blank line must be skipped. The last line uses source and names
    // its own output, relative to the working folder rather than to --output-dir.
    ASSERT_TRUE (manifest.replaceWithText ("{\"audio_filepath\": \"clips/clip1.wav\", \"text\": \"hello\", \"duration\": 0.05, \"ir\": \"rooms/room0.wav\"}\n"
                                           "\n"
                                           "{\"source\": \"clips/clip2.wav\", \"ir\": \"rooms/room1.wav\", \"output\": \"out/two.wav\"}\n"));
    // These runs do not pass --mkdir, so the output folder has to exist beforehand.
    ASSERT_TRUE (folder.getChildFile ("out").createDirectory().wasOk());

    const auto result = run ({ "--pairs", "train.jsonl", "--output-dir", "out", "--report", "out.jsonl" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    EXPECT_EQ (listFileNames (folder.getChildFile ("out")), juce::StringArray ({ "conv_room0_clip1.wav", "two.wav" }));

    const auto lines = juce::StringArray::fromLines (folder.getChildFile ("out.jsonl").loadFileAsString().trimEnd());
    // Two records for three manifest lines: the blank one leaves no trace in the report.
    ASSERT_EQ (lines.size(), 2);
    const auto first = juce::JSON::parse (lines[0]);
    EXPECT_EQ (first["source"].toString(), folder.getChildFile ("clips/clip1.wav").getFullPathName());
    EXPECT_EQ (first["ir"].toString(), folder.getChildFile ("rooms/room0.wav").getFullPathName());
    EXPECT_EQ (first["status"].toString(), "written");
    // The parser may hold a whole number as int or as int64, and either will do. A number written
    // in quotes would be parsed as a string and fail here.
    EXPECT_TRUE (first["frames"].isInt() || first["frames"].isInt64());
    EXPECT_EQ (static_cast<int> (first["frames"]), 800 + 200 - 1);
    EXPECT_TRUE (first["gain_applied"].isDouble());
    EXPECT_EQ (juce::JSON::parse (lines[1])["output"].toString(), folder.getChildFile ("out/two.wav").getFullPathName());

    struct Case
    {
        const char* line;
        const char* reason;
    };
    // In turn: a value of the wrong type, valid JSON that is an array instead of an object, and an
    // object without its closing brace. The last two share one message.
    const Case cases[] {
        { "{\"source\": 3, \"ir\": \"rooms/room0.wav\"}", "'source' is not a string" },
        { "[\"clips/clip1.wav\", \"rooms/room0.wav\"]", "not a JSON object" },
        { "{\"source\": \"clips/clip1.wav\", \"ir\": \"rooms/room0.wav\"", "not a JSON object" },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (manifest.replaceWithText ("{\"source\": \"clips/clip3.wav\", \"ir\": \"rooms/room0.wav\"}\n" + juce::String (c.line) + "\n"));
        const auto refused = run ({ "--pairs", "train.jsonl", "--output-dir", "out" });
        EXPECT_EQ (refused.exitStatus, 2) << c.line;
        EXPECT_EQ (refused.err, "Error: " + manifest.getFullPathName() + " line 2: " + c.reason + "\n");
    }

    EXPECT_EQ (listFileNames (folder.getChildFile ("out")).size(), 2) << "a refused manifest writes nothing";
}

namespace
{
/** Channels of samples in double: the float64 model of what the options do. */
using Channels = std::vector<std::vector<double>>;

// Copies the samples and widens them to double, so that rounding in the model's long sums stays
// far below the tolerance of the comparison.
Channels channelsOf (const juce::AudioBuffer<float>& buffer)
{
    Channels channels (static_cast<size_t> (buffer.getNumChannels()));

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        channels[static_cast<size_t> (c)].assign (buffer.getReadPointer (c), buffer.getReadPointer (c) + buffer.getNumSamples());

    return channels;
}

/** The full convolution by its definition, each output channel from its source's and its room's
    channel, the last of either for the channels beyond.
*/
Channels convolve (const Channels& source, const Channels& room)
{
    // A mono source through a stereo room gives max (1, 2) = 2 channels, and both read source
    // channel 0, since min (1, 0) = 0. Neither argument may be without channels: size() - 1 would
    // wrap round.
    Channels result (std::max (source.size(), room.size()));

    for (size_t c = 0; c < result.size(); ++c)
    {
        const auto& x = source[std::min (c, source.size() - 1)];
        const auto& h = room[std::min (c, room.size() - 1)];
        // Every tap is kept: 1000 source frames and 600 room frames give 1599. The double loop
        // costs x.size() * h.size() steps per channel, here 600,000, so the test signals are kept
        // short.
        result[c].assign (x.size() + h.size() - 1, 0.0);

        for (size_t n = 0; n < x.size(); ++n)
            for (size_t k = 0; k < h.size(); ++k)
                result[c][n + k] += x[n] * h[k];
    }

    return result;
}

/** Frames [from, from + length) of every channel. */
Channels framesOf (const Channels& channels, size_t from, size_t length)
{
    // Nothing checks the range: from + length must not exceed the length of the shortest channel.
    Channels part;

    for (const auto& channel : channels)
        part.emplace_back (channel.begin() + static_cast<std::ptrdiff_t> (from), channel.begin() + static_cast<std::ptrdiff_t> (from + length));

    return part;
}

/** h[0 : end], its last fade frames faded out by a half-Hann that stops short of 1 and 0. */
Channels earlyPartOf (const Channels& room, size_t end, size_t fade)
{
    // Needs fade <= end <= the room's length. For end = 200 and fade = 80 the fade covers frames
    // 120 to 199, with factors from about 0.9996 down to about 0.0004; dividing by fade + 1 keeps
    // both ends off 1 and 0.
    auto early = framesOf (room, 0, end);

    for (auto& channel : early)
        for (size_t i = 0; i < fade; ++i)
            channel[end - fade + i] *= 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * static_cast<double> (i + 1) / static_cast<double> (fade + 1)));

    return early;
}

double peakOf (const Channels& channels)
{
    // One peak over all channels, as a single gain is applied to the whole file. Silence gives 0,
    // and callers divide by the result, so a model must hold some sound.
    double peak = 0.0;
    for (const auto& channel : channels)
        for (const auto sample : channel)
            peak = std::max (peak, std::abs (sample));
    return peak;
}

double energyOf (const Channels& channels)
{
    // The sum runs over the channels too, so a signal held in two equal channels has twice the
    // energy it has in one. The energy-matching test allows for that with mono sources.
    double energy = 0.0;
    for (const auto& channel : channels)
        for (const auto sample : channel)
            energy += sample * sample;
    return energy;
}

// The reason for a failed load is dropped; callers find out by checking the shape or the content
// of what they get.
LoadedAudio load (const juce::File& file)
{
    juce::String error;
    return loadAudioFile (file, error);
}

/** The file holds gain × the model, sample for sample, to float precision. */
void expectModel (const juce::File& file, const Channels& model, double gain, double tolerance = 1.0e-5)
{
    // The shape is checked first and fatally, because the loop below indexes the buffer by the
    // model's sizes. ASSERT leaves this function only: the calling test goes on. The model needs
    // at least one channel.
    const auto audio = load (file);
    ASSERT_EQ (audio.buffer.getNumChannels(), static_cast<int> (model.size())) << file.getFileName();
    ASSERT_EQ (audio.buffer.getNumSamples(), static_cast<int> (model[0].size())) << file.getFileName();

    // Stops at the first sample that is off, and names its channel and frame, instead of reporting
    // thousands.
    for (size_t c = 0; c < model.size(); ++c)
        for (size_t n = 0; n < model[c].size(); ++n)
            ASSERT_NEAR (audio.buffer.getSample (static_cast<int> (c), static_cast<int> (n)), gain * model[c][n], tolerance) << file.getFileName() << " " << c << ", " << n;
}

// The expected lengths follow from these: 1000 + 600 - 1 = 1599 frames for the full convolution,
// and 1559 from the direct sound on. At 16 kHz one millisecond is 16 frames.
constexpr int directSound = 40;
constexpr int roomLength = 600;
constexpr int clipLength = 1000;
constexpr double rate = 16000.0;

/** A stereo room: a lead-in at −60 dB, the direct sound at frame 40 (−0.9, in the right
    channel; as loud in the left at frame 70, later), then a decay.
*/
juce::AudioBuffer<float> makeRoom()
{
    auto room = makeNoise (2, roomLength, 11);

    // The lead-in's factor, 0.0009, is a thousandth of the direct sound's 0.9, hence 60 dB below
    // it. The decay starts at a factor of 0.3, which leaves noise within ±1 well under the two
    // spikes set afterwards, so that these are the peaks.
    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < roomLength; ++n)
            room.setSample (c, n, room.getSample (c, n) * (n < directSound ? 0.0009f : 0.3f * std::exp (-static_cast<float> (n - directSound) / 120.0f)));

    // The spikes are set after the loop, which would otherwise scale them. The first is negative,
    // so the peak has to be found by magnitude; the second is as large but later and in the other
    // channel, so a peak taken per channel, or the last of equals, would give frame 70 instead of
    // 40.
    room.setSample (1, directSound, -0.9f);
    room.setSample (0, 70, 0.9f);
    return room;
}

/** A clip and a room written as floating point, and the rules of the options against a model
    of them in double.
*/
class ReverberationRulesTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        capture = folder.getChildFile ("capture");
        ASSERT_TRUE (capture.createDirectory().wasOk());
        writeWav (folder.getChildFile ("room.wav"), room, rate, 32);
        // Halved before it is written, so that the member and the file hold the same samples: the
        // tests build their models from the member. GoogleTest makes a new fixture for each test,
        // so the gain is applied once.
        clip.applyGain (0.5f);
        writeWav (folder.getChildFile ("clip.wav"), clip, rate, 32);
    }

    // Output is 32-bit float, as rounding to 16 bits would exceed expectModel's default tolerance.
    // Runs of one test share the folder out and write the same names again, so each run's files
    // must be checked before the next run.
    CliRun run (const std::vector<std::string>& options, const std::vector<std::string>& sources = { "clip.wav" }) const
    {
        std::vector<std::string> arguments { "--ir", "room.wav", "--output-dir", "out", "--mkdir", "--bits", "32f" };
        arguments.insert (arguments.end(), options.begin(), options.end());
        arguments.insert (arguments.end(), sources.begin(), sources.end());
        return CliProcess (folder, capture, arguments).wait();
    }

    /** The report's lines after its header, each split into its fields. */
    std::vector<juce::StringArray> reportRows (const juce::String& name) const
    {
        // The columns depend on the options: with --target a target column follows the output,
        // which moves frames from index 3 to index 4. A comma inside double quotes does not split
        // a field, and an empty field keeps its place.
        std::vector<juce::StringArray> rows;
        const auto lines = juce::StringArray::fromLines (folder.getChildFile (name).loadFileAsString().trimEnd());

        for (int i = 1; i < lines.size(); ++i)
            rows.push_back (juce::StringArray::fromTokens (lines[i], ",", "\""));

        return rows;
    }

    juce::File output (const juce::String& name) const { return folder.getChildFile ("out").getChildFile (name); }

    juce::File capture;
    const juce::AudioBuffer<float> room = makeRoom();
    // Not const, unlike the room, because SetUp scales it.
    juce::AudioBuffer<float> clip = makeNoise (1, clipLength, 3);
};
} // namespace

TEST_F (ReverberationRulesTest, AnAlignedOutputIsTheFullConvolutionFromTheIrsPeakOn)
{
    const auto x = channelsOf (clip), h = channelsOf (room);
    const auto full = convolve (x, h);
    const size_t fullLength = clipLength + roomLength - 1;

    // Cut at -40 dB, the lead-in goes; the IR the batch uses then has its peak at frame 0.
    const auto trimmed = convolve (x, framesOf (h, directSound, roomLength - directSound));

    // At --mix 50 the model is half the reverberated signal from frame 40 on plus half the source
    // from frame 0, so source and direct sound start together. The source ends after 1000 frames;
    // the remaining 559 hold the reverberated half alone. The clip is mono, hence x[0] for both
    // channels.
    auto mixed = framesOf (full, directSound, fullLength - directSound);
    for (auto& channel : mixed)
        for (size_t n = 0; n < channel.size(); ++n)
            channel[n] = 0.5 * channel[n] + (n < clipLength ? 0.5 * x[0][n] : 0.0);

    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        Channels model;
    };

    const Case cases[] {
        { "from the start", { "--align", "start" }, full },
        { "from the peak, every tap kept", { "--align", "peak" }, framesOf (full, directSound, fullLength - directSound) },
        { "from the peak, as long as the source", { "--align", "peak", "--keep-length" }, framesOf (full, directSound, clipLength) },
        { "the mix's source aligned with the peak", { "--align", "peak", "--mix", "50" }, mixed },
        { "from the peak of the IR trimmed", { "--align", "peak", "--ir-trim-start", "-40" }, trimmed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto options = c.options;
        // Without normalisation the gain is exactly 1, so the samples can be compared with the
        // model directly, and an error in level cannot be hidden by a gain.
        options.insert (options.end(), { "--no-normalise", "--report", "aligned.csv" });
        const auto result = run (options);
        ASSERT_EQ (result.exitStatus, 0) << result.err;
        expectModel (output ("conv_clip.wav"), c.model, 1.0);
        EXPECT_EQ (reportRows ("aligned.csv")[0][3], juce::String (c.model[0].size()));
    }

    // Trimming the lead-in drops its taps alone: the trimmed and the whole IR align alike.
    EXPECT_EQ (trimmed[0].size(), fullLength - directSound);
}

TEST_F (ReverberationRulesTest, MatchingEnergyGivesEachOutputItsSourcesEnergyUnderThePeakCeiling)
{
    // A matched output's peak follows from the shapes of the source and the room, not the level:
    // a tone's through this room stays well below 0.99, the noise clip's passes 0.9.
    juce::AudioBuffer<float> tone (1, clipLength), stereo (2, clipLength);
    const auto noise = makeNoise (1, clipLength, 4);
    for (int n = 0; n < clipLength; ++n)
    {
        tone.setSample (0, n, 0.5f * std::sin (0.17f * static_cast<float> (n)));
        // The two channels differ widely in level, so a gain worked out per channel would not fit
        // the model, which uses one gain for both.
        stereo.setSample (0, n, 0.4f * std::sin (0.11f * static_cast<float> (n)));
        stereo.setSample (1, n, 0.1f * noise.getSample (0, n));
    }
    writeWav (folder.getChildFile ("tone.wav"), tone, rate, 32);
    writeWav (folder.getChildFile ("stereo.wav"), stereo, rate, 32);

    struct Case
    {
        const char* source;
        juce::AudioBuffer<float> samples;
        std::vector<std::string> ceiling;
        // The highest peak allowed, as a linear value: 0.99 without --peak, about 0.891 for -1
        // dBFS and about 0.251 for -12 dBFS.
        double ceilingGain;
        bool limited;
    };

    const Case cases[] {
        // A mono source counts once for each of the stereo output's channels.
        { "tone", tone, {}, 0.99, false },
        { "stereo", stereo, {}, 0.99, false },
        { "clip", clip, { "--peak", "-1" }, std::pow (10.0, -1.0 / 20.0), true },
        { "tone", tone, { "--peak", "-12" }, std::pow (10.0, -12.0 / 20.0), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (c.source) + (c.ceiling.empty() ? "" : " under " + c.ceiling[1] + " dBFS"));
        auto options = c.ceiling;
        options.insert (options.end(), { "--match-energy", "--report", "energy.csv" });
        const auto result = run (options, { std::string (c.source) + ".wav" });
        ASSERT_EQ (result.exitStatus, 0) << result.err;

        const auto x = channelsOf (c.samples);
        const auto y = convolve (x, channelsOf (room));
        // The room is stereo, so a mono source is heard in two output channels and its energy is
        // counted twice; a stereo source already has both channels in its sum.
        const auto sourceEnergy = energyOf (x) * (x.size() == 1 ? 2.0 : 1.0);
        // Energy grows with the square of the gain, hence the root: an output with four times the
        // source's energy needs a gain of 0.5.
        const auto matched = std::sqrt (sourceEnergy / energyOf (y));
        // Checks the test's own input: should the signals change so that a case no longer reaches
        // the ceiling, or newly does, this fails instead of the case silently testing the other
        // branch.
        EXPECT_EQ (peakOf (y) * matched > c.ceilingGain, c.limited) << "the case is what it says";

        // The smaller of the two gains wins. A limited output ends exactly at the ceiling, with
        // less energy than its source, which is why the energy itself is compared only when the
        // case is not limited.
        const auto gain = c.limited ? c.ceilingGain / peakOf (y) : matched;
        expectModel (output ("conv_" + juce::String (c.source) + ".wav"), y, gain);

        const auto row = reportRows ("energy.csv")[0];
        // The tolerance is relative to the gain, so the report has to give it to about six
        // significant digits.
        EXPECT_NEAR (row[7].getDoubleValue(), gain, 1.0e-6 * gain);
        EXPECT_EQ (row[9], c.limited ? "yes" : "no");

        if (! c.limited)
        {
            EXPECT_NEAR (energyOf (channelsOf (load (output ("conv_" + juce::String (c.source) + ".wav")).buffer)), sourceEnergy, 1.0e-5 * sourceEnergy);
        }
    }

    EXPECT_EQ (juce::StringArray::fromLines (folder.getChildFile ("energy.csv").loadFileAsString())[0], "source,output,status,frames,channels,rate,peak before gain,gain applied,clipped samples,peak limited");

    // JSON Lines say it with a boolean.
    const auto result = run ({ "--match-energy", "--peak", "-12", "--report", "energy.jsonl" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    // One source makes one record, so the whole file can be parsed as a single JSON value. The
    // default clip passes -1 dBFS in the cases above, so it passes -12 as well.
    EXPECT_TRUE (static_cast<bool> (juce::JSON::parse (folder.getChildFile ("energy.jsonl").loadFileAsString())["peak_limited"]));
}

TEST_F (ReverberationRulesTest, TheEarlyPartIsTheIrCutAfterItsPeakWithAFiveMillisecondFade)
{
    const auto x = channelsOf (clip), h = channelsOf (room);

    // 10 ms at 16 kHz is 160 frames after the peak at 40, faded over its last 80; 50 ms would
    // reach beyond the IR, which stays whole.
    const auto early = convolve (x, earlyPartOf (h, directSound + 160, 80));

    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        Channels model;
    };

    const Case cases[] {
        { "10 ms", { "--early", "10" }, early },
        { "10 ms, aligned", { "--early", "10", "--align", "peak" }, framesOf (early, directSound, early[0].size() - directSound) },
        { "50 ms, beyond the IR", { "--early", "50" }, convolve (x, h) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto options = c.options;
        options.push_back ("--no-normalise");
        const auto result = run (options);
        ASSERT_EQ (result.exitStatus, 0) << result.err;
        expectModel (output ("conv_clip.wav"), c.model, 1.0);
    }
}

TEST_F (ReverberationRulesTest, ATrainingTargetLiesBesideEachOutputWithItsGain)
{
    const auto x = channelsOf (clip), h = channelsOf (room);
    const auto whole = convolve (x, h), early = convolve (x, earlyPartOf (h, directSound + 160, 80));

    struct Case
    {
        const char* name;
        std::vector<std::string> options;
        Channels output, target;
    };

    const Case cases[] {
        { "from the start", {}, whole, early },
        { "both from the peak", { "--align", "peak" }, framesOf (whole, directSound, whole[0].size() - directSound), framesOf (early, directSound, early[0].size() - directSound) },
        { "both as long as the source", { "--align", "peak", "--keep-length" }, framesOf (whole, directSound, clipLength), framesOf (early, directSound, clipLength) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto options = c.options;
        // No --no-normalise here: the gain must differ from 1 to show that the target takes the
        // output's gain and not one from its own peak.
        options.insert (options.end(), { "--early", "10", "--target", "early", "--report", "targets.csv" });
        const auto result = run (options);
        ASSERT_EQ (result.exitStatus, 0) << result.err;
        // The count is of jobs, so a target does not add a second file to it.
        EXPECT_EQ (result.out, "1 of 1 files convolved successfully.\n");

        // The output's gain brings its own peak to 0.99; its target takes the same.
        const auto gain = 0.99 / peakOf (c.output);
        expectModel (output ("conv_clip.wav"), c.output, gain);
        expectModel (output ("conv_clip_target.wav"), c.target, gain);

        EXPECT_EQ (juce::StringArray::fromLines (folder.getChildFile ("targets.csv").loadFileAsString())[0],
                   "source,output,target,status,frames,channels,rate,peak before gain,gain applied,clipped samples");
        const auto row = reportRows ("targets.csv")[0];
        EXPECT_EQ (row[1], output ("conv_clip.wav").getFullPathName());
        EXPECT_EQ (row[2], output ("conv_clip_target.wav").getFullPathName());
        // Frames are the output's. In the first case that is 1599, while the target, made with the
        // shorter early part, has 1199.
        EXPECT_EQ (row[4], juce::String (c.output[0].size()));
    }

    const auto result = run ({ "--early", "10", "--target", "early", "--report", "targets.jsonl" });
    ASSERT_EQ (result.exitStatus, 0) << result.err;
    const auto record = juce::JSON::parse (folder.getChildFile ("targets.jsonl").loadFileAsString());
    EXPECT_EQ (record["target"].toString(), output ("conv_clip_target.wav").getFullPathName());
    EXPECT_EQ (record["status"].toString(), "written");
}

TEST_F (ReverberationRulesTest, ATargetIsCheckedAsAnOutputBeforeAnythingIsRead)
{
    // The name is chosen to collide: the target of clip.wav and the output of clip_target.wav are
    // both conv_clip_target.wav.
    writeWav (folder.getChildFile ("clip_target.wav"), clip, rate, 32);
    const auto result = run ({ "--early", "10", "--target", "early" }, { "clip.wav", "clip_target.wav" });
    EXPECT_EQ (result.exitStatus, 2);
    EXPECT_EQ (result.err, "Error: Two jobs would write the same output file: " + output ("conv_clip_target.wav").getFullPathName() + " and " + output ("conv_clip_target.wav").getFullPathName() + "\n");
    EXPECT_FALSE (folder.getChildFile ("out").exists()) << "the folder it made is taken away";

    // A measuring pass writes no target either.
    const auto measured = run ({ "--early", "10", "--target", "early", "--measure-only", "--report", "levels.csv" }, { "clip.wav", "clip_target.wav" });
    EXPECT_EQ (measured.exitStatus, 0) << measured.err;
    EXPECT_FALSE (output ("conv_clip_target.wav").exists());
}

TEST_F (ReverberationRulesTest, AJobWhoseTargetIsNotWrittenFailsWithTheTargetsReason)
{
    ASSERT_TRUE (folder.getChildFile ("out").createDirectory().wasOk());
    const auto target = output ("conv_clip_target.wav");
    ASSERT_TRUE (target.replaceWithText ("a previous target"));
    // A read-only file makes the target fail while the folder still takes the output. Permission
    // bits do not stop root, so this needs an ordinary user.
    ASSERT_EQ (chmod (target.getFullPathName().toRawUTF8(), 0444), 0);

    const auto result = run ({ "--early", "10", "--target", "early", "--report", "targets.csv" });
    // Status 1 means that the batch ran and a job failed; status 2, in the tests around this one,
    // that it was refused before any job ran.
    EXPECT_EQ (result.exitStatus, 1);
    const auto line = "conv_clip_target.wav: Could not create output file: " + target.getFullPathName() + ": Permission denied";
    EXPECT_EQ (result.err, line + "\n");
    EXPECT_EQ (result.out, "0 of 1 files convolved successfully.\n\nErrors:\n" + line + "\n");
    EXPECT_EQ (target.loadFileAsString(), "a previous target");

    // The output is written, but a training pair needs both.
    EXPECT_TRUE (output ("conv_clip.wav").existsAsFile());
    const auto row = reportRows ("targets.csv")[0];
    // With --target the fields are source, output, target, status: the target is left empty and
    // the status carries the reason.
    EXPECT_EQ (row[2], "");
    EXPECT_EQ (row[3], "failed: target " + line);
}

TEST_F (ReverberationRulesTest, TheNewOptionsRefuseWhatTheyCannotMean)
{
    struct Case
    {
        std::vector<std::string> options;
        const char* mistake;
    };

    const Case cases[] {
        { { "--probability", "0.5" }, "option '--probability' needs --ir-choice random" },
        { { "--ir-choice", "random", "--probability", "1.5" }, "option '--probability' needs a probability from 0 to 1, not '1.5'" },
        { { "--target", "early" }, "option '--target early' needs --early MS, the part of the impulse response the target goes through" },
        { { "--target", "late" }, "option '--target' needs none or early, not 'late'" },
        { { "--align", "onset" }, "option '--align' needs start or peak, not 'onset'" },
        { { "--early", "2" }, "option '--early' needs a time in milliseconds from 5 to 60000, not '2'" },
        { { "--match-energy", "--loudness", "-23" }, "options '--match-energy' and '--loudness' exclude each other" },
        { { "--match-energy", "--no-normalise" }, "options '--match-energy' and '--no-normalise' exclude each other" },
        { { "--match-energy", "--gain-from", "levels.csv" },
          "option '--match-energy' gives each file a gain of its own, and --gain-from every file the batch's one: with --match-energy, run each shard with --shard alone" },
    };

    // run() adds --ir room.wav to each of these, so the message must be about the case's own
    // option whatever else is on the command line.
    for (const auto& c : cases)
    {
        const auto result = run (c.options);
        EXPECT_EQ (result.exitStatus, 2) << c.mistake;
        EXPECT_EQ (result.err, "tarvox-cli: " + juce::String (c.mistake) + "\nTry 'tarvox-cli --help'.\n");
    }

    // Built by hand because run() always gives --ir. No sweep.wav is written here: the options are
    // refused before the file would be missed.
    const auto deconvolving = CliProcess (folder, capture, { "--deconvolve", "sweep.wav", "--align", "peak", "--output-dir", "out", "clip.wav" }).wait();
    EXPECT_EQ (deconvolving.exitStatus, 2);
    EXPECT_EQ (deconvolving.err, "tarvox-cli: option '--deconvolve' writes impulse responses from their direct sound on, whole: give no --align peak or --early with it\nTry 'tarvox-cli --help'.\n");
}

TEST_F (AugmentationTest, ASourceLeftDryIsWrittenAsItIsByTheSameRulesAndTheReportSaysSo)
{
    // Both batches use the same seed, so wet says which room each clip would get, and half may
    // differ from it only by clips left dry.
    const auto wet = draw ("wet", { "--seed", "7", "--report", "wet.csv" }, clips());
    const auto half = draw ("half", { "--seed", "7", "--probability", "0.5", "--report", "half.csv" }, clips());
    ASSERT_EQ (half.size(), static_cast<size_t> (numClips));

    int dry = 0;

    for (const auto& [source, ir] : half)
    {
        const auto name = "conv_" + juce::File (source).getFileName();

        if (ir != "dry")
        {
            // The room is the one drawn without --probability, and so is the output.
            EXPECT_EQ (ir, wet.at (source));
            EXPECT_TRUE (folder.getChildFile ("half/" + name).hasIdenticalContentTo (folder.getChildFile ("wet/" + name))) << name;
            continue;
        }

        // The source as it is: its channels, length and depth, normalised as any output.
        ++dry;
        const auto samples = channelsOf (load (juce::File (source)).buffer);
        EXPECT_EQ (load (folder.getChildFile ("half/" + name)).bitDepth, 16);
        // The source's own peak is brought to 0.99, as for a reverberated output. The files are
        // 16-bit, so the tolerance is one step, 1 / 32768, instead of the finer default meant for
        // float files.
        expectModel (folder.getChildFile ("half/" + name), samples, 0.99 / peakOf (samples), 1.0 / 32768.0);
    }

    // At a probability of 0.5 about 20 of the 40 clips stay dry; 10 to 30 are accepted. The fixed
    // seed makes the count the same on each run.
    EXPECT_GE (dry, numClips / 4);
    EXPECT_LE (dry, numClips * 3 / 4);

    // One thread, the clips in another order, a run again, four shards: the same draws and bytes.
    EXPECT_EQ (draw ("one", { "--seed", "7", "--probability", "0.5", "--jobs", "1", "--report", "one.csv" }, clips (true)), half);
    EXPECT_EQ (draw ("again", { "--seed", "7", "--probability", "0.5", "--report", "again.csv" }, clips()), half);

    std::map<juce::String, juce::String> shards;
    for (int k = 1; k <= 4; ++k)
    {
        const auto name = "shard" + juce::String (k);
        const auto share = draw (name, { "--seed", "7", "--probability", "0.5", "--shard", std::to_string (k) + "/4", "--report", (name + ".csv").toStdString() }, clips());
        shards.insert (share.begin(), share.end());
    }
    EXPECT_EQ (shards, half);

    for (const auto& out : { "one", "again" })
        for (const auto& name : listFileNames (folder.getChildFile ("half")))
            EXPECT_TRUE (folder.getChildFile (juce::String (out) + "/" + name).hasIdenticalContentTo (folder.getChildFile ("half/" + name))) << out << " " << name;

    for (int i = 0; i < numClips; ++i)
    {
        const auto name = "conv_clip" + juce::String (i) + ".wav";
        // Shards take the sources in turn by their place among the arguments: clip0 goes to shard
        // 1, clip5 to shard 2 (5 % 4 + 1) and clip39 to shard 4.
        EXPECT_TRUE (folder.getChildFile ("shard" + juce::String (i % 4 + 1) + "/" + name).hasIdenticalContentTo (folder.getChildFile ("half/" + name))) << name;
    }

    // Every source reverberated, or none.
    EXPECT_EQ (draw ("all", { "--seed", "7", "--probability", "1", "--report", "all.csv" }, clips()), wet);
    // The reports differ only in the output folder within the paths. Once that is replaced, a
    // probability of 1 must give the same text as leaving the option out.
    EXPECT_EQ (folder.getChildFile ("all.csv").loadFileAsString().replace ("/all/", "/wet/"), folder.getChildFile ("wet.csv").loadFileAsString());
    for (const auto& [source, ir] : draw ("none", { "--seed", "7", "--probability", "0", "--report", "none.csv" }, clips()))
        EXPECT_EQ (ir, "dry") << source;
}

TEST_F (AugmentationTest, ShardsOfABatchWithDrySourcesAndOneGainWriteTheBytesOfTheWholeBatch)
{
    // No --per-file-gain here, so the outputs share one gain that depends on the whole batch. A
    // shard cannot know it from its own files, hence the two passes below.
    const std::vector<std::string> common { "--ir-dir", "rooms", "--ir-choice", "random", "--seed", "5", "--probability", "0.4", "--align", "peak" };
    // Puts the shared options first, then those of the run, then the full list of clips. Every
    // shard must be given the same list in the same order, as it picks its share from it.
    const auto with = [&common] (std::vector<std::string> more) {
        auto arguments = common;
        arguments.insert (arguments.end(), more.begin(), more.end());
        const auto sources = clips();
        arguments.insert (arguments.end(), sources.begin(), sources.end());
        return arguments;
    };

    const auto whole = run (with ({ "--output-dir", "whole", "--mkdir" }));
    ASSERT_EQ (whole.exitStatus, 0) << whole.err;

    for (int k = 1; k <= 4; ++k)
    {
        // The first pass writes no audio, only the levels of this shard's files, to a report of
        // its own.
        const auto measured = run (with ({ "--output-dir", "shares", "--mkdir", "--shard", std::to_string (k) + "/4", "--measure-only", "--report", "levels" + std::to_string (k) + ".csv" }));
        ASSERT_EQ (measured.exitStatus, 0) << measured.err;
    }

    // This cannot be merged with the loop above: each writing run reads the levels of all four
    // shards, so the last measurement must be finished before the first file is written.
    for (int k = 1; k <= 4; ++k)
    {
        const auto written = run (with ({ "--output-dir", "shares", "--mkdir", "--shard", std::to_string (k) + "/4", "--gain-from", "levels1.csv", "--gain-from", "levels2.csv", "--gain-from", "levels3.csv", "--gain-from", "levels4.csv" }));
        ASSERT_EQ (written.exitStatus, 0) << written.err;
    }

    const auto names = listFileNames (folder.getChildFile ("whole"));
    // Exactly one output per clip, dry ones included. The shards write into one folder, and its
    // list of names must match, so no clip is left out.
    ASSERT_EQ (names.size(), numClips);
    EXPECT_EQ (listFileNames (folder.getChildFile ("shares")), names);
    for (const auto& name : names)
        EXPECT_TRUE (folder.getChildFile ("shares/" + name).hasIdenticalContentTo (folder.getChildFile ("whole/" + name))) << name;
}

TEST_F (AugmentationTest, TheSpeechAugmentationCommandWritesTheSameBytesOnAnyThreadsShardsAndRuns)
{
    // The README's command: one random room per clip, aligned, energy matched, a JSON Lines report;
    // here with dry clips and training targets as well. Each file's gain is its own: shards need
    // no first pass.
    const std::vector<std::string> command { "--ir-dir", "rooms", "--ir-choice", "random", "--seed", "7", "--align", "peak", "--match-energy", "--probability", "0.8", "--early", "5", "--target", "early" };
    // Puts outputs and targets in the folder out and the report beside it as out.jsonl. Options in
    // more come after the shared ones and before the clips.
    const auto runInto = [&] (const std::string& out, std::vector<std::string> more) {
        auto arguments = command;
        arguments.insert (arguments.end(), { "--output-dir", out, "--mkdir", "--report", out + ".jsonl" });
        arguments.insert (arguments.end(), more.begin(), more.end());
        const auto sources = clips();
        arguments.insert (arguments.end(), sources.begin(), sources.end());
        const auto result = run (arguments);
        EXPECT_EQ (result.exitStatus, 0) << result.err;
    };

    runInto ("all", {});
    runInto ("one", { "--jobs", "1" });
    runInto ("again", {});
    // The four shards fill one folder between them. They also name the same report file, which is
    // not read: the records checked below come from all.jsonl.
    for (int k = 1; k <= 4; ++k)
        runInto ("shards", { "--shard", std::to_string (k) + "/4" });

    const auto names = listFileNames (folder.getChildFile ("all"));
    ASSERT_EQ (names.size(), 2 * numClips) << "an output and a target for each clip";

    for (const auto* out : { "one", "again", "shards" })
    {
        EXPECT_EQ (listFileNames (folder.getChildFile (out)), names) << out;
        for (const auto& name : names)
            EXPECT_TRUE (folder.getChildFile (juce::String (out) + "/" + name).hasIdenticalContentTo (folder.getChildFile ("all/" + name))) << out << " " << name;
    }

    int dry = 0;
    for (const auto& line : juce::StringArray::fromLines (folder.getChildFile ("all.jsonl").loadFileAsString().trimEnd()))
    {
        const auto record = juce::JSON::parse (line);
        EXPECT_EQ (record["status"].toString(), "written");
        EXPECT_TRUE (record["target"].toString().endsWith ("_target.wav"));

        // A dry clip is its own target.
        if (record["ir"].toString() == "dry")
        {
            ++dry;
            // With no room there is no late part to leave out, so both files hold the source with
            // the same gain and must match byte for byte.
            EXPECT_TRUE (juce::File (record["target"].toString()).hasIdenticalContentTo (juce::File (record["output"].toString()))) << record["output"].toString();
        }
    }
    // At a probability of 0.8 about 8 of the 40 clips stay dry. At least one is needed, or the
    // comparison in the loop would never have run.
    EXPECT_GT (dry, 0);
    EXPECT_LT (dry, numClips / 2);
}
