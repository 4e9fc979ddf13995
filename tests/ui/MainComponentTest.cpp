#include "ui/MainComponent.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct ChildBounds
{
    const char* description;
    juce::Rectangle<int> at900x495, at1200x800;
};

// Back to front, as the controls are stacked.
const std::vector<ChildBounds> expectedChildren {
    { "list", { 13, 71, 318, 375 }, { 13, 71, 318, 680 } },
    { "group:Convolve these files: ", { 12, 52, 320, 395 }, { 12, 52, 320, 700 } },
    { "button:Add", { 13, 447, 159, 36 }, { 13, 752, 159, 36 } },
    { "button:Remove", { 178, 447, 153, 36 }, { 178, 752, 153, 36 } },
    { "label:(no file selected)", { 352, 74, 448, 18 }, { 352, 74, 748, 18 } },
    { "group:With this file:", { 344, 52, 464, 48 }, { 344, 52, 764, 48 } },
    { "button:Select", { 808, 61, 80, 36 }, { 1108, 61, 80, 36 } },
    { "label:(no directory selected)", { 352, 142, 448, 18 }, { 352, 142, 748, 18 } },
    { "group:Output Path:", { 344, 120, 464, 48 }, { 344, 120, 764, 48 } },
    { "button:Select", { 808, 129, 80, 36 }, { 1108, 129, 80, 36 } },
    { "editor:conv_", { 352, 206, 364, 22 }, { 352, 206, 364, 22 } },
    { "group:Output Prefix:", { 344, 188, 380, 48 }, { 344, 188, 380, 48 } },
    { "toggle:Maintain relative level between files.", { 344, 256, 544, 24 }, { 344, 256, 844, 24 } },
    { "button:Help", { 344, 393, 544, 36 }, { 344, 698, 844, 36 } },
    { "button:Convolve", { 344, 435, 544, 48 }, { 344, 740, 844, 48 } },
};

void expectLayout (MainComponent& component, juce::Rectangle<int> ChildBounds::*size)
{
    ASSERT_EQ (component.getNumChildComponents(), static_cast<int> (expectedChildren.size()));

    for (int i = 0; i < component.getNumChildComponents(); ++i)
    {
        auto& child = *component.getChildComponent (i);
        const auto& expected = expectedChildren[static_cast<size_t> (i)];
        EXPECT_EQ (describe (child), expected.description) << "child " << i;
        EXPECT_EQ (child.getBounds(), expected.*size) << expected.description;
        EXPECT_TRUE (child.isVisible() && child.isEnabled()) << expected.description;
    }
}
} // namespace

TEST (MainComponentTest, LaysOutEveryControlAtTheInitialSize)
{
    MainComponent component;
    EXPECT_EQ (component.getBounds(), juce::Rectangle<int> (0, 0, 900, 495));
    expectLayout (component, &ChildBounds::at900x495);
}

TEST (MainComponentTest, GrowsTheListAndTheRightColumnWhenEnlarged)
{
    MainComponent component;
    component.setSize (1200, 800);
    expectLayout (component, &ChildBounds::at1200x800);
}

TEST (MainComponentTest, StartsWithThePrefixTheOptionAndAnIdleConvolveButton)
{
    MainComponent component;
    auto* editor = findChild<juce::TextEditor> (component, "editor:conv_");
    auto* toggle = findChild<juce::ToggleButton> (component, "toggle:Maintain relative level between files.");
    auto* convolve = findChild<juce::TextButton> (component, "button:Convolve");
    ASSERT_TRUE (editor != nullptr && toggle != nullptr && convolve != nullptr);

    EXPECT_TRUE (toggle->getToggleState());
    EXPECT_EQ (editor->getTextToShowWhenEmpty(), "e.g. convolved_");
    EXPECT_FALSE (editor->isMultiLine());

    const auto& properties = convolve->getProperties();
    ASSERT_TRUE (properties["convolveProcessing"].isBool());
    EXPECT_FALSE (static_cast<bool> (properties["convolveProcessing"]));
    ASSERT_TRUE (properties["convolveProgress"].isDouble());
    EXPECT_EQ (static_cast<double> (properties["convolveProgress"]), 0.0);
}

