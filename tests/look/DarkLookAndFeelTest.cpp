#include "look/DarkLookAndFeel.h"

#include <gtest/gtest.h>

namespace
{
/** The largest difference of any channel between two images of the same size. */
int maxDifference (const juce::Image& a, const juce::Image& b)
{
    int worst = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            worst = std::max ({ worst,
                                std::abs (p.getAlpha() - q.getAlpha()),
                                std::abs (p.getRed() - q.getRed()),
                                std::abs (p.getGreen() - q.getGreen()),
                                std::abs (p.getBlue() - q.getBlue()) });
        }
    return worst;
}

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
    const juce::Rectangle<float> bounds (1.0f, 1.0f, std::max (0.0f, width - 2.0f), std::max (0.0f, height - 2.0f));
    g.setColour (fill);
    g.fillRoundedRectangle (bounds, radius);
    if (washAlpha > 0.0f)
    {
        g.setColour (juce::Colours::white.withAlpha (washAlpha));
        g.fillRoundedRectangle (bounds, radius);
    }
    g.setColour (outline);
    g.drawRoundedRectangle (bounds, radius, 1.0f);
    return image;
}

const juce::Colour buttonGrey { 0xFF2D2D2D };
const juce::Colour outlineGrey { 0xFF404040 };
} // namespace

TEST (DarkLookAndFeelTest, HoldsTheTwelveColoursOfThePalette)
{
    const DarkLookAndFeel lookAndFeel;
    const std::vector<std::pair<int, juce::uint32>> palette {
        { juce::ResizableWindow::backgroundColourId, 0xFF212121 },
        { juce::ListBox::backgroundColourId, 0xFF1C1C1C },
        { juce::GroupComponent::outlineColourId, 0xFF404040 },
        { juce::GroupComponent::textColourId, 0xFFFFFFFF },
        { juce::Label::textColourId, 0xFFFFFFFF },
        { juce::TextButton::buttonColourId, 0xFF2D2D2D },
        { juce::TextButton::textColourOffId, 0xFFFFFFFF },
        { juce::AlertWindow::backgroundColourId, 0xFF212121 },
        { juce::AlertWindow::textColourId, 0xFFFFFFFF },
        { juce::AlertWindow::outlineColourId, 0xFF404040 },
        { juce::PopupMenu::backgroundColourId, 0xFF1C1C1C },
        { juce::PopupMenu::textColourId, 0xFFFFFFFF },
    };

    for (const auto& [id, argb] : palette)
        EXPECT_EQ (lookAndFeel.findColour (id).getARGB(), argb) << "colour id 0x" << juce::String::toHexString (id);

    // Everything else keeps the framework's dark scheme.
    const juce::LookAndFeel_V4 stock;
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

    for (const auto& c : { Case { false, false, 0.0f }, Case { true, false, 0.08f }, Case { false, true, 0.14f }, Case { true, true, 0.14f } })
    {
        SCOPED_TRACE (juce::String ("highlighted ") + (c.highlighted ? "yes" : "no") + ", down " + (c.down ? "yes" : "no"));
        const auto image = drawBackground (lookAndFeel, button, c.highlighted, c.down);
        EXPECT_LE (maxDifference (image, drawExpected (120, 30, 6.0f, buttonGrey, c.washAlpha, outlineGrey)), 1);

        const auto centre = image.getPixelAt (60, 15);
        EXPECT_NEAR (centre.getRed(), buttonGrey.overlaidWith (juce::Colours::white.withAlpha (c.washAlpha)).getRed(), 1);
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

    for (const auto& [height, radius] : { std::pair { 30, 6.0f }, std::pair { 10, 4.0f }, std::pair { 2, 0.0f } })
    {
        SCOPED_TRACE ("height " + juce::String (height));
        button.setSize (80, height);
        const auto image = drawBackground (lookAndFeel, button, false, false);
        EXPECT_LE (maxDifference (image, drawExpected (80, height, radius, buttonGrey, 0.0f, outlineGrey)), 1);
        if (radius > 0.0f)
        {
            EXPECT_GT (maxDifference (image, drawExpected (80, height, radius - 1.0f, buttonGrey, 0.0f, outlineGrey)), 8)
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
    EXPECT_EQ (snapshot.getPixelAt (8, 15), buttonGrey) << "same fill as an enabled button, no wash";

    button.setColour (juce::TextButton::buttonColourId, juce::Colours::darkblue);
    button.setColour (juce::GroupComponent::outlineColourId, juce::Colours::red);
    EXPECT_LE (maxDifference (drawBackground (lookAndFeel, button, false, false), drawExpected (100, 30, 6.0f, juce::Colours::darkblue, 0.0f, juce::Colours::red)), 1);
    button.setLookAndFeel (nullptr);
}
