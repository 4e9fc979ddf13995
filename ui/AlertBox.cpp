#include "AlertBox.h"

namespace
{
/** An alert whose text is a read-only editor of its own, so that every line can be read. */
class LongTextAlert final : public juce::AlertWindow
{
public:
    LongTextAlert (const juce::String& title, const juce::String& report, juce::MessageBoxIconType icon, juce::Component& centreOn, const std::optional<AlertAction>& action)
        : juce::AlertWindow (title, {}, icon, &centreOn)
    {
        textView.setMultiLine (true, false);
        textView.setReadOnly (true);
        textView.setScrollbarsShown (true);
        textView.setCaretVisible (false);
        textView.setPopupMenuEnabled (true);
        textView.setEscapeAndReturnKeysConsumed (false); // they press the button
        textView.setColour (juce::TextEditor::backgroundColourId, findColour (juce::ListBox::backgroundColourId));
        textView.setColour (juce::TextEditor::textColourId, findColour (juce::Label::textColourId));
        textView.setColour (juce::TextEditor::outlineColourId, findColour (juce::GroupComponent::outlineColourId));
        textView.setText (report, false);
        textView.setSize (640, 320);
        addCustomComponent (&textView);
        addButton (TRANS ("OK"), 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));

        if (action.has_value())
            addButton (action->name, 1, action->key);
    }

    ~LongTextAlert() override { removeCustomComponent (0); }

private:
    juce::TextEditor textView;
};

/** Keeps an alert centred on its component while the window manager settles it.

    A window manager starved of time may frame a new alert late, by a request it had already
    passed (at the screen's origin, or at the size the alert had before its layout); the
    framework then follows it there. Until the user presses on the alert (which is how it is
    dragged), a move or resize that the alert did not ask for puts it back a moment later,
    once the manager is done with it, and a few times at most, so that a manager that insists
    is not fought.
*/
class AlertPlacement final : private juce::ComponentListener
    , private juce::MouseListener
    , private juce::Timer
{
public:
    /** The alert is where the framework centred it. */
    static void keepCentred (juce::AlertWindow& alert) { new AlertPlacement (alert); }

private:
    explicit AlertPlacement (juce::AlertWindow& alertToPlace)
        : alert (alertToPlace), home (alertToPlace.getBounds())
    {
        alert.addComponentListener (this);
        alert.addMouseListener (this, true);
    }

    ~AlertPlacement() override
    {
        alert.removeComponentListener (this);
        alert.removeMouseListener (this);
    }

    bool isWhereItWasShown() const { return alert.getBounds() == home; }

    void componentMovedOrResized (juce::Component&, bool, bool) override
    {
        constexpr int settleMs = 250;

        if (! isWhereItWasShown() && replacements < maximumReplacements)
            startTimer (settleMs);
    }

    void timerCallback() override
    {
        stopTimer();

        if (isWhereItWasShown())
            return;

        ++replacements;
        alert.setBounds (home);
    }

    void mouseDown (const juce::MouseEvent&) override { stop(); }
    void componentBeingDeleted (juce::Component&) override { stop(); }

    void stop() { delete this; }

    static constexpr int maximumReplacements = 3;
    juce::AlertWindow& alert;
    const juce::Rectangle<int> home;
    int replacements = 0;
};

/** Shows the alert; an action's button returns 1, OK 0. */
void showCentred (juce::AlertWindow* alert, std::function<void()> action)
{
    alert->enterModalState (true, juce::ModalCallbackFunction::create ([action = std::move (action)] (int button) {
                                if (button == 1 && action)
                                    action();
                            }),
                            true);
    AlertPlacement::keepCentred (*alert);
}

/** The ordinary alert with an action: the framework's of two buttons would give Escape to the second. */
juce::AlertWindow* makeAlertWithAction (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text, juce::Component& centreOn, const AlertAction& action)
{
    auto* alert = new juce::AlertWindow (title, text, icon, &centreOn);
    alert->addButton (TRANS ("OK"), 0, juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::escapeKey));
    alert->addButton (action.name, 1, action.key);
    return alert;
}
} // namespace

bool fitsAnOrdinaryAlert (const juce::String& text)
{
    constexpr int maximumLines = 20;
    constexpr int maximumLineLength = 120;
    constexpr int frameworkLimit = 2048;

    if (text.length() > frameworkLimit)
        return false;

    const auto lines = juce::StringArray::fromLines (text);

    if (lines.size() > maximumLines)
        return false;

    return std::none_of (lines.begin(), lines.end(), [] (const juce::String& line) { return line.length() > maximumLineLength; });
}

void showAlertBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text, juce::Component& centreOn, std::optional<AlertAction> action)
{
    auto run = action.has_value() ? action->run : std::function<void()>();

    // The ordinary alert is the one the framework's message box builds, with its one OK button.
    if (! fitsAnOrdinaryAlert (text))
        showCentred (new LongTextAlert (title, text, icon, centreOn, action), std::move (run));
    else if (action.has_value())
        showCentred (makeAlertWithAction (icon, title, text, centreOn, *action), std::move (run));
    else
        showCentred (centreOn.getLookAndFeel().createAlertWindow (title, text, TRANS ("OK"), {}, {}, icon, 1, &centreOn), {});
}
