/*
 * Checks the help text and the window that shows it. The text tests call getHelpText() and
 * getShownHelpText() directly, while the window tests build a real main component, press its Help
 * button and look for the result among the desktop's components. The desktop is shared by the
 * whole process, so a fresh component is made for each window test. Clicks and window changes go
 * through the message loop, which is why the tests pump it before they look.
 */
#include "HelpWindow.h"
#include "GuiTestSupport.h"
#include "HelpText.h"
#include "MainComponent.h"
#include "look/Palette.h"
#include "ui/MainComponentLayout.h"

#include <gtest/gtest.h>

namespace
{
// Goes through the desktop's own list, which keeps a hidden window as long as it has not been
// taken off the desktop. The pointers are not owned and are good only until the window is deleted.
std::vector<HelpWindow*> findHelpWindows()
{
    std::vector<HelpWindow*> windows;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = dynamic_cast<HelpWindow*> (desktop.getComponent (i)))
            windows.push_back (window);
    return windows;
}

/** Collects what the framework logs, assertion failures included. */
struct CapturingLogger final : juce::Logger
{
    CapturingLogger() { juce::Logger::setCurrentLogger (this); }
    // The framework keeps a plain pointer to the current logger, so it must be cleared before this
    // object goes.
    ~CapturingLogger() override { juce::Logger::setCurrentLogger (nullptr); }
    void logMessage (const juce::String& message) override { lines.add (message); }
    juce::StringArray lines;
};

/** A main component with its Help button, and a way to press it. */
struct HelpFixture : ::testing::Test
{
    // triggerClick() only posts the click, so the window appears once the message loop has run;
    // the pump waits up to five seconds for it. The ASSERT leaves this method alone, not the test
    // that called it.
    void clickHelp()
    {
        auto* help = findChild<juce::TextButton> (*component, MainComponentLayout::helpButton);
        ASSERT_NE (help, nullptr);
        help->triggerClick();
        EXPECT_TRUE (pumpUntil ([] { return ! findHelpWindows().empty() && findHelpWindows().front()->isShowing(); }, 5000)) << describeDesktop();
    }

    // Needs a window on the desktop, so call clickHelp() first. The window belongs to the
    // application, not to the caller.
    HelpWindow& onlyWindow()
    {
        const auto windows = findHelpWindows();
        EXPECT_EQ (windows.size(), 1u);
        return *windows.front();
    }

    std::unique_ptr<MainComponent> component = std::make_unique<MainComponent>();
};

juce::Component& content (HelpWindow& window)
{
    return *window.getContentComponent();
}
} // namespace

TEST (HelpTextTest, HasItsNinetyFourLinesWithTheBlankLinesBetweenBlocks)
{
    const auto text = getHelpText();
    EXPECT_FALSE (text.endsWith ("\n"));
    const auto lines = juce::StringArray::fromLines (text);
    // Stops on a wrong count, since the checks below address lines by their position.
    ASSERT_EQ (lines.size(), 94);

    juce::Array<int> empty;
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].isEmpty())
            empty.add (i + 1);
    EXPECT_EQ (empty, juce::Array<int> ({ 2, 4, 13, 16, 22, 24, 29, 31, 34, 37, 44, 51, 54, 55, 58, 66, 68, 74, 77, 84, 86, 88, 89 }));

    const std::vector<std::pair<int, const char*>> headings {
        { 1, "# What this app does:" },
        { 5, "# How to use the app" },
        { 38, "# Stopping a batch" },
        { 45, "# Dropping files" },
        { 52, "# Keyboard" },
        { 56, "# Why FFT Convolution" },
        { 69, "# Common use cases" },
        { 75, "# About Farina ESS measurements" },
        { 90, "# Tips" },
    };
    for (const auto& [line, heading] : headings)
        EXPECT_EQ (lines[line - 1], heading);

    EXPECT_EQ (lines[6 - 1], "1. 'Add' to choose one or more source WAV files to process.");
    EXPECT_TRUE (lines[94 - 1].endsWith ("Try short noises, impacts, resonant hits, or strange textures."));
    for (const auto& line : lines)
        EXPECT_FALSE (line.startsWithChar (' ')) << line;
}

