#pragma once

#include "tarvox/BatchRequest.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

//==============================================================================
/** Runs one batch at a time on a worker thread and hands its progress and its end back to the
    message thread. Nothing of the window crosses to the worker: it owns a copy of the request
    and posts messages that first check that this runner still exists.

    Message thread only. The destructor waits for a running batch to finish writing.
*/
class ConvolutionBatchRunner final
{
public:
    /** The window's batch of the given choices: every source with the IR, named prefix + its
        file name in the output folder, with the window's rules (no check before the batch but
        its own; each file fails on its own).
    */
    static tarvox::BatchRequest makeRequest (const std::vector<juce::File>& sources,
                                             const juce::File& impulseResponse,
                                             const juce::File& outputDirectory,
                                             const juce::String& prefix,
                                             bool maintainRelativeLevel,
                                             bool resampleImpulseResponse,
                                             double wetPercent);

    /** Called on the message thread for every report of the engine, with the fraction done. */
    using ProgressCallback = std::function<void (float fraction)>;

    /** How a batch ended: its report, the icon that goes with it (a warning when a file
        failed), and its counts.
    */
    struct Ending
    {
        juce::String report;
        juce::MessageBoxIconType icon = juce::MessageBoxIconType::InfoIcon;
        int written = 0;
        size_t numJobs = 0;
        bool stopped = false;
    };

    /** Called on the message thread once the batch has ended. */
    using CompletionCallback = std::function<void (const Ending& ending)>;

    /** How far the running batch is, as the message thread has heard so far. */
    struct Position
    {
        size_t numJobs = 0;
        size_t convolved = 0; ///< sources convolved or failed, in the batch's order
        size_t kept = 0; ///< of those, the ones whose results wait to be written
        bool perFileGain = false; ///< each result's gain is its own: the kept ones can be written before the others
    };

    enum class StartResult
    {
        started,
        alreadyRunning,
        noThread
    };

    ConvolutionBatchRunner();
    ~ConvolutionBatchRunner();

    /** Starts the batch unless one is running (its completion not yet handed over), or the
        system refuses a new thread; then nothing has changed. The worker owns the request and
        reads nothing else.
    */
    StartResult start (tarvox::BatchRequest request, ProgressCallback onProgress, CompletionCallback onCompletion);

    bool isRunning() const noexcept { return isProcessing; }

    const Position& getPosition() const noexcept { return position; }

    /** Asks the running batch to stop between blocks: the files written so far stay, the others
        are left as they were, and the report starts with "Stopped: n of m files written.".
    */
    void requestStop() { workerThread.request_stop(); }

    /** Asks the running batch of a gain per file to convolve no further source and stop once it
        has written those it has convolved; it reports as a stopped batch. While it writes, or
        with one gain for the batch, it runs on to its end.
    */
    void requestWriteFinished() { finishing.request_stop(); }

private:
    class Observer;

    static void run (std::stop_token stop, std::stop_token writeFinished, tarvox::BatchRequest request, juce::WeakReference<ConvolutionBatchRunner> runner);

    ProgressCallback progressCallback;
    CompletionCallback completionCallback;
    Position position;
    std::stop_source finishing;
    std::atomic<bool> isProcessing { false };
    std::jthread workerThread;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ConvolutionBatchRunner)
    JUCE_DECLARE_NON_COPYABLE (ConvolutionBatchRunner)
};
