/*
 * Gives the program its dark colours and draws buttons, toggles, alerts and sliders with them.
 * Buttons are painted in layers, with drawButtonOverFill as the place where a subclass can add its
 * own between the fill and the highlight. Toggles and sliders are left to the framework's drawing
 * and then completed here. For all three controls the keyboard focus ring goes on last, over
 * everything else.
 */
#include "DarkLookAndFeel.h"

#include "AccentColour.h"
#include "KeyboardFocusRing.h"

DarkLookAndFeel::DarkLookAndFeel()
{
    // These are defaults that components find through findColour; a colour set on a component
    // itself takes precedence.
    setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xFF212121));
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0xFF1C1C1C));
    setColour (juce::GroupComponent::outlineColourId, juce::Colour (0xFF404040));
    setColour (juce::GroupComponent::textColourId, juce::Colours::white);
    setColour (juce::Label::textColourId, juce::Colours::white);
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xFF2D2D2D));
    setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    setColour (juce::AlertWindow::backgroundColourId, juce::Colour (0xFF212121));
    setColour (juce::AlertWindow::textColourId, juce::Colours::white);
    setColour (juce::AlertWindow::outlineColourId, juce::Colour (0xFF404040));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFF1C1C1C));
    setColour (juce::PopupMenu::textColourId, juce::Colours::white);
    // The wave of the program's icon.
    setColour (AccentColour::colourId, juce::Colour (0xFFF08A6C));
}

DarkLookAndFeel::~DarkLookAndFeel() = default;

void DarkLookAndFeel::drawButtonBackground (juce::Graphics& g,
                                            juce::Button& button,
                                            const juce::Colour& backgroundColour,
                                            bool shouldDrawButtonAsHighlighted,
                                            bool shouldDrawButtonAsDown)
{
    const auto local = button.getLocalBounds().toFloat();
    // The inset of 1 on each side leaves room for the outline, which straddles the edge and would
    // otherwise be half clipped. A button of 100 by 30 gives 98 by 28; one under 2 across gives 0
    // instead of a negative size.
    const juce::Rectangle<float> bounds (local.getX() + 1.0f,
                                         local.getY() + 1.0f,
                                         juce::jmax (0.0f, local.getWidth() - 2.0f),
                                         juce::jmax (0.0f, local.getHeight() - 2.0f));
    // Half the height is the most a corner can take: bounds 8 high get a radius of 4, not 6.
    const auto cornerRadius = juce::jmin (6.0f, bounds.getHeight() / 2.0f);

    g.setColour (backgroundColour);
    g.fillRoundedRectangle (bounds, cornerRadius);

    // Called before the highlight and outline, so that these stay visible over whatever a subclass
    // paints.
    drawButtonOverFill (g, button, backgroundColour, bounds, cornerRadius);

    if (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown)
    {
        // Pressed wins over hovered when both are set, with the stronger tint.
        g.setColour (juce::Colours::white.withAlpha (shouldDrawButtonAsDown ? 0.14f : 0.08f));
        g.fillRoundedRectangle (bounds, cornerRadius);
    }

    // The false keeps the search from going up through the button's parents.
    g.setColour (button.findColour (juce::GroupComponent::outlineColourId, false));
    g.drawRoundedRectangle (bounds, cornerRadius, 1.0f);

    if (KeyboardFocusRing::isShownFor (button))
        KeyboardFocusRing::draw (g, button, bounds, cornerRadius);
}

void DarkLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    LookAndFeel_V4::drawToggleButton (g, button, shouldDrawButtonAsHighlighted, shouldDrawButtonAsDown);

    if (KeyboardFocusRing::isShownFor (button))
        KeyboardFocusRing::draw (g, button, button.getLocalBounds().toFloat(), 4.0f);
}