TEST (HelpTextTest, CoversEveryControlOfTheWindowAndItsShortcuts)
{
    const auto text = getHelpText();
    // The list is kept by hand: a new control or shortcut is checked only once its words are added
    // here.
    for (const auto* words : { "'Add'", "'Remove'", "'With this file'", "'Output Path'", "'Output Prefix'", "Maintain relative level between files", "Resample the impulse response to each file's sample rate", "Wet:", "'Convolve'", "# Stopping a batch", "'Write Finished'", "# Dropping files", "Ctrl+O", "F1", "Ctrl+W", "Ctrl+Q" })
        EXPECT_TRUE (text.contains (words)) << words;

    // As shown, the headings lose their marks and nothing else changes.
    const auto shown = juce::StringArray::fromLines (getShownHelpText());
    const auto lines = juce::StringArray::fromLines (text);
    ASSERT_EQ (shown.size(), lines.size());
    // "# Tips" must be shown as "Tips": substring (2) drops the mark and the space after it.
    for (int i = 0; i < lines.size(); ++i)
        EXPECT_EQ (shown[i], lines[i].startsWith ("# ") ? lines[i].substring (2) : lines[i]);
}

TEST_F (HelpFixture, OpensOneWindowHowEverOftenHelpIsClicked)
{
    // The window is made on demand, so there is none before the first click.
    EXPECT_TRUE (findHelpWindows().empty());
    clickHelp();
    clickHelp();
    clickHelp();

    auto& window = onlyWindow();
    EXPECT_EQ (window.getName(), "Tarvox Help");
    EXPECT_TRUE (window.isUsingNativeTitleBar());
    EXPECT_EQ (window.getBackgroundColour(), Palette::windowBackground);
}

TEST_F (HelpFixture, ShowsTheSameWindowAgainAfterItIsClosed)
{
    clickHelp();
    auto& window = onlyWindow();
    // Moves and resizes the window away from where it opened, within its size limits, so that
    // reopening it at its first bounds would be noticed. The pump lets the change settle before
    // the bounds are read.
    window.setBounds (window.getBounds().translated (30, 20).withSize (900, 700));
    pumpFor (100);
    const auto bounds = window.getBounds();

    // Closing must hide the window and not delete it: the reference is used again below, and its
    // address is compared with that of the window found after the next click.
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());

    clickHelp();
    EXPECT_EQ (&onlyWindow(), &window);
    EXPECT_TRUE (window.isVisible());
    EXPECT_EQ (window.getBounds(), bounds);
}

TEST_F (HelpFixture, KeepsItsSizeWithinTheLimitsAndLaysOutItsContent)
{
    clickHelp();
    auto& window = onlyWindow();
    const auto* limits = window.getConstrainer();
    ASSERT_NE (limits, nullptr);
    // The rectangles only bundle four numbers, smallest width and height and then largest width
    // and height, so that one comparison covers them all.
    EXPECT_EQ (juce::Rectangle<int> (limits->getMinimumWidth(), limits->getMinimumHeight(), limits->getMaximumWidth(), limits->getMaximumHeight()),
               juce::Rectangle<int> (640, 500, 1400, 1600));

    struct Layout
    {
        int width, height;
        juce::Rectangle<int> title, subtitle, editor;
    };
    // The margin is 14 on each side, so a width of 780 leaves 752. The title ends at 44, where the
    // subtitle starts; that ends at 68, and the editor follows 8 lower at 76. It takes the rest
    // down to the bottom margin: 680 - 76 - 14 = 590, or 410 at the smallest height of 500.
    for (const auto& expected : { Layout { 780, 680, { 14, 14, 752, 30 }, { 14, 44, 752, 24 }, { 14, 76, 752, 590 } },
                                  Layout { 640, 500, { 14, 14, 612, 30 }, { 14, 44, 612, 24 }, { 14, 76, 612, 410 } } })
    {
        window.setSize (expected.width, expected.height);
        auto& c = content (window);
        // The children are found by index, here and in the next test, so their order counts:
        // title, subtitle, editor.
        ASSERT_EQ (c.getNumChildComponents(), 3);
        EXPECT_EQ (c.getBounds().getWidth(), expected.width);
        EXPECT_EQ (c.getBounds().getHeight(), expected.height);
        EXPECT_EQ (c.getChildComponent (0)->getBounds(), expected.title);
        EXPECT_EQ (c.getChildComponent (1)->getBounds(), expected.subtitle);
        EXPECT_EQ (c.getChildComponent (2)->getBounds(), expected.editor);
    }
}

