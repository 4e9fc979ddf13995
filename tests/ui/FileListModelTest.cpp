/*
 * Tests the source file list through MainComponent and the ListBox inside it: adding, removing,
 * painting and tooltips. Files go in through addSourceFiles and the result is read back from
 * getSourceFiles, the list's selection or its model. Button and key handlers are called directly,
 * so no window or event loop takes part. The paths are made up and nothing is created on disk, so
 * files are accepted by name alone.
 */
#include "FileListModel.h"
#include "GuiTestSupport.h"
#include "MainComponent.h"
#include "ui/MainComponentLayout.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::StringArray namesOf (const std::vector<juce::File>& files)
{
    juce::StringArray names;
    for (const auto& f : files)
        names.add (f.getFileName());
    return names;
}

juce::File fileNamed (const juce::String& name)
{
    // The tooltip test spells out these paths with forward slashes, so a change of folder here
    // must be made there too.
    return juce::File ("/sounds").getChildFile (name);
}
} // namespace

TEST (FileListModelTest, AddsOnlyWavFilesInOrderKeepingDuplicates)
{
    MainComponent component;
    // Of these six, three stay: the extension must be exactly .wav in either case, so "c.wave" and
    // a bare "wav" without a dot are refused, while the second b.wav is kept as a duplicate.
    component.addSourceFiles ({ fileNamed ("b.wav"), fileNamed ("a.WAV"), fileNamed ("c.wave"), fileNamed ("d.aiff"), fileNamed ("wav"), fileNamed ("b.wav") });
    component.addSourceFiles ({});
    component.addSourceFiles ({ fileNamed ("Take 1.Wav") });

    EXPECT_EQ (namesOf (component.getSourceFiles()), juce::StringArray ("b.wav", "a.WAV", "b.wav", "Take 1.Wav"));
    auto* list = findChild<juce::ListBox> (component, MainComponentLayout::list);
    ASSERT_NE (list, nullptr);
    EXPECT_EQ (list->getListBoxModel()->getNumRows(), 4);
}

TEST (FileListModelTest, RemovesTheSelectedRowsAndKeepsTheRowNumbersThatRemain)
{
    MainComponent component;
    auto* list = findChild<juce::ListBox> (component, MainComponentLayout::list);
    auto* remove = findChild<juce::TextButton> (component, MainComponentLayout::removeButton);
    ASSERT_TRUE (list != nullptr && remove != nullptr);
    component.addSourceFiles ({ fileNamed ("A.wav"), fileNamed ("B.wav"), fileNamed ("C.wav"), fileNamed ("D.wav") });

    remove->onClick();
    EXPECT_EQ (component.getSourceFiles().size(), 4u) << "nothing selected changes nothing";

    list->selectRow (0);
    // The last argument keeps the earlier selection, so rows 0 and 2 are both selected; by default
    // selectRow would clear row 0.
    list->selectRow (2, false, false);
    remove->onClick();

    // Removing row 0 shifts C to row 1 and D to row 2, so deleting by the old numbers in ascending
    // order would take D instead of C.
    EXPECT_EQ (namesOf (component.getSourceFiles()), juce::StringArray ("B.wav", "D.wav"));
    // The selection keeps its numbers, not its files: row 0 is still selected but is now B, and
    // row 2 is gone because two rows remain.
    EXPECT_TRUE (list->isRowSelected (0));
    EXPECT_EQ (list->getNumSelectedRows(), 1);
}

