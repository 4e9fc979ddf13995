#include "ConvolutionBatchRunner.h"

#include "tarvox/BatchRules.h"
#include "tarvox/ConvolutionEngine.h"

#include <sys/resource.h>
#include <unistd.h>

ConvolutionBatchRunner::ConvolutionBatchRunner() = default;

ConvolutionBatchRunner::~ConvolutionBatchRunner()
{
    // A running batch always finishes writing; no stop is asked for. The weak reference the
    // worker tests is cleared only after this, with the members.
    if (workerThread.joinable())
        workerThread.join();
}

ConvolutionBatchRunner::StartResult ConvolutionBatchRunner::start (Request request, ProgressCallback onProgress, CompletionCallback onCompletion)
{
    if (isProcessing.exchange (true))
        return StartResult::alreadyRunning;

    progressCallback = std::move (onProgress);
    completionCallback = std::move (onCompletion);

    try
    {
        // Made here, on the message thread: the reference's shared part is created on first use.
        juce::WeakReference<ConvolutionBatchRunner> self (this);
        // Replacing the previous thread joins it; it handed over its completion already.
        workerThread = std::jthread (run, std::move (request), std::move (self));
    }
    catch (const std::system_error&)
    {
        isProcessing = false;
        return StartResult::noThread;
    }

    return StartResult::started;
}

void ConvolutionBatchRunner::run (std::stop_token stop, Request request, juce::WeakReference<ConvolutionBatchRunner> runner)
{
    if (runner == nullptr)
        return;

    // A batch on every core stays behind the window and the rest of the desktop; the threads it
    // starts inherit this.
    ::setpriority (PRIO_PROCESS, static_cast<id_t> (::gettid()), 10);

    // Testing the reference here is sound: the runner joins this thread before it clears it.
    const auto postProgress = [runner] (double fraction) {
        if (runner == nullptr)
            return;

        juce::MessageManager::callAsync ([runner, fraction] {
            if (auto* r = runner.get())
                r->progressCallback (static_cast<float> (fraction));
        });
    };

    // Every core, as the command-line tool has it.
    tarvox::BatchOptions options;
    options.resampleIr = request.resampleImpulseResponse;
    options.setWetPercent (request.wetPercent);
    options.stop = stop;
    // A source at another rate than the IR's, which the toggle would have converted, is named
    // after the result, as its output is longer or shorter than the user may expect.
    juce::StringArray notes;
    options.rateMismatchCallback = [&notes] (const tarvox::FilePair& pair, double sourceRate, double irRate) {
        const auto hertz = [] (double rate) { return juce::String (juce::roundToInt (rate)) + " Hz"; };
        notes.add ("Note: " + pair.sourceFile.getFileName() + " is at " + hertz (sourceRate) + ", the impulse response at " + hertz (irRate) + "; it was applied as it is.");
    };
    juce::StringArray errors;
    const auto written = tarvox::ConvolutionEngine::processBatch (request.pairs, request.impulseResponse, request.maintainRelativeLevel, errors, postProgress, options);
    auto report = tarvox::BatchRules::describeResult (written, request.pairs.size(), errors);

    if (! notes.isEmpty())
        report << "\n\n"
               << notes.joinIntoString ("\n");

    if (stop.stop_requested())
        report = "Stopped: " + juce::String (written) + " of " + juce::String (request.pairs.size()) + " files written.\n\n" + report;

    const auto icon = errors.isEmpty() ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon;

    // Posted after the last report, so it is delivered after it too.
    juce::MessageManager::callAsync ([runner, report, icon] {
        if (auto* r = runner.get())
        {
            r->isProcessing = false;
            r->completionCallback (report, icon);
        }
    });
}