TEST_F (HelpFixture, ShowsTheTextReadOnlyWithoutACaretInThePalettesColours)
{
    clickHelp();
    auto& window = onlyWindow();
    auto& c = content (window);
    auto* title = dynamic_cast<juce::Label*> (c.getChildComponent (0));
    auto* subtitle = dynamic_cast<juce::Label*> (c.getChildComponent (1));
    auto* editor = dynamic_cast<juce::TextEditor*> (c.getChildComponent (2));
    ASSERT_TRUE (title != nullptr && subtitle != nullptr && editor != nullptr);

    EXPECT_EQ (title->getText(), window.getName());
    EXPECT_EQ (title->getFont().getHeight(), 22.0f);
    EXPECT_EQ (subtitle->findColour (juce::Label::textColourId), Palette::text.withAlpha (0.8f));
    // An alpha of 0.8 is 204 of 255, or 0xCC.
    EXPECT_EQ (subtitle->findColour (juce::Label::textColourId).getARGB(), 0xCCFFFFFFu);
    EXPECT_EQ (editor->findColour (juce::TextEditor::backgroundColourId), Palette::listBackground);
    EXPECT_EQ (editor->findColour (juce::TextEditor::outlineColourId), Palette::outline);

    EXPECT_EQ (editor->getText(), getShownHelpText());
    EXPECT_TRUE (editor->isReadOnly());
    EXPECT_FALSE (editor->isCaretVisible());
    EXPECT_TRUE (editor->isMultiLine());

    editor->grabKeyboardFocus();
    // The keys go straight to the editor, so the result doesn't depend on the system delivering
    // them. They try an insertion, a deletion and a line break.
    for (const auto& key : { juce::KeyPress ('x', 0, 'x'), juce::KeyPress (juce::KeyPress::backspaceKey), juce::KeyPress (juce::KeyPress::returnKey) })
        editor->keyPressed (key);
    EXPECT_EQ (editor->getText(), getShownHelpText()) << "typing changes nothing";

    // The first line is a heading shown without its mark, so the text starts with "What".
    editor->setHighlightedRegion ({ 0, 4 });
    EXPECT_EQ (editor->getHighlightedText(), "What") << "the text can still be selected";
}

TEST_F (HelpFixture, TearsDownWithTheHelpWindowOpenLeavingNothingOnADeletedLook)
{
    clickHelp();
    ASSERT_EQ (findHelpWindows().size(), 1u);

    // Installed before the component is destroyed, so that messages logged during the teardown are
    // caught.
    CapturingLogger logger;
    component = nullptr;
    // Runs what was still queued at the teardown, so that a late message has its effect before the
    // checks.
    pumpFor (50);

    EXPECT_TRUE (findHelpWindows().empty());
    EXPECT_EQ (dynamic_cast<DarkLookAndFeel*> (&juce::Desktop::getInstance().getDefaultLookAndFeel()), nullptr);
    EXPECT_EQ (logger.lines.joinIntoString ("\n"), "") << "no framework assertion while tearing down";
}