// Ignores the text area it is handed and places the text from its own constants, so the icon
// column and the text stay in step.
void DarkLookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&, juce::TextLayout& textLayout)
{
    // As the framework draws it, but for the icon's place.
    constexpr auto cornerSize = 4.0f;
    constexpr int iconSpace = 80, iconMargin = 14, textTop = 30;

    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRoundedRectangle (alert.getLocalBounds().toFloat(), cornerSize, 2.0f);

    const auto bounds = alert.getLocalBounds().reduced (1);
    // The outline is already drawn; clipping to one pixel inside keeps the background from
    // covering its outermost pixel.
    g.reduceClipRegion (bounds);
    g.setColour (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.fillRoundedRectangle (bounds.toFloat(), cornerSize);

    // Moves right by iconSpace only if there is an icon, so an alert without one has its text
    // start at the left edge.
    auto textLeft = bounds.getX();

    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        // 80 less a margin of 14 on either side leaves an icon of 52.
        const auto side = static_cast<float> (iconSpace - 2 * iconMargin);
        const juce::Rectangle<float> place (static_cast<float> (bounds.getX() + iconMargin), static_cast<float> (textTop), side, side);
        const auto warning = alert.getAlertType() == juce::MessageBoxIconType::WarningIcon;
        juce::Path icon;

        if (warning)
        {
            icon.addTriangle (place.getCentreX(), place.getY(), place.getRight(), place.getBottom(), place.getX(), place.getBottom());
            icon = icon.createPathWithRoundedCorners (5.0f);
        }
        else
        {
            icon.addEllipse (place);
        }

        // Every type other than warning and info gets the question mark.
        const auto character = warning ? '!' : alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? 'i'
                                                                                                          : '?';
        juce::GlyphArrangement glyph;
        glyph.addFittedText (withDefaultMetrics (juce::FontOptions { place.getHeight() * 0.9f, juce::Font::bold }),
                             juce::String::charToString (character),
                             place.getX(),
                             place.getY(),
                             place.getWidth(),
                             place.getHeight(),
                             juce::Justification::centred,
                             false);
        // Adds the character's outline to the same path as the shape behind it, so that one fill
        // draws both.
        glyph.createPath (icon);
        // With the even-odd rule the character, lying inside the shape, becomes a hole through
        // which the alert's background shows. Non-zero winding could fill it in and hide it.
        icon.setUsingNonZeroWinding (false);
        g.setColour (warning ? juce::Colour (0x66ff2a00) : juce::Colour (0xff00b0b9).withAlpha (0.4f));
        g.fillPath (icon);
        textLeft += iconSpace;
    }

    g.setColour (alert.findColour (juce::AlertWindow::textColourId));
    // The height leaves out the row of buttons and 20 more below the text.
    textLayout.draw (g, juce::Rectangle<int> (textLeft, textTop, bounds.getWidth(), bounds.getHeight() - getAlertWindowButtonHeight() - 20).toFloat());
}

void DarkLookAndFeel::drawLinearSlider (juce::Graphics& g,
                                        int x,
                                        int y,
                                        int width,
                                        int height,
                                        float sliderPos,
                                        float minSliderPos,
                                        float maxSliderPos,
                                        juce::Slider::SliderStyle style,
                                        juce::Slider& slider)
{
    // A disabled slider is dimmed as the framework dims a disabled toggle.
    if (! slider.isEnabled())
        g.beginTransparencyLayer (0.5f);

    // Drawn inside the layer, so that overlapping parts fade as one picture. The layer is begun
    // and ended on the same condition, and the two must stay paired.
    LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, sliderPos, minSliderPos, maxSliderPos, style, slider);

    if (! slider.isEnabled())
        g.endTransparencyLayer();

    // Comes after the layer has ended, so the ring is never dimmed, and surrounds the area passed
    // in, not the slider's whole bounds.
    if (KeyboardFocusRing::isShownFor (slider))
        KeyboardFocusRing::draw (g, slider, juce::Rectangle<int> (x, y, width, height).toFloat(), 4.0f);
}

// Empty, not pure, so that this class can be used as it is for buttons with nothing between fill
// and highlight.
void DarkLookAndFeel::drawButtonOverFill (juce::Graphics&, juce::Button&, const juce::Colour&, juce::Rectangle<float>, float) {}
