#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

//==============================================================================
/** The help window's content: a title, a subtitle and the read-only help text, its headings
    in a larger bold face. Its colours
    come from the default look and feel when it is built, so build it before giving it a parent.
*/
class HelpContentComponent final : public juce::Component
{
public:
    HelpContentComponent();
    ~HelpContentComponent() override;

    void resized() override;

private:
    void showHelpText();

    juce::Label titleLabel;
    juce::Label subtitleLabel;
    juce::TextEditor helpTextEditor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpContentComponent)
};
