/*
 * Exercises an alert box that takes two forms: an ordinary alert for a text that fits one, and a
 * scrollable read-only editor inside the alert for a longer text. Each window test shows a box
 * over a component on the desktop, then finds it again by searching the desktop's components. From
 * there it presses keys, moves the window or reads its bounds, pumping the message loop so that
 * timers and dismissals take effect. The fixture dismisses a box that is still open when its test
 * ends.
 */
#include "AlertBox.h"
#include "GuiTestSupport.h"

#include <gtest/gtest.h>

namespace
{
// The result has count * length characters plus one newline between lines, so lines (16, 120) is
// 1920 + 15 = 1935 characters long and lines (17, 120) is 2056.
juce::String lines (int count, int length)
{
    juce::StringArray all;
    for (int i = 0; i < count; ++i)
        all.add (juce::String::repeatedString ("x", length));
    return all.joinIntoString ("\n");
}

// Searches from the last desktop component down, so with several alerts open the one with the
// highest index is returned. It returns null when there is none, which the waits below use to tell
// that a box has gone.
juce::AlertWindow* findAlert()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            return alert;
    return nullptr;
}

/** A window-sized component on the desktop, away from the screen's centre. */
struct AlertBoxTest : ::testing::Test
{
    AlertBoxTest()
    {
        // The centre lies at (490, 307), since 495 / 2 rounds down to 247. The centring checks
        // compare with this point, and a box centred on the screen instead would miss it unless
        // the screen's centre fell there too.
        owner.setBounds (40, 60, 900, 495);
        owner.addToDesktop (0);
        owner.setVisible (true);
    }

    ~AlertBoxTest() override
    {
        // Ending the modal state does not remove the window at once: that takes messages, hence
        // the pumping afterwards. The owner is still alive here, because members are destroyed
        // only after this body has run.
        if (auto* alert = findAlert())
            alert->exitModalState (0);
        pumpFor (50);
    }

    juce::Component owner;
};
} // namespace

TEST (AlertBoxFitTest, AnOrdinaryAlertTakesOnlyTextsItShowsWhole)
{
    struct Case
    {
        juce::String text;
        bool fits;
    };

    // The cases vary the line count and the line length separately. 16 lines of 120 characters
    // fit, while one more line (2056 characters) does not. 21 lines fail at only 230 characters,
    // and two lines of 121 fail at 243, so a short total is not enough on its own. An empty text
    // fits.
    for (const auto& [text, fits] : { Case { "1 of 2 files convolved successfully.", true },
                                      Case { lines (16, 120), true },
                                      Case { lines (17, 120), false },
                                      Case { lines (21, 10), false },
                                      Case { lines (2, 121), false },
                                      Case { lines (16, 127), false },
                                      Case { {}, true } })
        EXPECT_EQ (fitsAnOrdinaryAlert (text), fits) << text.length() << " characters";
}

TEST_F (AlertBoxTest, ShowsAShortTextAsAnOrdinaryAlertCentredOnItsComponent)
{
    showAlertBox (juce::MessageBoxIconType::WarningIcon, "Error", "No WAV files added.", owner);
    pumpUntil ([] { return findAlert() != nullptr; }, 2000);
    auto* alert = findAlert();
    // A fatal assertion, because the lines below dereference the pointer.
    ASSERT_NE (alert, nullptr) << describeDesktop();

    EXPECT_EQ (alert->getName(), "Error");
    EXPECT_EQ (alert->getNumCustomComponents(), 0);
    // One pixel of tolerance allows for the halves that integer centring drops when a width or
    // height is odd.
    EXPECT_NEAR (alert->getBounds().getCentreX(), owner.getBounds().getCentreX(), 1);
    EXPECT_NEAR (alert->getBounds().getCentreY(), owner.getBounds().getCentreY(), 1);
}