TEST (FileListModelTest, PaintsASelectedRowInTheButtonColourOverTheListBackground)
{
    MainComponent component;
    auto* list = findChild<juce::ListBox> (component, MainComponentLayout::list);
    ASSERT_NE (list, nullptr);
    component.addSourceFiles ({ fileNamed ("a.wav"), fileNamed ("b.wav") });
    list->selectRow (1);

    // At a scale of 1 the image's pixels match the list's own coordinates, which the checks below
    // depend on.
    const auto image = list->createComponentSnapshot (list->getLocalBounds(), true, 1.0f);
    const auto background = list->findColour (juce::ListBox::backgroundColourId);
    const auto selected = background.overlaidWith (component.findColour (juce::TextButton::buttonColourId).withAlpha (0.45f));
    // Allows a difference of 2 per channel, since blending and painting may round differently.
    const auto near = [] (juce::Colour a, juce::Colour b) { return std::abs (a.getRed() - b.getRed()) <= 2 && std::abs (a.getGreen() - b.getGreen()) <= 2 && std::abs (a.getBlue() - b.getBlue()) <= 2; };

    // Rows are taken to be 24 pixels high: y = 26 lies in row 1, y = 2 in row 0 and y = 74 where a
    // fourth row would be.
    EXPECT_TRUE (near (image.getPixelAt (250, 24 + 2), selected)) << image.getPixelAt (250, 26).toDisplayString (true);
    EXPECT_TRUE (near (image.getPixelAt (250, 2), background)) << "an unselected row";
    EXPECT_TRUE (near (image.getPixelAt (250, 24 * 3 + 2), background)) << "below the last row";

    // The mark at the selected row's left edge stands out at 3:1 and more; an unselected row has none.
    const auto luminance = [] (juce::Colour c) {
        // Undoes the sRGB curve, as the WCAG relative luminance weights apply to linear values.
        const auto linear = [] (float v) { return v <= 0.04045f ? v / 12.92f : std::pow ((v + 0.055f) / 1.055f, 2.4f); };
        return 0.2126f * linear (c.getFloatRed()) + 0.7152f * linear (c.getFloatGreen()) + 0.0722f * linear (c.getFloatBlue());
    };
    // Checks each column of the mark near the top, middle and bottom of row 1, which covers y = 24
    // to 47, so a mark that is too narrow or too short fails.
    for (int x = FileListModel::selectionMarkLeft; x < FileListModel::selectionMarkLeft + FileListModel::selectionMarkWidth; ++x)
        for (const auto y : { 25, 36, 47 })
        {
            const auto mark = image.getPixelAt (x, y);
            // This is the WCAG contrast ratio with the mark as the lighter colour. On a black
            // background the mark needs a luminance of at least 0.1, as 0.15 / 0.05 = 3.
            EXPECT_GE ((luminance (mark) + 0.05f) / (luminance (background) + 0.05f), 3.0f) << x << ", " << y << ": " << mark.toDisplayString (true);
            EXPECT_TRUE (near (image.getPixelAt (x, y - 24), background)) << "the unselected row at " << x;
        }
}

TEST (FileListModelTest, ARowsTooltipIsTheWholePathOfItsFile)
{
    MainComponent component;
    auto* list = findChild<juce::ListBox> (component, MainComponentLayout::list);
    ASSERT_NE (list, nullptr);
    component.addSourceFiles ({ fileNamed ("a.wav"), fileNamed ("takes of the session recorded on the second day in the large hall.wav") });

    auto* model = list->getListBoxModel();
    EXPECT_EQ (model->getTooltipForRow (0), "/sounds/a.wav");
    EXPECT_EQ (model->getTooltipForRow (1), "/sounds/takes of the session recorded on the second day in the large hall.wav");
    // With two files, row 2 is past the end, and the model must answer with an empty text.
    EXPECT_EQ (model->getTooltipForRow (2), "") << "below the last row";
}

TEST (FileListModelTest, DeleteAndBackSpaceInTheListRemoveTheSelectedRowsAsRemoveDoes)
{
    for (const auto key : { juce::KeyPress::deleteKey, juce::KeyPress::backspaceKey })
    {
        // Built inside the loop, so the second key starts again with four files and not with what
        // the first one left.
        MainComponent component;
        auto* list = findChild<juce::ListBox> (component, MainComponentLayout::list);
        ASSERT_NE (list, nullptr);
        component.addSourceFiles ({ fileNamed ("A.wav"), fileNamed ("B.wav"), fileNamed ("C.wav"), fileNamed ("D.wav") });
        list->selectRow (0);
        list->selectRow (2, false, false);

        // A true result means that the list handled the key itself.
        EXPECT_TRUE (list->keyPressed (juce::KeyPress (key)));

        EXPECT_EQ (namesOf (component.getSourceFiles()), juce::StringArray ("B.wav", "D.wav")) << "key " << key;
    }
}
