#include "GuiTestSupport.h"
#include "engine/TestFiles.h"
#include "ui/MainComponent.h"

#include <gtest/gtest.h>

namespace
{
class FileDropRouterTest : public TemporaryFolderTest
{
protected:
    void SetUp() override
    {
        TemporaryFolderTest::SetUp();
        for (auto name : { "a.wav", "b.WAV", "notes.txt", "hall.wav" })
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
        ASSERT_TRUE (folder.getChildFile ("renders").createDirectory().wasOk());
    }

    juce::String path (const char* name) const { return folder.getChildFile (name).getFullPathName(); }

    juce::Point<int> centreOf (const juce::String& description)
    {
        return findChild (component, description)->getBounds().getCentre();
    }

    juce::Colour outlineOf (const juce::String& group)
    {
        return findChild (component, "group:" + group)->findColour (juce::GroupComponent::outlineColourId);
    }

    MainComponent component;
};
} // namespace

TEST_F (FileDropRouterTest, WavFilesDroppedOutsideTheTwoGroupsJoinTheList)
{
    const auto list = centreOf ("list");
    component.filesDropped ({ path ("b.WAV"), path ("notes.txt"), path ("a.wav") }, list.x, list.y);
    const auto prefix = centreOf ("group:Output Prefix:");
    component.filesDropped ({ path ("a.wav") }, prefix.x, prefix.y);

    ASSERT_EQ (component.getSourceFiles().size(), 3u);
    EXPECT_EQ (component.getSourceFiles()[0].getFileName(), "b.WAV");
    EXPECT_EQ (component.getSourceFiles()[1].getFileName(), "a.wav");
    EXPECT_EQ (component.getSourceFiles()[2].getFileName(), "a.wav");
    EXPECT_EQ (component.getImpulseResponseFile(), juce::File());
}

TEST_F (FileDropRouterTest, AFileOnTheIrGroupBecomesTheImpulseResponse)
{
    const auto ir = centreOf ("group:With this file:");
    component.filesDropped ({ path ("renders") }, ir.x, ir.y);
    EXPECT_EQ (component.getImpulseResponseFile(), juce::File()) << "a folder is no impulse response";

    component.filesDropped ({ path ("renders"), path ("hall.wav"), path ("a.wav") }, ir.x, ir.y);
    EXPECT_EQ (component.getImpulseResponseFile(), folder.getChildFile ("hall.wav"));
    EXPECT_EQ (findChild<juce::Label> (component, "label:hall.wav")->getTooltip(), path ("hall.wav"));
    EXPECT_TRUE (component.getSourceFiles().empty());
}

TEST_F (FileDropRouterTest, AFolderOnTheOutputGroupBecomesTheOutputFolder)
{
    const auto output = centreOf ("group:Output Path:");
    component.filesDropped ({ path ("a.wav") }, output.x, output.y);
    EXPECT_EQ (component.getOutputDirectory(), juce::File());

    component.filesDropped ({ path ("a.wav"), path ("renders") }, output.x, output.y);
    EXPECT_EQ (component.getOutputDirectory(), folder.getChildFile ("renders"));
    EXPECT_EQ (findChild<juce::Label> (component, "label:" + path ("renders"))->getTooltip(), path ("renders"));
    EXPECT_TRUE (component.getSourceFiles().empty());
}

TEST_F (FileDropRouterTest, HighlightsTheFrameOfATargetThatWouldAcceptTheDrag)
{
    const auto normal = outlineOf ("With this file:");
    const auto ir = centreOf ("group:With this file:");
    const auto list = centreOf ("list");

    component.fileDragEnter ({ path ("hall.wav") }, ir.x, ir.y);
    EXPECT_NE (outlineOf ("With this file:"), normal);
    EXPECT_EQ (outlineOf ("Convolve these files: "), normal);

    component.fileDragMove ({ path ("hall.wav") }, list.x, list.y);
    EXPECT_EQ (outlineOf ("With this file:"), normal);
    EXPECT_NE (outlineOf ("Convolve these files: "), normal);

    component.fileDragMove ({ path ("notes.txt") }, list.x, list.y);
    EXPECT_EQ (outlineOf ("Convolve these files: "), normal) << "the list takes no text files";

    component.fileDragMove ({ path ("renders") }, ir.x, ir.y);
    EXPECT_EQ (outlineOf ("With this file:"), normal) << "the IR takes no folder";

    const auto output = centreOf ("group:Output Path:");
    component.fileDragMove ({ path ("renders") }, output.x, output.y);
    EXPECT_NE (outlineOf ("Output Path:"), normal);
    component.fileDragExit ({ path ("renders") });
    EXPECT_EQ (outlineOf ("Output Path:"), normal);

    component.fileDragEnter ({ path ("a.wav") }, list.x, list.y);
    component.filesDropped ({ path ("a.wav") }, list.x, list.y);
    EXPECT_EQ (outlineOf ("Convolve these files: "), normal) << "back to normal after the drop";
}
