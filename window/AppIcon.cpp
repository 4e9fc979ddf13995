/*
 * Draws the embedded SVG into a new bitmap on each call, reusing the drawable parsed on the first.
 */
#include "AppIcon.h"

#include "BinaryData.h"

juce::Image createAppIcon()
{
    static const std::unique_ptr<juce::Drawable> drawable =
        juce::Drawable::createFromImageData (BinaryData::appicon_svg, BinaryData::appicon_svgSize);

    // A failed parse is kept too, so later calls also return a null image.
    if (drawable == nullptr)
        return {};

    juce::Image icon (juce::Image::ARGB, 32, 32, true);
    juce::Graphics g (icon);
    drawable->drawWithin (g, icon.getBounds().toFloat(), juce::RectanglePlacement::centred, 1.0f);
    return icon;
}
