#include "Eventually.h"
#include "WindowManagerTest.h"
#include "ui/AlertTitles.h"
#include "ui/MainComponentLayout.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace std::chrono_literals;
using namespace MainComponentLayout;

namespace
{
/** The real program under openbox, started with two sources, an IR and an output folder on its
    command line, with a desktop whose file manager notes what it is asked to open.
*/
class ProgramReportTest : public WindowManagerTest
{
protected:
    std::vector<std::string> programArguments() override
    {
        EXPECT_TRUE (folder.getChildFile ("out $HOME").createDirectory().wasOk());
        writeWav (folder.getChildFile ("one.wav"), makeNoise (1, 4800, 1), 48000.0, 16);
        writeWav (folder.getChildFile ("two.wav"), makeNoise (1, 2400, 2), 48000.0, 16);
        writeWav (folder.getChildFile ("ir.wav"), makeBuffer (1, { 1.0f, 0.5f }), 48000.0, 24);

        // The program finds the desktop's opener on its PATH, as the framework asks for it.
        const auto bin = folder.getChildFile ("bin");
        EXPECT_TRUE (bin.createDirectory().wasOk());
        const auto opener = bin.getChildFile ("xdg-open");
        EXPECT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + opened().getFullPathName() + "'\n", false, false, "\n"));
        EXPECT_TRUE (opener.setExecutePermission (true));
        previousPath = std::getenv ("PATH");
        setenv ("PATH", (bin.getFullPathName().toStdString() + ":" + previousPath).c_str(), 1);

        return { "--ir", path ("ir.wav"), "--output-dir", path ("out $HOME"), path ("one.wav"), path ("two.wav") };
    }

    void TearDown() override
    {
        WindowManagerTest::TearDown();
        if (! previousPath.empty())
            setenv ("PATH", previousPath.c_str(), 1);
    }

    juce::File opened() const { return folder.getChildFile ("opened.txt"); }

    std::string previousPath;
};
} // namespace

TEST_F (ProgramReportTest, AFinishedBatchsReportOffersToOpenItsFolderBesideOk)
{
    auto report = program->openDialog (centreOf (convolveButton), AlertTitles::complete.toStdString());
    ASSERT_TRUE (report.has_value()) << describe();
    ASSERT_TRUE (dismiss (*report)) << "Return presses OK\n"
                                    << describe();
    EXPECT_FALSE (opened().exists()) << "OK opens nothing";

    // The button beside OK, reached as a keyboard user does.
    report = program->openDialog (centreOf (convolveButton), AlertTitles::complete.toStdString());
    ASSERT_TRUE (report.has_value()) << describe();
    program->keys ({ "Tab", "Return" }, *report);
    EXPECT_TRUE (eventually ([&] { return ! x11.isViewable (*report); }, 10s)) << describe();
    ASSERT_TRUE (eventually ([&] { return opened().existsAsFile(); }, 10s)) << "Open Folder asked the desktop for nothing\n"
                                                                            << describe();
    EXPECT_EQ (opened().loadFileAsString(), juce::URL (folder.getChildFile ("out $HOME")).toString (false).replace ("$", "%24") + "\n");
    EXPECT_EQ (juce::URL::removeEscapeChars (opened().loadFileAsString().trim().fromFirstOccurrenceOf ("file://", false, false)), folder.getChildFile ("out $HOME").getFullPathName());
}
