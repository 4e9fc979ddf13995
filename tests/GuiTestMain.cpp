#include "PrivateXServer.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
/** Starts the framework's GUI runtime once for the whole run. As an environment it is set
        up only when tests run, so listing them needs no display.
    */
class JuceGuiEnvironment final : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // Marks the process as a standalone app, so that the framework sets up the X
        // connection as it does for the real program: thread support and error handlers
        // (a fresh X server without a window manager lacks atoms the framework asks for).
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override { gui = nullptr; }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
};
} // namespace

int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    // The display first: the framework connects to it as it starts.
    ::testing::AddGlobalTestEnvironment (new PrivateXServerEnvironment());
    ::testing::AddGlobalTestEnvironment (new JuceGuiEnvironment());
    return RUN_ALL_TESTS();
}