TEST (MainComponentTest, PaintsTheTitleInTheTopBand)
{
    MainComponent component;
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    const auto background = image.getPixelAt (5, 5);
    const auto text = component.findColour (juce::Label::textColourId);

    const auto countTextPixels = [&] (juce::Rectangle<int> area) {
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (std::abs (image.getPixelAt (x, y).getBrightness() - background.getBrightness()) > 0.5f * std::abs (text.getBrightness() - background.getBrightness()))
                    ++count;
        return count;
    };

    EXPECT_GT (countTextPixels ({ 15, 20, 260, 32 }), 100) << "the title's glyphs";
    EXPECT_EQ (countTextPixels ({ 300, 12, 580, 40 }), 0) << "nothing right of the title";
}

TEST (MainComponentTest, DrawsInTheDarkLookAndShowsProgressOnTheConvolveButton)
{
    MainComponent component;
    EXPECT_NE (dynamic_cast<DarkLookAndFeel*> (&component.getLookAndFeel()), nullptr);
    EXPECT_EQ (&juce::Desktop::getInstance().getDefaultLookAndFeel(), &component.getLookAndFeel()) << "dialogs and menus share it";

    const auto window = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (window.getPixelAt (5, 5).getARGB(), 0xFF212121u);
    EXPECT_EQ (window.getPixelAt (20, 300).getARGB(), 0xFF1C1C1Cu) << "the empty list";
    EXPECT_EQ (window.getPixelAt (360, 411).getARGB(), 0xFF2D2D2Du) << "the Help button";

    auto* convolve = findChild<juce::TextButton> (component, "button:Convolve");
    ASSERT_NE (convolve, nullptr);
    EXPECT_NE (dynamic_cast<ConvolveButtonLookAndFeel*> (&convolve->getLookAndFeel()), nullptr);
    convolve->getProperties().set ("convolveProcessing", true);
    convolve->getProperties().set ("convolveProgress", 0.25);
    const auto button = convolve->createComponentSnapshot (convolve->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (button.getPixelAt (20, 6).getARGB(), 0xFF848484u) << "the bar";
    EXPECT_EQ (button.getPixelAt (400, 6).getARGB(), 0xFF2D2D2Du) << "beyond the bar";
}

TEST (MainComponentTest, TheImpulseResponseShowsItsNameWithThePathAsTooltip)
{
    MainComponent component;
    auto* label = findChild<juce::Label> (component, "label:(no file selected)");
    ASSERT_NE (label, nullptr);

    component.impulseResponseChosen ({});
    EXPECT_EQ (label->getText(), "(no file selected)") << "cancelled";
    EXPECT_EQ (component.getImpulseResponseFile(), juce::File());

    const juce::File hall ("/irs/halls/hall.wav"), plate ("/irs/plate.wav");
    component.impulseResponseChosen ({ hall, plate });
    EXPECT_EQ (label->getText(), "hall.wav");
    EXPECT_EQ (label->getTooltip(), "/irs/halls/hall.wav");
    EXPECT_EQ (component.getImpulseResponseFile(), hall);

    component.impulseResponseChosen ({});
    EXPECT_EQ (label->getText(), "hall.wav") << "cancelling keeps the choice";

    component.impulseResponseChosen ({ plate });
    EXPECT_EQ (label->getText(), "plate.wav");
    EXPECT_EQ (label->getTooltip(), "/irs/plate.wav");
}

TEST (MainComponentTest, TheOutputFolderShowsItsPathInTextAndTooltip)
{
    MainComponent component;
    auto* label = findChild<juce::Label> (component, "label:(no directory selected)");
    ASSERT_NE (label, nullptr);

    component.outputDirectoryChosen ({});
    EXPECT_EQ (label->getText(), "(no directory selected)");
    EXPECT_TRUE (label->getTooltip().isEmpty());

    component.outputDirectoryChosen ({ juce::File ("/renders/first") });
    component.outputDirectoryChosen ({ juce::File ("/renders/second") });
    EXPECT_EQ (label->getText(), "/renders/second");
    EXPECT_EQ (label->getTooltip(), "/renders/second");
    EXPECT_EQ (component.getOutputDirectory(), juce::File ("/renders/second"));
}
