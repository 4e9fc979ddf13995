/*
 * Builds real MainComponent objects and checks them from outside: child bounds, painted pixels,
 * keyboard focus, file choices and choices restored from an earlier start. Controls are found by
 * descriptions that contain the text they show, so a test looks one up before its text changes and
 * keeps the pointer. Painting is checked on snapshots at scale 1, where image and component
 * coordinates agree. Clicks travel as messages, so the tests pump the message loop before they
 * check the effect.
 */
#include "MainComponent.h"
#include "AccentColour.h"
#include "ConvolveButtonProperties.h"
#include "DarkLookAndFeel.h"
#include "GuiTestSupport.h"
#include "KeyboardFocusRing.h"
#include "look/Palette.h"
#include "ui/MainComponentLayout.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace MainComponentLayout;

// The member pointer picks which expected rectangle is compared, so one table serves both window
// sizes. Children are matched by index, which ties the table to the order in which the component
// holds them.
void expectLayout (MainComponent& component, juce::Rectangle<int> ChildBounds::*size)
{
    // A mismatch leaves this helper at once, which keeps the loop from indexing past the end of
    // the table. The calling test goes on.
    ASSERT_EQ (component.getNumChildComponents(), static_cast<int> (children.size()));

    for (int i = 0; i < component.getNumChildComponents(); ++i)
    {
        auto& child = *component.getChildComponent (i);
        const auto& expected = children[static_cast<size_t> (i)];
        EXPECT_EQ (describe (child), expected.description) << "child " << i;
        EXPECT_EQ (child.getBounds(), expected.*size) << expected.description;
        EXPECT_TRUE (child.isVisible() && child.isEnabled()) << expected.description;
    }
}
} // namespace

TEST (MainComponentTest, LaysOutEveryControlAtTheInitialSize)
{
    MainComponent component;
    EXPECT_EQ (component.getBounds(), juce::Rectangle<int> (0, 0, initialWidth, initialHeight));
    expectLayout (component, &ChildBounds::atInitialSize);
}

TEST (MainComponentTest, GrowsTheListWithAThirdOfTheExtraWidthAndTheRightColumnWithTheRestWhenEnlarged)
{
    MainComponent component;
    component.setSize (1200, 800);
    expectLayout (component, &ChildBounds::at1200x800);
}

TEST (MainComponentTest, StartsWithThePrefixTheOptionAndAnIdleConvolveButton)
{
    MainComponent component;
    auto* editor = findChild<juce::TextEditor> (component, prefixEditor);
    auto* toggle = findChild<juce::ToggleButton> (component, levelToggle);
    auto* convolve = findChild<juce::TextButton> (component, convolveButton);
    ASSERT_TRUE (editor != nullptr && toggle != nullptr && convolve != nullptr);

    EXPECT_TRUE (toggle->getToggleState());
    EXPECT_EQ (editor->getTextToShowWhenEmpty(), "e.g. convolved_");
    EXPECT_FALSE (editor->isMultiLine());

    const auto& properties = convolve->getProperties();
    // The type is checked first because an absent property is a void var, which also converts to
    // false and 0.0 and would let the value checks pass.
    ASSERT_TRUE (properties[ConvolveButtonProperties::processing].isBool());
    EXPECT_FALSE (static_cast<bool> (properties[ConvolveButtonProperties::processing]));
    ASSERT_TRUE (properties[ConvolveButtonProperties::progress].isDouble());
    EXPECT_EQ (static_cast<double> (properties[ConvolveButtonProperties::progress]), 0.0);
}

TEST (MainComponentTest, PaintsTheTitleInTheTopBand)
{
    MainComponent component;
    const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    const auto background = image.getPixelAt (5, 5);
    const auto text = component.findColour (juce::Label::textColourId);

    const auto countTextPixels = [&] (juce::Rectangle<int> area) {
        // A pixel counts as text when its brightness lies more than half the way from the
        // background to the text colour. With a background of 0.1 and a text of 0.9 the limit
        // would be 0.4, so faint antialiased edges are left out.
        int count = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (std::abs (image.getPixelAt (x, y).getBrightness() - background.getBrightness()) > 0.5f * std::abs (text.getBrightness() - background.getBrightness()))
                    ++count;
        return count;
    };

    // The numbers are x, y, width and height, and the loops stop before the right and bottom
    // edges: this area covers x 15 to 274 and y 20 to 51.
    EXPECT_GT (countTextPixels ({ 15, 20, 260, 32 }), 100) << "the title's glyphs";
    EXPECT_EQ (countTextPixels ({ 300, 12, 580, 40 }), 0) << "nothing right of the title";
}

