#pragma once

#include "CommandLine.h"
#include "tarvox/BatchPlan.h"

#include <cstdio>

/** Writes text to stream at once. */
void print (std::FILE* stream, const juce::String& text);

/** True once anything printed on standard output did not reach it, as when its reader has
    closed the pipe.
*/
bool standardOutputWasLost();

/** What the tool prints while a batch runs: each error line on stderr as soon as the engine
    tells it, the progress on a terminal, and with -v one line per file written or measured. The
    engine tells it on the thread that runs the batch, which is the only thread here.
*/
class ConsoleReport final : public tarvox::BatchObserver
{
public:
    /** With givesLoudness, a file's line gives its loudness before and after. */
    ConsoleReport (CommandLineOptions::Verbosity verbosity, bool stderrIsTerminal, bool givesLoudness);

    void progress (double fraction) override;
    void failed (const std::string& line) override;
    void rateMismatch (const std::string& source, double sourceRate, double irRate) override;
    void finished (const tarvox::JobRecord& record) override;

    /** Prints the result on stdout unless quiet. */
    void finish (int numWritten, size_t numPairs);

    /** The same for a batch that only measured: "n of m files measured; nothing written." */
    void finishMeasuring (int numMeasured, size_t numPairs);

    /** Prints one line on stderr, over the progress line as an error line is. */
    void note (const juce::String& line);

private:
    void printLine (const juce::String& line);

    juce::StringArray errors;
    const CommandLineOptions::Verbosity verbosity;
    const bool showsProgress, givesLoudness;
    int lastPercent = -1;
};
