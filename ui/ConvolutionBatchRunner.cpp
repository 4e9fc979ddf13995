#include "ConvolutionBatchRunner.h"

#include "tarvox/BatchPlan.h"
#include "tarvox/BatchRules.h"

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

ConvolutionBatchRunner::StartResult ConvolutionBatchRunner::start (tarvox::BatchRequest request, ProgressCallback onProgress, CompletionCallback onCompletion)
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

tarvox::BatchRequest ConvolutionBatchRunner::makeRequest (const std::vector<juce::File>& sources,
                                                          const juce::File& impulseResponse,
                                                          const juce::File& outputDirectory,
                                                          const juce::String& prefix,
                                                          bool maintainRelativeLevel,
                                                          bool resampleImpulseResponse,
                                                          double wetPercent)
{
    tarvox::BatchRequest request;

    for (const auto& source : sources)
        request.sources.push_back (source.getFullPathName().toStdString());

    request.irs = { impulseResponse.getFullPathName().toStdString() };
    request.outputDirectory = outputDirectory.getFullPathName().toStdString();
    request.prefix = prefix.toStdString();
    request.perFileGain = ! maintainRelativeLevel;
    request.resampleIr = resampleImpulseResponse;
    request.wetPercent = wetPercent;
    request.keepWriteProtectedOutputs = false;
    request.explainFailures = false;
    request.checksUpFront = false;
    return request;
}

namespace
{
/** Hands the batch's progress to the message thread, and keeps its lines for the report. */
class WindowObserver final : public tarvox::BatchObserver
{
public:
    explicit WindowObserver (std::function<void (double)> postProgressToUse)
        : postProgress (std::move (postProgressToUse)) {}

    void progress (double fraction) override { postProgress (fraction); }

    // A source at another rate than the IR's, which the toggle would have converted, is named
    // after the result, as its output is longer or shorter than the user may expect.
    void rateMismatch (const std::string& source, double sourceRate, double irRate) override
    {
        const auto hertz = [] (double rate) { return juce::String (juce::roundToInt (rate)) + " Hz"; };
        notes.add ("Note: " + juce::File (juce::String::fromUTF8 (source.c_str())).getFileName() + " is at " + hertz (sourceRate) + ", the impulse response at " + hertz (irRate) + "; it was applied as it is.");
    }

    juce::StringArray notes;

private:
    std::function<void (double)> postProgress;
};
} // namespace

void ConvolutionBatchRunner::run (std::stop_token stop, tarvox::BatchRequest request, juce::WeakReference<ConvolutionBatchRunner> runner)
{
    if (runner == nullptr)
        return;

    // A batch on every core stays behind the window and the rest of the desktop; the threads it
    // starts inherit this.
    ::setpriority (PRIO_PROCESS, static_cast<id_t> (::gettid()), 10);

    // Testing the reference here is sound: the runner joins this thread before it clears it.
    WindowObserver observer ([runner] (double fraction) {
        if (runner == nullptr)
            return;

        juce::MessageManager::callAsync ([runner, fraction] {
            if (auto* r = runner.get())
                r->progressCallback (static_cast<float> (fraction));
        });
    });

    const auto plan = tarvox::BatchPlan::make (request);
    juce::StringArray errors;

    // The window's own checks leave nothing for the plan to refuse; were it to, it says why.
    if (! plan.getProblem().empty())
        errors.add (juce::String::fromUTF8 (plan.getProblem().c_str()));

    const auto outcome = errors.isEmpty() ? plan.run (observer, stop) : tarvox::BatchOutcome {};

    for (const auto& line : outcome.failures)
        errors.add (juce::String::fromUTF8 (line.c_str()));

    auto report = tarvox::BatchRules::describeResult (outcome.written, outcome.numJobs, errors);

    if (! observer.notes.isEmpty())
        report << "\n\n"
               << observer.notes.joinIntoString ("\n");

    if (outcome.stopped)
        report = "Stopped: " + juce::String (outcome.written) + " of " + juce::String (outcome.numJobs) + " files written.\n\n" + report;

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
