#pragma once

#include "CommandLine.h"
#include "tarvox/BatchTypes.h"

#include <cstdio>

/** Writes text to stream at once. */
void print (std::FILE* stream, const juce::String& text);

/** True once anything printed on standard output did not reach it, as when its reader has
    closed the pipe.
*/
bool standardOutputWasLost();

/** What the tool prints while a batch runs: each new error line on stderr as soon as the engine
    adds it, the progress on a terminal, and with -v one line per file written. The engine calls
    back on the thread that runs the batch, which is the only thread here.
*/
class ConsoleReport
{
public:
    ConsoleReport (const juce::StringArray& errors, CommandLineOptions::Verbosity verbosity, bool stderrIsTerminal);

    std::function<void (double)> makeProgressCallback();
    /** With -v, one line per file written; with givesLoudness, with its loudness before and after. */
    std::function<void (const tarvox::WrittenFile&)> makeFileWrittenCallback (bool givesLoudness);

    /** Prints the error lines not yet shown (the engine adds the IR's line without a progress
        report after it), then the result on stdout unless quiet.
    */
    void finish (int numWritten, size_t numPairs);

    /** The same for a batch that only measured: "n of m files measured; nothing written." */
    void finishMeasuring (int numMeasured, size_t numPairs);

    /** Prints one line on stderr, over the progress line as an error line is. */
    void note (const juce::String& line);

private:
    void printNewErrors();
    void printLine (const juce::String& line);
    void showProgress (double fraction);

    const juce::StringArray& errors;
    const CommandLineOptions::Verbosity verbosity;
    const bool showsProgress;
    int numErrorsShown = 0;
    int lastPercent = -1;
};