TEST (MainComponentTest, DrawsInTheDarkLookAndShowsProgressOnTheConvolveButton)
{
    MainComponent component;
    EXPECT_NE (dynamic_cast<DarkLookAndFeel*> (&component.getLookAndFeel()), nullptr);
    // Addresses are compared, so a separate object of the same class would fail.
    EXPECT_EQ (&juce::Desktop::getInstance().getDefaultLookAndFeel(), &component.getLookAndFeel()) << "dialogs and menus share it";

    const auto window = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    EXPECT_EQ (window.getPixelAt (5, 5), Palette::windowBackground);
    EXPECT_EQ (window.getPixelAt (20, 300), Palette::listBackground) << "the empty list";
    EXPECT_EQ (window.getPixelAt (360, 411), Palette::button) << "the Help button";

    auto* convolve = findChild<juce::TextButton> (component, convolveButton);
    ASSERT_NE (convolve, nullptr);
    EXPECT_NE (dynamic_cast<ConvolveButtonLookAndFeel*> (&convolve->getLookAndFeel()), nullptr);
    // The state is written straight into the button's properties, with no batch running. The
    // snapshot paints on the spot, so no repaint is needed in between.
    convolve->getProperties().set (ConvolveButtonProperties::processing, true);
    convolve->getProperties().set (ConvolveButtonProperties::progress, 0.25);
    const auto button = convolve->createComponentSnapshot (convolve->getLocalBounds(), true, 1.0f);
    EXPECT_EQ (button.getPixelAt (20, 6), Palette::convolveBar) << "the bar";
    EXPECT_EQ (button.getPixelAt (400, 6), Palette::button) << "beyond the bar";
}

TEST (MainComponentTest, TheImpulseResponseShowsItsNameWithThePathAsTooltip)
{
    MainComponent component;
    auto* label = findChild<juce::Label> (component, irLabel);
    ASSERT_NE (label, nullptr);

    component.impulseResponseChosen ({});
    // The constant is the whole description, so putting the prefix before the current text
    // compares it with the text shown at the start.
    EXPECT_EQ ("label:" + label->getText(), irLabel) << "cancelled";
    EXPECT_EQ (component.getImpulseResponseFile(), juce::File());

    const juce::File hall ("/irs/halls/hall.wav"), plate ("/irs/plate.wav");
    // Of several files the first is taken.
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
    auto* label = findChild<juce::Label> (component, outputLabel);
    ASSERT_NE (label, nullptr);

    component.outputDirectoryChosen ({});
    EXPECT_EQ ("label:" + label->getText(), outputLabel);
    EXPECT_TRUE (label->getTooltip().isEmpty());

    // The later choice replaces the earlier one. The test creates neither folder, so a choice has
    // to be accepted without being looked up on disk, unlike one given to restoreChoices.
    component.outputDirectoryChosen ({ juce::File ("/renders/first") });
    component.outputDirectoryChosen ({ juce::File ("/renders/second") });
    EXPECT_EQ (label->getText(), "/renders/second");
    EXPECT_EQ (label->getTooltip(), "/renders/second");
    EXPECT_EQ (component.getOutputDirectory(), juce::File ("/renders/second"));
}

