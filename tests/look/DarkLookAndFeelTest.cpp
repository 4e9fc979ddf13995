/*
 * Checks the colours and the drawing of the application's look and feel. Button shapes are
 * compared with a second drawing made here from the expected fill, wash, outline and radius,
 * allowing a difference of 1 per channel for rounding. The focus ring, the dimmed slider and the
 * alert's icon are checked on the pixels of whole painted components. Each look and feel is
 * declared before the components that use it, so it outlives them, and it is detached from them
 * once the checks are done.
 */
#include "DarkLookAndFeel.h"
#include "AccentColour.h"
#include "KeyboardFocusRing.h"
#include "look/ImageDifference.h"
#include "look/Palette.h"

#include <gtest/gtest.h>

namespace
{
// Calls the look and feel directly, so that each mix of highlighted and down can be drawn without
// a mouse. The image starts out transparent, which lets a test see which pixels were left
// untouched.
juce::Image drawBackground (DarkLookAndFeel& lookAndFeel, juce::TextButton& button, bool highlighted, bool down)
{
    juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
    juce::Graphics g (image);
    lookAndFeel.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), highlighted, down);
    return image;
}

/** The shape as it should be: fill, optional wash, outline, over the inset bounds. */
juce::Image drawExpected (int width, int height, float radius, juce::Colour fill, float washAlpha, juce::Colour outline)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    // Inset by one pixel on each side, so a 120 × 30 button gives a shape of 118 × 28. The lower
    // bound of 0 keeps a button under 2 pixels from getting a negative size.
    const juce::Rectangle<float> bounds (1.0f, 1.0f, std::max (0.0f, width - 2.0f), std::max (0.0f, height - 2.0f));
    g.setColour (fill);
    g.fillRoundedRectangle (bounds, radius);
    if (washAlpha > 0.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (washAlpha));
        g.fillRoundedRectangle (bounds, radius);
    }
    // Comes last, so that the wash doesn't lighten the outline.
    g.setColour (outline);
    g.drawRoundedRectangle (bounds, radius, 1.0f);
    return image;
}

} // namespace

TEST (DarkLookAndFeelTest, HoldsTheThirteenColoursOfThePalette)
{
    const DarkLookAndFeel lookAndFeel;
    // Maps the framework's colour ids to the palette. The table after it pins the palette to fixed
    // values; without that, a wrong colour changed in both places would go unnoticed.
    const std::vector<std::pair<int, juce::Colour>> palette {
        { juce::ResizableWindow::backgroundColourId, Palette::windowBackground },
        { juce::ListBox::backgroundColourId, Palette::listBackground },
        { juce::GroupComponent::outlineColourId, Palette::outline },
        { juce::GroupComponent::textColourId, Palette::text },
        { juce::Label::textColourId, Palette::text },
        { juce::TextButton::buttonColourId, Palette::button },
        { juce::TextButton::textColourOffId, Palette::text },
        { juce::AlertWindow::backgroundColourId, Palette::windowBackground },
        { juce::AlertWindow::textColourId, Palette::text },
        { juce::AlertWindow::outlineColourId, Palette::outline },
        { juce::PopupMenu::backgroundColourId, Palette::listBackground },
        { juce::PopupMenu::textColourId, Palette::text },
        { AccentColour::colourId, Palette::accent },
    };
    const std::vector<std::pair<juce::Colour, juce::uint32>> values {
        { Palette::windowBackground, 0xFF212121 },
        { Palette::listBackground, 0xFF1C1C1C },
        { Palette::outline, 0xFF404040 },
        { Palette::text, 0xFFFFFFFF },
        { Palette::button, 0xFF2D2D2D },
        { Palette::accent, 0xFFF08A6C },
    };

    for (const auto& [colour, argb] : values)
        EXPECT_EQ (colour.getARGB(), argb);

    for (const auto& [id, colour] : palette)
        EXPECT_EQ (lookAndFeel.findColour (id), colour) << "colour id 0x" << juce::String::toHexString (id);

    // Everything else keeps the framework's dark scheme.
    const juce::LookAndFeel_V4 stock;
    // The cast gives the ids one type, as they come from the enums of different classes. Both are
    // ids that the palette table above does not set.
    for (const auto id : { static_cast<int> (juce::TextButton::buttonOnColourId), static_cast<int> (juce::TextEditor::backgroundColourId) })
        EXPECT_EQ (lookAndFeel.findColour (id), stock.findColour (id));
}

