/*
 * Prints a batch's errors, progress and result so that they do not run into each other on a
 * terminal. The report refers to a growing list of errors it does not own and counts in
 * numErrorsShown how many it has printed; the progress callback, note() and both finishing methods
 * print the rest first. lastPercent tells printLine() whether a progress line is standing on the
 * terminal. All text goes through print(), which remembers a failed write to stdout in outputLost.
 */
#include "ConsoleReport.h"

#include <atomic>
#include <cmath>

namespace
{
std::atomic<bool> outputLost { false };
}

void print (std::FILE* stream, const juce::String& text)
{
    // fputs may only fill a buffer, so a closed pipe can first show at the flush; both results
    // count. outputLost is never cleared, so a later success does not hide a lost line.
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

ConsoleReport::ConsoleReport (const juce::StringArray& errorLines, CommandLineOptions::Verbosity verbosityToUse, bool stderrIsTerminal)
    : errors (errorLines), verbosity (verbosityToUse), showsProgress (stderrIsTerminal && verbosityToUse != CommandLineOptions::Verbosity::quiet)
{
}

std::function<void (double)> ConsoleReport::makeProgressCallback()
{
    // Holds this, so the report must outlive the callback.
    return [this] (double fraction) {
        printNewErrors();
        showProgress (fraction);
    };
}

std::function<void (const tarvox::WrittenFile&)> ConsoleReport::makeFileWrittenCallback (bool givesLoudness)
{
    if (verbosity != CommandLineOptions::Verbosity::verbose)
        return {};

    return [givesLoudness] (const tarvox::WrittenFile& file) {
        auto line = "Wrote " + file.outputFile.getFullPathName() + ": peak " + juce::String (file.peak, 4) + ", gain " + juce::String (file.gain, 4);

        // The second figure is derived from the gain: -14 LUFS with a gain of 0.5 gives -14 - 6.02
        // = -20.02. A loudness that is not finite has no useful figure and is left out.
        if (givesLoudness && std::isfinite (file.loudness))
            line << ", loudness " << juce::String (file.loudness, 2) << " LUFS, then " << juce::String (file.loudness + 20.0 * std::log10 (static_cast<double> (file.gain)), 2) << " LUFS"
                 << (file.peakLimited ? " (held by the peak ceiling)" : "");

        print (stdout, line + "\n");
    };
}

void ConsoleReport::finish (int numWritten, size_t numPairs)
{
    printNewErrors();

    if (verbosity != CommandLineOptions::Verbosity::quiet)
        print (stdout, tarvox::BatchRules::describeResult (numWritten, numPairs, errors) + "\n");
}

void ConsoleReport::finishMeasuring (int numMeasured, size_t numPairs)
{
    printNewErrors();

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
    printNewErrors();
    printLine (line);
}

void ConsoleReport::printNewErrors()
{
    for (; numErrorsShown < errors.size(); ++numErrorsShown)
        printLine (errors[numErrorsShown]);
}

void ConsoleReport::printLine (const juce::String& line)
{
    // Over the progress line, which the next report writes again below it.
    if (showsProgress && lastPercent >= 0 && lastPercent < 100)
        print (stderr, "\r" + line.paddedRight (' ', progressLineLength) + "\n");
    else
        print (stderr, line + "\n");

    // Matches no percentage, so the next showProgress() draws the line again even if the figure
    // has not moved.
    lastPercent = -1;
}

void ConsoleReport::showProgress (double fraction)
{
    if (! showsProgress)
        return;

    const auto percent = juce::roundToInt (fraction * 100.0);

    // Drawn only on a change. 100% ends its own line, which is why printLine() does not write over
    // it.
    if (percent != lastPercent)
        print (stderr, "\rConvolving: " + juce::String (percent) + "%" + (percent == 100 ? "\n" : ""));

    lastPercent = percent;
}
