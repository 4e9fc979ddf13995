#include "ConvolutionWorker.h"

#include "MainComponent.h"
#include "engine/BatchRules.h"

void runConvolutionJob (ConvolutionJob job)
{
    const auto component = job.component;

    if (component == nullptr)
        return;

    // Testing the safe pointer here is sound: the component joins this thread before it goes.
    const auto postProgress = [component] (double fraction) {
        if (component == nullptr)
            return;

        juce::MessageManager::callAsync ([component, fraction] {
                                             if (auto* c = component.getComponent())
                                                 c->setConvolveProgress (static_cast<float> (fraction)); });
    };

    juce::StringArray errors;
    const auto written = ConvolutionEngine::processBatch (job.pairs, job.impulseResponse, job.maintainRelativeLevel, errors, postProgress);
    const auto text = BatchRules::describeResult (written, job.pairs.size(), errors);
    const auto icon = errors.isEmpty() ? juce::MessageBoxIconType::InfoIcon : juce::MessageBoxIconType::WarningIcon;

    // Posted after the last report, so it is delivered after it too.
    juce::MessageManager::callAsync ([component, text, icon] {
                                         if (auto* c = component.getComponent())
                                             c->finishConvolutionBatch (text, icon); });
}
