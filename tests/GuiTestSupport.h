#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** Runs the message loop until condition holds or the timeout passes; gives the condition. */
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return true;
}

/** What is on the desktop, for a failure message: each top-level component's kind, name or
    title, whether it shows, whether it is modal, and its bounds.
*/
inline juce::String describeDesktop()
{
    auto& desktop = juce::Desktop::getInstance();
    juce::String text = "on the desktop:";

    for (int i = 0; i < desktop.getNumComponents(); ++i)
    {
        auto* c = desktop.getComponent (i);
        const auto* window = dynamic_cast<juce::TopLevelWindow*> (c);
        const auto kind = dynamic_cast<juce::AlertWindow*> (c) != nullptr ? "alert" : window != nullptr ? "window"
                                                                                                        : "component";
        text << "\n  " << kind << " \"" << c->getName() << "\" " << (c->isShowing() ? "showing" : "hidden") << (c->isCurrentlyModal (false) ? ", modal" : "")
             << " at " << c->getScreenBounds().toString();
    }

    return desktop.getNumComponents() == 0 ? text + " nothing" : text;
}

/** Runs the message loop for the given time. */
inline void pumpFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** A short description of a child control: its kind and its text. */
inline juce::String describe (juce::Component& c)
{
    if (auto* g = dynamic_cast<juce::GroupComponent*> (&c))
        return "group:" + g->getText();
    if (dynamic_cast<juce::ListBox*> (&c) != nullptr)
        return "list";
    if (auto* t = dynamic_cast<juce::ToggleButton*> (&c))
        return "toggle:" + t->getButtonText();
    if (auto* b = dynamic_cast<juce::TextButton*> (&c))
        return "button:" + b->getButtonText();
    if (auto* l = dynamic_cast<juce::Label*> (&c))
        return "label:" + l->getText();
    if (auto* e = dynamic_cast<juce::TextEditor*> (&c))
        return "editor:" + e->getText();
    if (auto* s = dynamic_cast<juce::Slider*> (&c))
        return "slider:" + s->getName();
    return "other";
}

/** The first child whose description is text. */
template <typename ComponentType = juce::Component>
ComponentType* findChild (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (describe (*child) == text)
            return dynamic_cast<ComponentType*> (child);
    return nullptr;
}
