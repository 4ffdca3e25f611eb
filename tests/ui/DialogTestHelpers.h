#pragma once

#include "TestHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** Finds the children the in-window dialogs add to their top-level component. */
namespace DialogTestHelpers
{
template <typename Type>
Type* findChild (juce::Component& parent)
{
    for (auto* child : parent.getChildren())
        if (auto* found = dynamic_cast<Type*> (child))
            return found;
    return nullptr;
}

template <typename Type>
int countChildren (juce::Component& parent)
{
    int count = 0;
    for (auto* child : parent.getChildren())
        if (dynamic_cast<Type*> (child) != nullptr)
            ++count;
    return count;
}

inline juce::TextButton* findButton (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == text)
            return button;
    return nullptr;
}

/** The alert window (a question in a window of its own) that is modal now, or null. */
inline juce::AlertWindow* modalAlert()
{
    auto* manager = juce::ModalComponentManager::getInstance();
    for (int i = 0; i < manager->getNumModalComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (manager->getModalComponent (i)))
            return alert;
    return nullptr;
}

/** Gives the component (or one inside it) the keyboard focus once its window can take
    it; false when it never could. */
inline bool takeFocus (juce::Component& component)
{
    return TestHelpers::pumpUntil ([&] {
        if (! component.hasKeyboardFocus (true))
            component.grabKeyboardFocus();
        return component.hasKeyboardFocus (true);
    });
}

/** Clicks a button the way a user's click ends: its handler runs synchronously. */
inline void click (juce::Button* button)
{
    if (button != nullptr && button->onClick)
        button->onClick();
}

inline const juce::KeyPress escape{juce::KeyPress::escapeKey};
/** Gives the component the keyboard focus, asking the server for its window's focus
    while another test's window holds the shared display's. False when that window
    kept it: the caller then cannot check focus and skips. */
inline bool takeKeyboardFocus (juce::Component& component, int timeoutMs = 5000)
{
    return TestHelpers::pumpUntil (
        [&] {
            if (auto* peer = component.getPeer(); peer != nullptr && ! peer->isFocused())
                peer->grabFocus();
            component.grabKeyboardFocus();
            return component.hasKeyboardFocus (false);
        },
        timeoutMs);
}
} // namespace DialogTestHelpers