TEST (DarkLookAndFeelTest, DrawsAButtonAsFillWashAndOutlineForEveryState)
{
    struct Case
    {
        bool highlighted, down;
        float washAlpha;
    };

    DarkLookAndFeel lookAndFeel;
    juce::TextButton button ("Add");
    button.setLookAndFeel (&lookAndFeel);
    button.setSize (120, 30);

    // Being pressed wins over being highlighted: with both set the wash is 0.14 alone, not the two
    // washes on top of each other.
    for (const auto& c : { Case { false, false, 0.0f }, Case { true, false, 0.08f }, Case { false, true, 0.14f }, Case { true, true, 0.14f } })
    {
        SCOPED_TRACE (juce::String ("highlighted ") + (c.highlighted ? "yes" : "no") + ", down " + (c.down ? "yes" : "no"));
        const auto image = drawBackground (lookAndFeel, button, c.highlighted, c.down);
        EXPECT_LE (maxDifference (image, drawExpected (120, 30, 6.0f, Palette::button, c.washAlpha, Palette::outline)), 1);

        // Checks the wash apart from the reference drawing: the button's grey of 45 rises to about
        // 62 under 8 % white and to about 74 under 14 %.
        const auto centre = image.getPixelAt (60, 15);
        EXPECT_NEAR (centre.getRed(), Palette::button.overlaidWith (juce::Colours::white.withAlpha (c.washAlpha)).getRed(), 1);
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "the corner beyond the radius stays untouched";
        EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0) << "the corner beyond the radius stays untouched";
    }
    button.setLookAndFeel (nullptr);
}

TEST (DarkLookAndFeelTest, RoundsTheCornersBySixOrHalfTheInsetHeight)
{
    DarkLookAndFeel lookAndFeel;
    juce::TextButton button;
    button.setLookAndFeel (&lookAndFeel);

    // The radius is the smaller of 6 and half the inset height. Height 30 leaves 28, whose half is
    // above 6, so 6 holds; height 10 leaves 8 and gives 4; height 2 leaves nothing and gives 0.
    for (const auto& [height, radius] : { std::pair { 30, 6.0f }, std::pair { 10, 4.0f }, std::pair { 2, 0.0f } })
    {
        SCOPED_TRACE ("height " + juce::String (height));
        button.setSize (80, height);
        const auto image = drawBackground (lookAndFeel, button, false, false);
        EXPECT_LE (maxDifference (image, drawExpected (80, height, radius, Palette::button, 0.0f, Palette::outline)), 1);
        // A radius of 0 has no smaller one to compare with. For the others, a drawing with a
        // radius one less must differ clearly, or the match above would prove little.
        if (radius > 0.0f)
        {
            EXPECT_GT (maxDifference (image, drawExpected (80, height, radius - 1.0f, Palette::button, 0.0f, Palette::outline)), 8)
                << "the comparison tells radii apart";
        }
    }
    button.setLookAndFeel (nullptr);
}

TEST (DarkLookAndFeelTest, UsesTheButtonsOwnFillAndOutlineAndNoWashWhenDisabled)
{
    DarkLookAndFeel lookAndFeel;
    juce::TextButton button ("Remove");
    button.setLookAndFeel (&lookAndFeel);
    button.setBounds (0, 0, 100, 30);
    button.setEnabled (false);

    // A disabled button is painted by the framework as neither highlighted nor down.
    auto snapshot = button.createComponentSnapshot (button.getLocalBounds(), false, 1.0f);
    // The pixel lies inside the outline and to the left of the caption, so it shows the fill
    // alone.
    EXPECT_EQ (snapshot.getPixelAt (8, 15), Palette::button) << "same fill as an enabled button, no wash";

    // Colours set on the button itself must win over those of the look and feel. The fill is
    // handed to the drawing method, but the outline has to be looked up through the button.
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::darkblue);
    button.setColour (juce::GroupComponent::outlineColourId, juce::Colours::red);
    EXPECT_LE (maxDifference (drawBackground (lookAndFeel, button, false, false), drawExpected (100, 30, 6.0f, juce::Colours::darkblue, 0.0f, juce::Colours::red)), 1);
    button.setLookAndFeel (nullptr);
}

