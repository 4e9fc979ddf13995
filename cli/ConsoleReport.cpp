/*
 * Turns the events of a batch into console text. Errors, notes and progress go to stderr, while
 * per-file lines and the closing result go to stdout, so piped output holds no progress text.
 * Failures are printed at once and also collected, and the closing result is built from that
 * collection, so it has to come after the last failure. The last percentage shown is shared state:
 * it tells the line printer whether an unfinished progress line is on screen.
 */
#include "ConsoleReport.h"

#include "tarvox/BatchRules.h"
#include "tarvox/Decibels.h"

#include <atomic>
#include <cmath>

namespace
{
// Set by print and never cleared, so one failed write marks the whole run.
std::atomic<bool> outputLost { false };
}

void print (std::FILE* stream, const juce::String& text)
{
    // Flushing on each call brings a write error out here instead of leaving it in the buffer.
    const auto failed = std::fputs (text.toRawUTF8(), stream) < 0 || std::fflush (stream) != 0;

    if (failed && stream == stdout)
        outputLost = true;
}

bool standardOutputWasLost() { return outputLost; }

namespace
{
// As long as the longest progress line, so that an error line printed over it hides it.
constexpr int progressLineLength = 16;
} // namespace

ConsoleReport::ConsoleReport (CommandLineOptions::Verbosity verbosityToUse, bool stderrIsTerminal, bool givesLoudnessToUse)
    : verbosity (verbosityToUse), showsProgress (stderrIsTerminal && verbosityToUse != CommandLineOptions::Verbosity::quiet), givesLoudness (givesLoudnessToUse)
{
}

void ConsoleReport::progress (double fraction)
{
    if (! showsProgress)
        return;

    const auto percent = juce::roundToInt (fraction * 100.0);

    // Repeated percentages are skipped. The carriage return rewrites the same line until 100 ends
    // it with a line feed.
    if (percent != lastPercent)
        print (stderr, "\rConvolving: " + juce::String (percent) + "%" + (percent == 100 ? "\n" : ""));

    lastPercent = percent;
}

void ConsoleReport::failed (const std::string& line)
{
    // Kept and printed whatever the verbosity, so quiet still shows errors.
    errors.add (juce::String::fromUTF8 (line.c_str()));
    printLine (errors.strings.getLast());
}

void ConsoleReport::rateMismatch (const std::string& source, double sourceRate, double irRate)
{
    if (verbosity == CommandLineOptions::Verbosity::quiet)
        return;

    const auto hertz = [] (double rate) { return juce::String (std::llround (rate)) + " Hz"; };
    note ("Note: " + juce::File (juce::String::fromUTF8 (source.c_str())).getFileName() + " is at " + hertz (sourceRate) + " and the impulse response at "
          + hertz (irRate) + "; the impulse response is applied as it is (--resample-ir converts it).");
}

void ConsoleReport::finished (const tarvox::JobRecord& record)
{
    if (verbosity != CommandLineOptions::Verbosity::verbose)
        return;

    // A measured record must have its level set, as it is dereferenced here.
    if (record.status == tarvox::JobRecord::Status::measured)
    {
        const auto& level = *record.level;
        print (stdout, "Measured " + juce::String::fromUTF8 (record.source.c_str()) + ": peak " + juce::String (level.truePeak(), 4) + (std::isfinite (level.loudness) ? ", loudness " + juce::String (level.loudness, 2) + " LUFS" : juce::String()) + "\n");
        return;
    }

    auto line = "Wrote " + juce::String::fromUTF8 (record.output.c_str()) + ": peak " + juce::String (record.peak, 4) + ", gain " + juce::String (record.gain, 4);

    // Gain in decibels adds directly to loudness: a gain of 0.5 is about -6.02 dB, so -20.00 LUFS
    // becomes -26.02. Silence has no finite loudness and skips this part.
    if (givesLoudness && std::isfinite (record.loudness))
        line << ", loudness " << juce::String (record.loudness, 2) << " LUFS, then " << juce::String (record.loudness + tarvox::Decibels::fromGain (static_cast<double> (record.gain)), 2) << " LUFS"
             << (record.peakLimited ? " (held by the peak ceiling)" : "");
    else if (record.peakLimited)
        line << " (held by the peak ceiling)";

    print (stdout, line + "\n");
}

void ConsoleReport::finish (int numWritten, size_t numPairs)
{
    if (verbosity != CommandLineOptions::Verbosity::quiet)
        print (stdout, tarvox::BatchRules::describeResult (numWritten, numPairs, errors) + "\n");
}

void ConsoleReport::finishMeasuring (int numMeasured, size_t numPairs)
{
    if (verbosity == CommandLineOptions::Verbosity::quiet)
        return;

    auto text = juce::String (numMeasured) + " of " + juce::String (static_cast<juce::int64> (numPairs)) + " files measured; nothing written.";

    if (! errors.isEmpty())
        text << "\n\nErrors:\n"
             << errors.joinIntoString ("\n");

    print (stdout, text + "\n");
}

void ConsoleReport::note (const juce::String& line)
{
    printLine (line);
}

void ConsoleReport::printLine (const juce::String& line)
{
    // Over the progress line, which the next report writes again below it.
    if (showsProgress && lastPercent >= 0 && lastPercent < 100)
        print (stderr, "\r" + line.paddedRight (' ', progressLineLength) + "\n");
    else
        print (stderr, line + "\n");

    // The progress line is now gone, so even an unchanged percentage must be printed again: 42%
    // before an error reappears below it.
    lastPercent = -1;
}
