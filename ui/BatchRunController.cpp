// The part of MainComponent that turns a click on Convolve into a batch on a worker thread
// and brings its outcome back to the user.
#include "MainComponent.h"
#include "engine/BatchRules.h"
#include "look/ConvolveButtonProperties.h"

namespace
{
void showAlert (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text)
{
    // With modal loops compiled in, the framework runs a box without a callback as a nested
    // modal loop; a callback that does nothing keeps it asynchronous.
    juce::AlertWindow::showMessageBoxAsync (icon, title, text, {}, nullptr, juce::ModalCallbackFunction::create ([] (int) {}));
}
} // namespace

void MainComponent::convolveClicked()
{
    if (const auto problem = BatchRules::findProblem (sourceFiles, impulseResponseFile, outputDirectory); problem.isNotEmpty())
    {
        showAlert (juce::MessageBoxIconType::WarningIcon, "Error", problem);
        return;
    }

    startConvolutionBatch (BatchRules::makeFilePairs (sourceFiles, outputDirectory, prefixEditor.getText()));
}

void MainComponent::startConvolutionBatch (std::vector<ConvolutionEngine::FilePair> pairs)
{
    if (isProcessing.exchange (true))
        return;

    convolveButton.setEnabled (false);
    convolveButton.getProperties().set (ConvolveButtonProperties::processing, true);
    convolveButton.getProperties().set (ConvolveButtonProperties::progress, 0.0);
    convolveButton.repaint();

    ConvolutionJob job { SafePointer<MainComponent> (this), std::move (pairs), impulseResponseFile, relativeLevelToggle.getToggleState() };

    try
    {
        // Replacing the previous thread joins it; it handed over its completion already.
        workerThread = std::jthread (runConvolutionJob, std::move (job));
    }
    catch (const std::system_error&)
    {
        returnToIdle();
        showAlert (juce::MessageBoxIconType::WarningIcon, "Error", "Could not start the convolution.");
    }
}

void MainComponent::setConvolveProgress (float progress)
{
    const auto clamped = progress < 0.0f ? 0.0f : juce::jmin (1.0f, progress);
    convolveButton.getProperties().set (ConvolveButtonProperties::progress, static_cast<double> (clamped));
    convolveButton.repaint();
}

void MainComponent::finishConvolutionBatch (const juce::String& text, juce::MessageBoxIconType icon)
{
    returnToIdle();
    showAlert (icon, "Convolution Complete", text);
}

void MainComponent::returnToIdle()
{
    isProcessing = false;
    convolveButton.getProperties().set (ConvolveButtonProperties::processing, false);
    setConvolveProgress (0.0f);
    convolveButton.setEnabled (true);
}
