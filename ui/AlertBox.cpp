#include "AlertBox.h"

namespace
{
/** An alert whose text is a read-only editor of its own, so that every line can be read. */
class LongTextAlert final : public juce::AlertWindow
{
public:
    LongTextAlert (const juce::String& title, const juce::String& report, juce::MessageBoxIconType icon, juce::Component& centreOn)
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
    }

    ~LongTextAlert() override { removeCustomComponent (0); }

private:
    juce::TextEditor textView;
};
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

void showAlertBox (juce::MessageBoxIconType icon, const juce::String& title, const juce::String& text, juce::Component& centreOn)
{
    if (fitsAnOrdinaryAlert (text))
    {
        // With modal loops compiled in, the framework runs a box without a callback as a nested
        // modal loop; a callback that does nothing keeps it asynchronous.
        juce::AlertWindow::showMessageBoxAsync (icon, title, text, {}, &centreOn, juce::ModalCallbackFunction::create ([] (int) {}));
        return;
    }

    auto* alert = new LongTextAlert (title, text, icon, centreOn);
    alert->enterModalState (true, nullptr, true);
    // Placed again once on screen: a window manager may have placed it by its first size.
    alert->centreAroundComponent (&centreOn, alert->getWidth(), alert->getHeight());
}
