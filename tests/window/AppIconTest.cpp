/*
 * Checks the embedded SVG as text, comparing each point of its wave with the formula, and then
 * samples pixels of the 32-pixel image that createAppIcon returns.
 */
#include "AppIcon.h"
#include "BinaryData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

TEST (AppIconTest, TheWaveFollowsItsFormulaWrittenWithAtMostThreeDecimals)
{
    const std::string svg (BinaryData::appicon_svg, static_cast<size_t> (BinaryData::appicon_svgSize));
    std::smatch path;
    // The raw string needs its own delimiter because the pattern contains a bracket followed by a
    // quote, which would end a plain one.
    ASSERT_TRUE (std::regex_search (svg, path, std::regex (R"re(<path d="([^"]+)")re")));

    const std::string d = path[1];
    const std::regex number (R"(-?\d+(\.\d+)?)");
    std::vector<std::string> numbers (std::sregex_token_iterator (d.begin(), d.end(), number), {});
    // 41 points of x and y make 82 numbers. The loop below reads up to index 81, so a wrong count
    // has to stop the test.
    ASSERT_EQ (numbers.size(), 82u) << "41 points";
    EXPECT_EQ (d.front(), 'M');
    EXPECT_EQ (std::count (d.begin(), d.end(), 'L'), 40);

    for (int i = 0; i <= 40; ++i)
    {
        const auto u = (i - 20) / 20.0;
        const auto pi = juce::MathConstants<double>::pi;
        // u runs from -1 to 1. At i = 30 it is 0.5, which gives x = 345.6 and y = 256 + 90.51 =
        // 346.51.
        const double expected[] { 256.0 + 179.2 * u, 256.0 - 128.0 * std::cos (pi * u / 2.0) * std::sin (3.0 * pi * u) };

        for (int axis = 0; axis < 2; ++axis)
        {
            const auto& text = numbers[static_cast<size_t> (2 * i + axis)];
            // Half a unit of the third decimal, the most that rounding can take away.
            EXPECT_NEAR (std::stod (text), expected[axis], 0.0005) << "point " << i;
            // A fraction must end in a digit other than zero: 345.6 and 256 pass, 345.600 and
            // 256.0 do not.
            EXPECT_TRUE (std::regex_match (text, std::regex (R"(-?\d+(\.\d{0,2}[1-9])?)"))) << text << ": at most three decimals, no trailing zero";
        }
    }

    EXPECT_NE (svg.find (R"(viewBox="0 0 512 512")"), std::string::npos);
    EXPECT_NE (svg.find (R"(<circle cx="256" cy="256" r="256" fill="#0D1117")"), std::string::npos);
    EXPECT_NE (svg.find (R"(fill="none" stroke="#F08A6C" stroke-width="28.8" stroke-linecap="round" stroke-linejoin="round")"), std::string::npos);
}

TEST (AppIconTest, DrawsA32PixelImageOfTheDiscAndTheWave)
{
    const auto icon = createAppIcon();

    ASSERT_TRUE (icon.isValid());
    EXPECT_EQ (icon.getFormat(), juce::Image::ARGB);
    EXPECT_EQ (icon.getWidth(), 32);
    EXPECT_EQ (icon.getHeight(), 32);
    EXPECT_EQ (icon.getPixelAt (0, 0).getAlpha(), 0) << "outside the disc";
    EXPECT_EQ (icon.getPixelAt (16, 4).getAlpha(), 255) << "inside the disc";

    // The SVG's stroke has a red of 240 and its disc 13, so a blended pixel counts from about 65
    // percent stroke.
    int wavePixels = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            if (icon.getPixelAt (x, y).getRed() > 160)
                ++wavePixels;
    EXPECT_GT (wavePixels, 20);
}
