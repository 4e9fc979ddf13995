#pragma once

#include "engine/ConvolutionEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class MainComponent;

/** Everything the worker thread owns for one batch; it reads nothing else of the window. */
struct ConvolutionJob
{
    juce::Component::SafePointer<MainComponent> component;
    std::vector<ConvolutionEngine::FilePair> pairs;
    juce::File impulseResponse;
    bool maintainRelativeLevel = true;
};

/** The body of a batch's worker thread. Runs the whole batch, posts every progress report and
    then the completion to the message thread, and returns. Every posted message first checks
    that the component still exists; nothing else crosses between the threads.
*/
void runConvolutionJob (ConvolutionJob job);