TEST_F (AlertBoxTest, ShowsALongTextWholeInAScrollableSelectableReadOnlyText)
{
    juce::StringArray report { "0 of 120 files convolved successfully.", "", "Errors:" };
    // Even the shortest of these lines has 74 characters, so the 120 of them come to well over
    // 8000, far past the 2048 asserted below.
    for (int i = 0; i < 120; ++i)
        report.add ("source" + juce::String (i) + ".wav: Could not open file: /a/long/folder/of/recordings/source" + juce::String (i) + ".wav");
    const auto text = report.joinIntoString ("\n");
    ASSERT_GT (text.length(), 2048);

    showAlertBox (juce::MessageBoxIconType::WarningIcon, "Convolution Complete", text, owner);
    pumpUntil ([] { return findAlert() != nullptr; }, 2000);
    auto* alert = findAlert();
    ASSERT_NE (alert, nullptr) << describeDesktop();
    ASSERT_EQ (alert->getNumCustomComponents(), 1);
    // The cast yields null if the custom component is anything but a text editor, which the next
    // assertion turns into a failure before the view is used.
    auto* view = dynamic_cast<juce::TextEditor*> (alert->getCustomComponent (0));
    ASSERT_NE (view, nullptr);

    EXPECT_EQ (alert->getName(), "Convolution Complete");
    EXPECT_EQ (alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    EXPECT_EQ (view->getText(), text) << "every line, in full";
    EXPECT_TRUE (view->isReadOnly());
    EXPECT_TRUE (view->isMultiLine());
    EXPECT_TRUE (view->areScrollbarsShown());
    EXPECT_LT (view->getHeight(), view->getTextHeight()) << "it scrolls";
    // The range's end is exclusive: positions 0 to 5 give the six characters "0 of 1". Being able
    // to highlight them shows that a read-only text can still be selected.
    view->setHighlightedRegion ({ 0, 6 });
    EXPECT_EQ (view->getHighlightedText(), "0 of 1");
    EXPECT_NEAR (alert->getBounds().getCentreX(), owner.getBounds().getCentreX(), 1);
    EXPECT_NEAR (alert->getBounds().getCentreY(), owner.getBounds().getCentreY(), 1);

    // The cast calls keyPressed through Component, where it is public. The method is virtual, so
    // the alert's own key handling still runs.
    EXPECT_TRUE (static_cast<juce::Component*> (alert)->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_TRUE (pumpUntil ([] { return findAlert() == nullptr; }, 2000)) << "Return dismisses it; " << describeDesktop();
}

TEST_F (AlertBoxTest, AnAlertMovedBeforeTheUserTouchesItGoesBackToTheCentreAFewTimesAtMost)
{
    showAlertBox (juce::MessageBoxIconType::WarningIcon, "Error", "No WAV files added.", owner);
    // The box is looked up without pumping first, so this relies on showAlertBox putting the
    // window on the desktop before it returns.
    auto* alert = findAlert();
    ASSERT_NE (alert, nullptr) << describeDesktop();
    const auto centred = alert->getBounds();

    // As a late window manager frames it: at the screen's origin.
    for (int move = 0; move < 3; ++move)
    {
        alert->setTopLeftPosition (0, 0);
        EXPECT_TRUE (pumpUntil ([&] { return alert->getBounds() == centred; }, 2000)) << "move " << move << ": " << alert->getBounds().toString();
    }

    alert->setTopLeftPosition (0, 0);
    // A fixed wait rather than a condition, since the point is that nothing happens: a return to
    // the centre would have to show within this half second.
    pumpFor (500);
    EXPECT_EQ (alert->getPosition(), juce::Point<int> (0, 0)) << "a manager that insists keeps its place";
}

TEST_F (AlertBoxTest, AnAlertTheUserHasPressedStaysWhereItIsMoved)
{
    showAlertBox (juce::MessageBoxIconType::WarningIcon, "Error", "No WAV files added.", owner);
    auto* alert = findAlert();
    ASSERT_NE (alert, nullptr) << describeDesktop();

    auto* peer = alert->getPeer();
    ASSERT_NE (peer, nullptr);
    // Sends the event through the window's peer, the way real mouse input arrives, at a point 10
    // pixels in from the window's corner. The button state passed in decides what it means: the
    // left button held is a press, and no buttons afterwards is the release.
    const auto press = [peer] (juce::ModifierKeys buttons) {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 10.0f, 10.0f }, buttons, juce::MouseInputSource::defaultPressure, 0.0f, juce::Time::currentTimeMillis());
    };
    press (juce::ModifierKeys::leftButtonModifier);
    press ({});
    // No return may follow even this first move, whereas an untouched alert would be put back up
    // to three times.
    alert->setTopLeftPosition (30, 40);
    pumpFor (500);
    EXPECT_EQ (alert->getPosition(), juce::Point<int> (30, 40));
}

TEST_F (AlertBoxTest, AnActionFollowsOkWhichReturnAndEscapeStillPressAndRunsOnlyWhenPressed)
{
    // The first text fits an ordinary alert. The second has 30 lines, more than the 21 already too
    // many above, so the same buttons and keys are checked in both forms.
    for (const auto& text : { juce::String ("3 of 3 files convolved successfully."), lines (30, 40) })
    {
        SCOPED_TRACE (fitsAnOrdinaryAlert (text) ? "an ordinary alert" : "a long text");
        for (const auto& [key, runs] : { std::pair { juce::KeyPress (juce::KeyPress::returnKey), false },
                                         { juce::KeyPress (juce::KeyPress::escapeKey), false },
                                         { juce::KeyPress ('o'), true } })
        {
            // The action captures this counter by reference, so the box must be gone before the
            // iteration ends. The check after pumping that no alert is left covers that.
            int ran = 0;
            showAlertBox (juce::MessageBoxIconType::InfoIcon, "Convolution Complete", text, owner, AlertAction { "Open Folder", juce::KeyPress ('o'), [&ran] { ++ran; } });
            auto* alert = findAlert();
            ASSERT_NE (alert, nullptr);
            ASSERT_EQ (alert->getNumButtons(), 2);
            EXPECT_EQ (alert->getButton (0)->getButtonText(), "OK");
            EXPECT_EQ (alert->getButton (1)->getButtonText(), "Open Folder");
            EXPECT_TRUE (static_cast<juce::Component*> (alert)->keyPressed (key));
            // Both the window's removal and the action are given time to happen before they are
            // checked. For Return and Escape the count must then still be 0, and for the action's
            // own key exactly 1.
            pumpFor (50);
            EXPECT_EQ (findAlert(), nullptr) << key.getTextDescription();
            EXPECT_EQ (ran, runs ? 1 : 0) << key.getTextDescription();
        }
    }
}