TEST (DarkLookAndFeelTest, RingsTheFocusedButtonOnlyWhileItsWindowShowsTheKeyboardFocus)
{
    DarkLookAndFeel lookAndFeel;
    juce::Component content;
    content.setLookAndFeel (&lookAndFeel);
    content.setSize (200, 100);
    juce::TextButton button ("Add");
    juce::ToggleButton toggle ("Maintain relative level between files.");
    juce::Slider slider ("Wet");
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // A slider does not take the keyboard focus unless told to, and grabbing it below would then
    // have no effect.
    slider.setWantsKeyboardFocus (true);
    for (auto* b : std::initializer_list<juce::Component*> { &button, &toggle, &slider })
        content.addAndMakeVisible (b);
    button.setBounds (10, 10, 120, 30);
    toggle.setBounds (10, 50, 180, 24);
    slider.setBounds (10, 76, 180, 24);
    // Focus can only be taken by a component that is showing, so the parent has to be on the
    // desktop.
    content.addToDesktop (0);
    content.setVisible (true);

    // Counts pixels with much red and little blue. The accent, with red 240 and blue 108, passes;
    // white and the greys have equal red and blue, so they can't meet both conditions.
    const auto ringPixels = [] (juce::Component& c) {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        int count = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getRed() > 200 && image.getPixelAt (x, y).getBlue() < 160)
                    ++count;
        return count;
    };

    for (auto* b : std::initializer_list<juce::Component*> { &button, &toggle, &slider })
    {
        SCOPED_TRACE (b->getName() + b->getTitle());
        b->grabKeyboardFocus();
        // The property is set on the parent and not on the control, so one switch governs the ring
        // of whichever control has the focus.
        content.getProperties().set (KeyboardFocusRing::shownProperty, false);
        EXPECT_EQ (ringPixels (*b), 0) << "the mouse is in use";

        content.getProperties().set (KeyboardFocusRing::shownProperty, true);
        // A ring runs along both the top and the bottom edge, so it needs more than two rows'
        // worth of pixels: over 240 for the button, which is 120 wide.
        EXPECT_GT (ringPixels (*b), 2 * b->getWidth()) << "a ring in the accent colour";

        // The property is still true here, so it is the lost focus alone that takes the ring away.
        b->giveAwayKeyboardFocus();
        EXPECT_EQ (ringPixels (*b), 0) << "only the focused button";
    }
    content.setLookAndFeel (nullptr);
}

TEST (DarkLookAndFeelTest, DimsADisabledSliderToHalfItsOpacity)
{
    DarkLookAndFeel lookAndFeel;
    juce::Slider slider ("Wet");
    slider.setLookAndFeel (&lookAndFeel);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    slider.setRange (0.0, 100.0);
    // At its highest value the filled part of the track runs the whole way, so the pixel read at
    // the middle lies on it.
    slider.setValue (100.0);
    slider.setBounds (0, 0, 200, 24);
    slider.setColour (juce::Slider::trackColourId, juce::Colours::white);

    // The track's middle, over a black ground: white when enabled, half of it when not.
    const auto trackAt = [&slider] {
        juce::Image image (juce::Image::RGB, 200, 24, true);
        juce::Graphics g (image);
        // Passing false keeps the component's own opacity in effect, so dimming done that way
        // would be seen too.
        slider.paintEntireComponent (g, false);
        return image.getPixelAt (100, 12);
    };
    EXPECT_GT (trackAt().getRed(), 240);
    slider.setEnabled (false);
    // White at half opacity over black is 255 / 2, about 128; the 3 allows for rounding.
    EXPECT_NEAR (trackAt().getRed(), 128, 3);
    slider.setLookAndFeel (nullptr);
}

TEST (DarkLookAndFeelTest, DrawsTheAlertsIconWholeInsideTheAlert)
{
    // The icon's colours, over the alert's background, are where a pixel is more blue or red
    // than grey; none may be at the alert's edge, where the framework's icon is cut off.
    DarkLookAndFeel lookAndFeel;
    for (const auto icon : { juce::MessageBoxIconType::InfoIcon, juce::MessageBoxIconType::WarningIcon })
    {
        juce::AlertWindow alert ("Convolution Complete", "1 of 1 files convolved successfully.", icon);
        alert.setLookAndFeel (&lookAndFeel);
        alert.addButton ("OK", 1);
        const auto image = alert.createComponentSnapshot (alert.getLocalBounds(), false, 1.0f);
        alert.setLookAndFeel (nullptr);

        // Grey has equal channels, so its differences are 0. A gap of more than 12 from green, in
        // blue or in red, marks a pixel as part of the icon.
        const auto tinted = [&image] (int x, int y) {
            const auto pixel = image.getPixelAt (x, y);
            return std::abs (pixel.getBlue() - pixel.getGreen()) > 12 || std::abs (pixel.getRed() - pixel.getGreen()) > 12;
        };
        // Grows to the smallest rectangle that holds all tinted pixels; it stays empty if there
        // are none.
        juce::Rectangle<int> drawn;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (tinted (x, y))
                    drawn = drawn.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : drawn.getUnion ({ x, y, 1, 1 });

        // An icon that was not drawn leaves an empty rectangle, which would pass the check of the
        // right edge below, so a least width is asked for first.
        EXPECT_GE (drawn.getWidth(), 40) << "the icon is drawn";
        EXPECT_TRUE (image.getBounds().reduced (6).contains (drawn)) << "the icon reaches the edge at " << drawn.toString();
        EXPECT_LT (drawn.getRight(), 80) << "the icon stays in the space left of the text";
    }
}
