#pragma once

#include "look/Palette.h"

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <cmath>
#include <string>

/** What the tests of the real program read off its screenshots. */
namespace ScreenLooks
{
/** Whether the pixel is within a rounding of the colour, channel by channel. */
inline bool isNear (juce::Colour pixel, juce::Colour colour)
{
    return std::abs (pixel.getRed() - colour.getRed()) <= 12 && std::abs (pixel.getGreen() - colour.getGreen()) <= 12 && std::abs (pixel.getBlue() - colour.getBlue()) <= 12;
}

/** The share of the pixels of one row or one column, from a to b inclusive, that have the colour. */
inline float shareOf (juce::Colour colour, const juce::Image& image, juce::Point<int> a, juce::Point<int> b)
{
    int count = 0, total = 0;
    for (auto p = a;; p += juce::Point<int> (a.x == b.x ? 0 : 1, a.x == b.x ? 1 : 0))
    {
        count += isNear (image.getPixelAt (p.x, p.y), colour) ? 1 : 0;
        ++total;
        if (p == b)
            break;
    }
    return static_cast<float> (count) / static_cast<float> (total);
}

/** How many pixels differ between two images of one size. */
inline int countChangedPixels (const juce::Image& a, const juce::Image& b)
{
    int count = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            count += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return count;
}

/** How many pixels show text in the accent colour, as the window's note: tinted warm, where the
    window's own colours are greys.
*/
inline int countAccentTextPixels (const juce::Image& image)
{
    int count = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getRed() > image.getPixelAt (x, y).getBlue() + 40 ? 1 : 0;
    return count;
}

/** The extent of a button's text, whether it is dimmed, and whether the Convolve button's
    progress fill shows.
*/
struct ButtonLook
{
    explicit ButtonLook (const juce::Image& button)
    {
        // The fill runs from the left over the button's whole inner height; its row just
        // inside the outline lies above the text.
        fill = shareOf (Palette::convolveBar, button, { 4, 5 }, { button.getWidth() - 5, 5 }) > 0.0f;
        while (fillWidth + 4 < button.getWidth() && isNear (button.getPixelAt (4 + fillWidth, 5), Palette::convolveBar))
            ++fillWidth;

        // Text is brighter than the button, even when dimmed as on a disabled button.
        float brightest = 0.0f;
        for (int x = 4; x < button.getWidth() - 4; ++x)
            for (int y = 8; y < button.getHeight() - 8; ++y)
                if (const auto brightness = button.getPixelAt (x, y).getBrightness(); brightness > Palette::button.getBrightness() + 0.2f)
                {
                    text = text.isEmpty() ? juce::Range<int> (x, x + 1) : text.getUnionWith (x);
                    brightest = std::max (brightest, brightness);
                }
        dimmed = ! text.isEmpty() && brightest < 0.8f;

        // The text is centred: its right end, clear of a fill shorter than half the button, tells
        // its width, though the fill is as bright as dimmed text.
        for (int x = button.getWidth() - 5; x > fillWidth + 4 && textRight == 0; --x)
            for (int y = 8; y < button.getHeight() - 8; ++y)
                if (button.getPixelAt (x, y).getBrightness() > Palette::button.getBrightness() + 0.2f)
                    textRight = x;
    }

    /** The width of the centred text from its right end; 0 when no text shows right of the fill. */
    int centredTextWidth (int buttonWidth) const { return textRight > 0 ? 2 * (textRight - buttonWidth / 2) : 0; }

    std::string describe() const
    {
        const auto words = text.isEmpty() ? juce::String ("no text") : juce::String (dimmed ? "dimmed" : "bright") + " text from x = " + juce::String (text.getStart()) + " to " + juce::String (text.getEnd());
        return (words + (fill ? ", with its fill" : ", no fill")).toStdString();
    }

    juce::Range<int> text;
    bool fill = false;
    int fillWidth = 0; ///< from the left, inside the outline
    int textRight = 0; ///< the text's last column right of the fill
    bool dimmed = false; ///< as on a disabled button, and the Convolve button of a running batch
};
} // namespace ScreenLooks
