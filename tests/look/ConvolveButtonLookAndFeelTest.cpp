/*
 * Draws the Convolve button's background and text straight into images and checks their pixels.
 * The state of a batch reaches the look and feel only through properties set on the button, so
 * each drawing sets those first and then calls the drawing method itself, with no window or mouse
 * needed. Bars are measured against the palette's colours; texts are compared with a reference
 * image of the same button drawn with the wanted text. Both kinds of drawing clear the properties
 * first, so that no state carries over from the drawing before.
 */
#include "ConvolveButtonLookAndFeel.h"
#include "ConvolveButtonProperties.h"
#include "look/ImageDifference.h"
#include "look/Palette.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
const auto& base = Palette::button;
const auto& bar = Palette::convolveBar;

/** A 200 × 40 Convolve button, drawn with the given properties (a void var leaves one out). */
class ConvolveButtonDrawing : public ::testing::Test
{
protected:
    ConvolveButtonDrawing()
    {
        button.setLookAndFeel (&lookAndFeel);
        button.setSize (200, 40);
    }

    ~ConvolveButtonDrawing() override { button.setLookAndFeel (nullptr); }

    // A void var leaves its property unset, which is a different case from setting it to false or
    // 0. The highlight is passed in as an argument, so no mouse has to be over the button.
    juce::Image draw (const juce::var& processing, const juce::var& progress, bool highlighted = false)
    {
        auto& properties = button.getProperties();
        properties.clear();
        if (! processing.isVoid())
            properties.set (ConvolveButtonProperties::processing, processing);
        if (! progress.isVoid())
            properties.set (ConvolveButtonProperties::progress, progress);

        juce::Image image (juce::Image::ARGB, 200, 40, true);
        juce::Graphics g (image);
        lookAndFeel.drawButtonBackground (g, button, button.findColour (juce::TextButton::buttonColourId), highlighted, false);
        return image;
    }

    /** Where the bar ends along the middle row: the first pixel that is not bar colour. */
    static int barEnd (const juce::Image& image)
    {
        // The inner rectangle spans x = 2 to 197. A first pixel of another colour means no bar and
        // gives 0; a full bar gives 198. The match is exact, so this works only on a drawing
        // without the highlight's wash.
        int x = 2;
        while (x < 198 && image.getPixelAt (x, 20) == bar)
            ++x;
        return x == 2 ? 0 : x;
    }

    // Declared before the button, so that it is destroyed after it.
    ConvolveButtonLookAndFeel lookAndFeel;
    juce::TextButton button { "Convolve" };
};
} // namespace

TEST (ConvolveButtonPropertiesTest, AreNamedAsTheBatchWritesThem)
{
    EXPECT_EQ (ConvolveButtonProperties::processing.toString(), "convolveProcessing");
    EXPECT_EQ (ConvolveButtonProperties::progress.toString(), "convolveProgress");
}

TEST_F (ConvolveButtonDrawing, FillsTheBarUpToTheFractionDone)
{
    EXPECT_EQ (bar.getARGB(), 0xFF848484u) << "the button colour 42 % of the way to white";
    // The inner rectangle is 196 wide, so half of it is 98 and the bar covers x = 2 to 99; pixel
    // 100 is the first in the base colour.
    const auto half = draw (true, 0.5);
    EXPECT_EQ (half.getPixelAt (2, 20), bar);
    EXPECT_EQ (half.getPixelAt (99, 20), bar);
    EXPECT_EQ (half.getPixelAt (100, 20), base);
    EXPECT_EQ (half.getPixelAt (150, 20), base);
    EXPECT_EQ (half.getPixelAt (50, 2), bar) << "the bar has the inner rectangle's full height";
    EXPECT_EQ (half.getPixelAt (50, 37), bar);
    EXPECT_EQ (barEnd (half), 100);

    // Progress beyond 1 is held at a full bar, which must not run over the button's edge.
    for (const auto& full : { juce::var (1.0), juce::var (1.5) })
    {
        const auto image = draw (true, full);
        EXPECT_EQ (barEnd (image), 198) << "progress " << full.toString();
        EXPECT_EQ (image.getPixelAt (197, 20), bar);
    }
}

