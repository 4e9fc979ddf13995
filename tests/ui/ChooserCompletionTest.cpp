/*
 * Hands the main component the results a file chooser would deliver and checks the labels,
 * tooltips and stored files that follow. No dialog opens and the paths need not exist, since the
 * completion methods are called directly with arrays of files.
 */
#include "GuiTestSupport.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

TEST (ChooserCompletionTest, TheImpulseResponseShowsItsNameWithThePathAsTooltip)
{
    MainComponent component;
    auto* label = findChild<juce::Label> (component, "label:(no file selected)");
    ASSERT_NE (label, nullptr);

    // An empty array is what a cancelled chooser gives.
    component.impulseResponseChosen ({});
    EXPECT_EQ (label->getText(), "(no file selected)") << "cancelled";
    EXPECT_EQ (component.getImpulseResponseFile(), juce::File());

    const juce::File hall ("/irs/halls/hall.wav"), plate ("/irs/plate.wav");
    // Two files are passed to show that the first one counts.
    component.impulseResponseChosen ({ hall, plate });
    EXPECT_EQ (label->getText(), "hall.wav");
    EXPECT_EQ (label->getTooltip(), "/irs/halls/hall.wav");
    EXPECT_EQ (component.getImpulseResponseFile(), hall);

    // Cancelling after a choice is a case of its own: the label must not fall back to its initial
    // text.
    component.impulseResponseChosen ({});
    EXPECT_EQ (label->getText(), "hall.wav") << "cancelling keeps the choice";

    component.impulseResponseChosen ({ plate });
    EXPECT_EQ (label->getText(), "plate.wav");
    EXPECT_EQ (label->getTooltip(), "/irs/plate.wav");
}

TEST (ChooserCompletionTest, TheOutputFolderShowsItsPathInTextAndTooltip)
{
    MainComponent component;
    auto* label = findChild<juce::Label> (component, "label:(no directory selected)");
    ASSERT_NE (label, nullptr);

    component.outputDirectoryChosen ({});
    EXPECT_EQ (label->getText(), "(no directory selected)");
    EXPECT_TRUE (label->getTooltip().isEmpty());

    component.outputDirectoryChosen ({ juce::File ("/renders/first") });
    // The later choice replaces the earlier one in the label, the tooltip and the getter.
    component.outputDirectoryChosen ({ juce::File ("/renders/second") });
    EXPECT_EQ (label->getText(), "/renders/second");
    EXPECT_EQ (label->getTooltip(), "/renders/second");
    EXPECT_EQ (component.getOutputDirectory(), juce::File ("/renders/second"));
}
