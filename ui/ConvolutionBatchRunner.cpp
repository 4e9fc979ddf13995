#include "ConvolutionBatchRunner.h"

#include "FewNames.h"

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
    position = { request.sources.size(), 0, 0, request.perFileGain };
    finishing = {};

    try
    {
        // Made here, on the message thread: the reference's shared part is created on first use.
        juce::WeakReference<ConvolutionBatchRunner> self (this);
        // Replacing the previous thread joins it; it handed over its completion already.
        workerThread = std::jthread (run, finishing.get_token(), std::move (request), std::move (self));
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

/** Hands the batch's progress and the sources it has convolved to the message thread, and keeps
    its lines for the report. Testing the runner's reference on the worker is sound: the runner
    joins the worker before it clears it.
*/
class ConvolutionBatchRunner::Observer final : public tarvox::BatchObserver
{
public:
    explicit Observer (juce::WeakReference<ConvolutionBatchRunner> runnerToTell)
        : runner (std::move (runnerToTell)) {}

    void progress (double fraction) override
    {
        post ([fraction] (ConvolutionBatchRunner& r) { r.progressCallback (static_cast<float> (fraction)); });
    }

    void convolved (const std::string&, bool kept) override
    {
        post ([kept] (ConvolutionBatchRunner& r) {
            ++r.position.convolved;
            r.position.kept += kept ? 1 : 0;
        });
    }

    // A source at another rate than the IR's, which the toggle would have converted, is named
    // after the result, as its output is longer or shorter than the user may expect.
    void rateMismatch (const std::string& source, double sourceRate, double irRate) override
    {
        mismatches.push_back ({ juce::File (juce::String::fromUTF8 (source.c_str())).getFileName(), sourceRate });
        impulseResponseRate = irRate;
    }

    /** One note for every source at another rate than the IR's, naming a few of them and the
        option that would have converted the IR; empty when there are none.
    */
    juce::String describeRates() const
    {
        const auto hertz = [] (double rate) { return juce::String (juce::roundToInt (rate)) + " Hz"; };
        const juce::String option ("\"Resample the impulse response to each file's sample rate.\"");

        if (mismatches.size() == 1)
            return "Note: " + mismatches[0].first + " is at " + hertz (mismatches[0].second) + ", the impulse response at " + hertz (impulseResponseRate)
                   + "; it was applied as it is. " + option + " converts the impulse response to the file's rate instead.";

        juce::StringArray names;
        for (const auto& [name, rate] : mismatches)
            names.add (name + " (" + hertz (rate) + ")");

        return names.isEmpty() ? juce::String()
                               : "Note: " + FewNames::join (names) + " are at other rates than the impulse response (" + hertz (impulseResponseRate)
                                     + "); it was applied to them as it is. " + option + " converts it to each file's rate instead.";
    }

private:
    void post (std::function<void (ConvolutionBatchRunner&)> delivery) const
    {
        if (runner == nullptr)
            return;

        juce::MessageManager::callAsync ([r = runner, delivery = std::move (delivery)] {
            if (auto* runnerNow = r.get())
                delivery (*runnerNow);
        });
    }

    juce::WeakReference<ConvolutionBatchRunner> runner;
    std::vector<std::pair<juce::String, double>> mismatches; ///< each source's name and rate
    double impulseResponseRate = 0.0;
};

void ConvolutionBatchRunner::run (std::stop_token stop, std::stop_token writeFinished, tarvox::BatchRequest request, juce::WeakReference<ConvolutionBatchRunner> runner)
{
    if (runner == nullptr)
        return;

    // A batch on every core stays behind the window and the rest of the desktop; the threads it
    // starts inherit this.
    ::setpriority (PRIO_PROCESS, static_cast<id_t> (::gettid()), 10);

    Observer observer (runner);

    const auto plan = tarvox::BatchPlan::make (request);
    juce::StringArray errors;

    // The window's own checks leave nothing for the plan to refuse; were it to, it says why.
    if (! plan.getProblem().empty())
        errors.add (juce::String::fromUTF8 (plan.getProblem().c_str()));

    const auto outcome = errors.isEmpty() ? plan.run (observer, stop, writeFinished) : tarvox::BatchOutcome {};

    for (const auto& line : outcome.failures)
        errors.add (juce::String::fromUTF8 (line.c_str()));

    Ending ending;
    ending.report = tarvox::BatchRules::describeResult (outcome.written, outcome.numJobs, errors);

    if (const auto rates = observer.describeRates(); rates.isNotEmpty())
        ending.report << "\n\n"
                      << rates;

    if (outcome.stopped)
        ending.report = "Stopped: " + juce::String (outcome.written) + " of " + juce::String (outcome.numJobs) + " files written.\n\n" + ending.report;

    ending.icon = errors.isEmpty() ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon;
    ending.written = outcome.written;
    ending.numJobs = outcome.numJobs;
    ending.stopped = outcome.stopped;

    // Posted after the last report, so it is delivered after it too.
    juce::MessageManager::callAsync ([runner, ending] {
        if (auto* r = runner.get())
        {
            r->isProcessing = false;
            r->completionCallback (ending);
        }
    });
}