TEST_F (ConvolveButtonDrawing, DrawsNoBarUnlessABatchRunsAndHasMadeProgress)
{
    const auto plain = draw (juce::var(), juce::var());
    EXPECT_EQ (plain.getPixelAt (50, 20), base);

    // Not running, no progress, negative progress, not a number, and either property missing. NaN
    // compares false with every number, so a plain range check can let it through.
    const std::vector<std::pair<juce::var, juce::var>> noBar {
        { false, 0.7 },
        { true, 0.0 },
        { true, -0.3 },
        { true, std::numeric_limits<double>::quiet_NaN() },
        { true, juce::var() },
        { juce::var(), 0.7 },
    };

    for (const auto& [processing, progress] : noBar)
    {
        SCOPED_TRACE ("processing " + processing.toString() + ", progress " + progress.toString());
        const auto image = draw (processing, progress);
        EXPECT_EQ (barEnd (image), 0);
        // barEnd() sees only the middle row, so the whole image is compared with the plain button.
        // ASSERT stops at the first wrong pixel instead of reporting up to 8000.
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 200; ++x)
                ASSERT_EQ (image.getPixelAt (x, y), plain.getPixelAt (x, y)) << "at " << x << ", " << y;
    }
}

TEST_F (ConvolveButtonDrawing, LaysTheWashOverBothTheBarAndTheBase)
{
    // With the bar ending at 100, x = 50 lies on the bar and x = 150 on the base. Both colours are
    // grey, so the red channel stands for all three, and the 1 allows for rounding.
    const auto washed = draw (true, 0.5, true);
    const auto wash = juce::Colours::white.withAlpha (0.08f);
    EXPECT_NEAR (washed.getPixelAt (50, 20).getRed(), bar.overlaidWith (wash).getRed(), 1);
    EXPECT_NEAR (washed.getPixelAt (150, 20).getRed(), base.overlaidWith (wash).getRed(), 1);
}

TEST_F (ConvolveButtonDrawing, SaysPreparingUntilTheBatchHasMadeProgress)
{
    // What the button's text would look like if it were each of the texts.
    const auto textOf = [this] (const juce::String& text, const juce::var& processing, const juce::var& progress) {
        auto& properties = button.getProperties();
        properties.clear();
        properties.set (ConvolveButtonProperties::processing, processing);
        properties.set (ConvolveButtonProperties::progress, progress);
        button.setButtonText (text);
        juce::Image image (juce::Image::ARGB, 200, 40, true);
        juce::Graphics g (image);
        lookAndFeel.drawButtonText (g, button, false, false);
        // Puts the caption back, since the status drawing further down uses the button's own text.
        button.setButtonText ("Convolve");
        return image;
    };
    const auto preparing = textOf (juce::String::fromUTF8 ("Preparing\xe2\x80\xa6"), false, 0.0);
    const auto convolve = textOf ("Convolve", false, 0.0);

    // A running batch leaves the button pressable and draws its text as a disabled button's.
    button.setEnabled (false);
    // The references are drawn with processing off, so that the given text is drawn as it stands.
    const auto dimmedPreparing = textOf (juce::String::fromUTF8 ("Preparing\xe2\x80\xa6"), false, 0.0);
    const auto dimmedConvolve = textOf ("Convolve", false, 0.0);

    // Both rounds must match the same dimmed images: a running batch dims an enabled button, but
    // doesn't dim a disabled one a second time.
    for (const auto disabled : { false, true })
    {
        SCOPED_TRACE (disabled ? "disabled" : "enabled, as while a batch runs");
        button.setEnabled (! disabled);
        EXPECT_EQ (maxDifference (textOf ("Convolve", true, 0.0), dimmedPreparing), 0) << "no progress yet";
        EXPECT_EQ (maxDifference (textOf ("Convolve", true, 0.25), dimmedConvolve), 0) << "once the batch has made progress";
    }
    button.setEnabled (true);
    // Without this, a drawing that left out the text altogether would pass the comparisons above.
    EXPECT_GT (maxDifference (preparing, convolve), 0) << "the two texts differ";

    // Once the batch has made progress its status, where it has one, stands in the text's place.
    const auto status = juce::String::fromUTF8 ("3 of 32 \xc2\xb7 1:20 left");
    button.setEnabled (false);
    const auto dimmedStatus = textOf (status, false, 0.0);
    button.setEnabled (true);
    // Drawn by hand because textOf() would clear the status. The button's caption is still
    // "Convolve", so a match shows that the status took its place.
    button.getProperties().set (ConvolveButtonProperties::status, status);
    juce::Image withStatus (juce::Image::ARGB, 200, 40, true);
    {
        juce::Graphics g (withStatus);
        button.getProperties().set (ConvolveButtonProperties::processing, true);
        button.getProperties().set (ConvolveButtonProperties::progress, 0.25);
        lookAndFeel.drawButtonText (g, button, false, false);
    }
    EXPECT_EQ (maxDifference (withStatus, dimmedStatus), 0);
    EXPECT_GT (maxDifference (dimmedConvolve, convolve), 0) << "dimmed and bright texts differ";
    // textOf() has cleared the status, so the plain caption is back in full brightness.
    EXPECT_EQ (maxDifference (textOf ("Convolve", false, 0.0), convolve), 0) << "no batch runs";
}