TEST (MainComponentTest, TabWalksTheControlsInReadingOrderAndSpacePressesTheFocusedButton)
{
    juce::DocumentWindow window ("Tarvox", juce::Colours::black, 0);
    auto* component = new MainComponent();
    // The window takes ownership and deletes the component, which must not be deleted here. The
    // second argument fits the window to its content.
    window.setContentOwned (component, true);
    window.setVisible (true);
    window.toFront (true);
    // Keys are handed to the native peer, so they reach the focused component by the route real
    // ones take.
    auto* peer = window.getPeer();
    ASSERT_NE (peer, nullptr);

    // Two buttons share one description, so it stands twice and the walk cannot tell which of them
    // has the focus.
    const juce::StringArray order { list, addButton, removeButton, selectButton, selectButton, prefixEditor, levelToggle, resampleToggle, wetSlider, helpButton, convolveButton };
    // Only direct children are described. Focus on something nested deeper gives "elsewhere" and
    // fails the comparison.
    const auto focused = [&] { auto* c = juce::Component::getCurrentlyFocusedComponent(); return c != nullptr && c->getParentComponent() == component ? describe (*c) : juce::String ("elsewhere"); };
    const auto ringShown = [&] { return static_cast<bool> (component->getProperties()[KeyboardFocusRing::shownProperty]); };

    // The component passes the focus on to a child. Focus taken this way, without a key, must
    // leave the ring hidden.
    component->grabKeyboardFocus();
    EXPECT_EQ (focused(), list) << "the source list first";
    EXPECT_FALSE (ringShown());

    // The first of the 11 entries already has the focus, so the walk takes ten Tabs.
    for (int i = 1; i < order.size(); ++i)
    {
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey));
        EXPECT_EQ (focused(), order[i]) << "Tab " << i;
        EXPECT_TRUE (ringShown());
    }
    // The decrement sits in the condition: i starts at 10, where the focus already is, and the
    // body sees 9 down to 0.
    for (int i = order.size() - 1; --i >= 0;)
    {
        peer->handleKeyPress (juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0));
        EXPECT_EQ (focused(), order[i]) << "Shift+Tab back to " << i;
    }

    auto* toggle = findChild<juce::ToggleButton> (*component, levelToggle);
    // The option starts switched on, so Space must turn it off and Return on again. Waiting for
    // the first change keeps the two clicks from cancelling each other unnoticed.
    toggle->grabKeyboardFocus();
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::spaceKey));
    // A button's click is delivered as a message.
    EXPECT_TRUE (pumpUntil ([toggle] { return ! toggle->getToggleState(); }, 2000)) << "Space pressed the option";
    peer->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    EXPECT_TRUE (pumpUntil ([toggle] { return toggle->getToggleState(); }, 2000)) << "Return too";

    const auto centre = toggle->getScreenBounds().getCentre().toFloat();
    juce::Desktop::getInstance().getMainMouseSource().setScreenPosition (centre);
    // The handler is called directly with an event that names the toggle as its component, so a
    // press on a child has to hide the ring too.
    component->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, {}, 1.0f, 0, 0, 0, 0, toggle, toggle, juce::Time::getCurrentTime(), centre, juce::Time::getCurrentTime(), 1, false));
    EXPECT_FALSE (ringShown()) << "the mouse hides the ring";
}

TEST (MainComponentTest, TheTwoAdditionsStayInTheBandAboveHelpAndMoveNoOtherControlAtAnySize)
{
    for (const auto& [width, height] : { std::pair { 900, 495 }, { 901, 496 }, { 1000, 560 }, { 1200, 800 }, { 1920, 1080 }, { 3000, 2000 } })
    {
        SCOPED_TRACE (juce::String (width) + " x " + juce::String (height));
        MainComponent component;
        component.setSize (width, height);
        const auto* toggle = findChild (component, levelToggle);
        const auto* help = findChild (component, helpButton);
        // The strip is as wide as the toggle and runs from its bottom edge to the top of Help.
        // Bounds that touch its edges still count as contained.
        const juce::Rectangle<int> band (toggle->getX(), toggle->getBottom(), toggle->getWidth(), help->getY() - toggle->getBottom());

        // Without the additions the design's controls are laid out as before.
        MainComponent without;
        // Removing a child only detaches it. This has to come before setSize, so that the new
        // layout runs with the additions absent.
        for (const auto& addition : { resampleToggle, wetLabel, wetSlider })
            without.removeChildComponent (findChild (without, addition));
        without.setSize (width, height);

        // i walks every child, j only those still present in the reduced component. Past one
        // addition child i is compared with i - 1, past all three with i - 3.
        for (int i = 0, j = 0; i < component.getNumChildComponents(); ++i)
        {
            auto& child = *component.getChildComponent (i);
            const auto description = describe (child);

            if (description == resampleToggle || description == wetLabel || description == wetSlider)
            {
                EXPECT_TRUE (band.contains (child.getBounds())) << description;
                continue;
            }

            EXPECT_EQ (child.getBounds(), without.getChildComponent (j++)->getBounds()) << description;
        }
    }
}

TEST (MainComponentTest, TakesRememberedChoicesBackWithinTheControlsBoundsAndLeavesAGoneFileUnchosen)
{
    // createTempFile only picks an unused name. The folder and the file are then really created,
    // because a path must exist to survive restoreChoices.
    const auto folder = juce::File::createTempFile ("tarvox-choices");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto ir = folder.getChildFile ("hall.wav");
    ASSERT_TRUE (ir.create().wasOk());

    MainComponent component;
    const auto defaults = component.getChoices();
    EXPECT_EQ (defaults.prefix, "conv_");
    EXPECT_TRUE (defaults.maintainRelativeLevel);
    EXPECT_FALSE (defaults.resampleImpulseResponse);
    EXPECT_EQ (defaults.wetPercent, 100.0);

    int changes = 0;
    // Installed before restoring, so that a notice sent by restoreChoices itself would be counted.
    component.onChoicesChanged = [&changes] { ++changes; };
    // The prefix and both switches differ from their defaults, so one that is not taken over
    // shows. Wet at 150 is above its range and comes back as 100.
    component.restoreChoices ({ ir, folder.getChildFile ("gone"), "wet_", false, true, 150.0, folder });
    EXPECT_EQ (changes, 0) << "what is taken back has not changed";
    EXPECT_EQ (component.getNote(), "Gone since the last start: the output folder " + folder.getChildFile ("gone").getFullPathName());
    const auto restored = component.getChoices();
    EXPECT_EQ (restored.sourceFolder, folder);
    EXPECT_EQ (restored.impulseResponse, ir);
    EXPECT_EQ (restored.outputDirectory, juce::File()) << "a folder that is gone is shown unchosen";
    EXPECT_EQ (restored.prefix, "wet_");
    EXPECT_FALSE (restored.maintainRelativeLevel);
    EXPECT_TRUE (restored.resampleImpulseResponse);
    EXPECT_EQ (restored.wetPercent, 100.0) << "Wet keeps its bounds";

    // Wet first moves to 40, away from its default of 100, so the next call can show that NaN
    // neither changes nor resets it. NaN compares false with both bounds, so comparing against
    // them does not catch it.
    component.restoreChoices ({ ir, folder, "wet_", false, true, 40.0 });
    component.restoreChoices ({ ir, folder, "wet_", false, true, std::numeric_limits<double>::quiet_NaN() });
    EXPECT_EQ (component.getChoices().wetPercent, 40.0) << "a Wet that is no number leaves Wet as it is";

    // Every change the user makes is told of at once.
    findChild<juce::ToggleButton> (component, levelToggle)->triggerClick();
    // 60 differs from the restored 40; a slider set to the value it already has sends no notice.
    findChild<juce::Slider> (component, wetSlider)->setValue (60.0);
    // The editor's description follows its text, so it is now found by the restored prefix.
    findChild<juce::TextEditor> (component, "editor:wet_")->insertTextAtCaret ("x");
    component.outputDirectoryChosen ({ folder });
    pumpFor (50);
    EXPECT_EQ (changes, 4);

    folder.deleteRecursively();
}

TEST (MainComponentTest, TheSourceListShowsTheFocusRingAndFramesTheKeyboardsRowWhileTheKeyboardIsUsed)
{
    const auto folder = juce::File::createTempFile ("tarvox-list-focus");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    for (const auto* name : { "a.wav", "b.wav" })
        ASSERT_TRUE (folder.getChildFile (name).create().wasOk());

    MainComponent component;
    component.addSourceFiles ({ folder.getChildFile ("a.wav"), folder.getChildFile ("b.wav") });
    // Keyboard focus needs a native window, so the component goes on the desktop and is shown
    // before the list grabs the focus.
    component.addToDesktop (0);
    component.setVisible (true);
    // The qualifier is needed: inside its own initialiser the new variable already hides the
    // constant of the same name.
    auto* list = findChild<juce::ListBox> (component, MainComponentLayout::list);
    ASSERT_NE (list, nullptr);
    list->selectRow (1);
    list->grabKeyboardFocus();

    // The accent colour, in the list's area: its ring, and the frame of the second row.
    const auto accentPixels = [&] (juce::Rectangle<int> area) {
        const auto image = component.createComponentSnapshot (area, true, 1.0f);
        const auto accent = component.findColour (AccentColour::colourId);
        // Dark pixels are left out because their hue says little. Hue runs from 0 to 1, so the
        // tolerance of 0.05 is 18 degrees on the colour wheel.
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getPerceivedBrightness() > 0.3f && std::abs (image.getPixelAt (x, y).getHue() - accent.getHue()) < 0.05f)
                    ++count;
        return count;
    };
    // The row's position is relative to the list and is moved into the component's coordinates.
    // Two pixels come off the left and right, where the list's own ring would otherwise be
    // counted.
    const auto rowArea = list->getRowPosition (1, true).translated (list->getX(), list->getY()).reduced (2, 0);

    // Against the list as the mouse leaves it (its own blue parts, the selection, count alike).
    component.getProperties().set (KeyboardFocusRing::shownProperty, false);
    const auto mouseList = accentPixels (list->getBounds()), mouseRow = accentPixels (rowArea);

    component.getProperties().set (KeyboardFocusRing::shownProperty, true);
    // One-pixel lines down both sides would give just twice the height, so the ring must add more
    // than that.
    EXPECT_GT (accentPixels (list->getBounds()) - mouseList, 2 * list->getHeight()) << "a ring around the list";
    // A single line along the row gives at most its width, so one edge alone is not enough.
    EXPECT_GT (accentPixels (rowArea) - mouseRow, rowArea.getWidth()) << "a frame around the keyboard's row";

    list->giveAwayKeyboardFocus();
    // The property is still true here, so the ring must depend on the focus as well.
    EXPECT_EQ (accentPixels (list->getBounds()), mouseList) << "no ring once the focus has left the list";

    component.removeFromDesktop();
    folder.deleteRecursively();
}
