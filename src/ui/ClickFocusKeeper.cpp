/*
 * Remembers a click whose target could take the focus but whose window had none yet, then corrects
 * the next focus change if it goes elsewhere in that window. The mouse listener arms this and the
 * focus listener uses it up, so each click leads to at most one correction.
 */
#include "ClickFocusKeeper.h"

ClickFocusKeeper::ClickFocusKeeper()
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.addGlobalMouseListener (this);
    desktop.addFocusChangeListener (this);
}

ClickFocusKeeper::~ClickFocusKeeper()
{
    auto& desktop = juce::Desktop::getInstance();
    desktop.removeFocusChangeListener (this);
    desktop.removeGlobalMouseListener (this);
}

void ClickFocusKeeper::mouseDown (const juce::MouseEvent& e)
{
    clicked = nullptr;

    auto* target = e.eventComponent;
    if (target == nullptr || target->hasKeyboardFocus (true) || ! target->getWantsKeyboardFocus() || ! target->getMouseClickGrabsKeyboardFocus() || ! target->isEnabled() || target->isCurrentlyBlockedByAnotherModalComponent())
        return;

    // In a focused window the click took the focus, or the component passed it on
    // on purpose; only a window still waiting for its focus lost it.
    auto* peer = target->getPeer();
    if (peer == nullptr || peer->isFocused())
        return;

    clicked = target;
    clickTime = juce::Time::getMillisecondCounter();
}

void ClickFocusKeeper::globalFocusChanged (juce::Component* focusedComponent)
{
    auto* target = clicked.getComponent();
    // Losing focus to nothing keeps the click pending until a component receives it.
    if (target == nullptr || focusedComponent == nullptr)
        return;

    if (focusedComponent == target || target->isParentOf (focusedComponent))
    {
        clicked = nullptr;
        return;
    }

    const bool sameWindow = focusedComponent->getTopLevelComponent() == target->getTopLevelComponent();
    // Unsigned subtraction stays right when the millisecond counter wraps round.
    const bool recent = juce::Time::getMillisecondCounter() - clickTime <= maxWaitMs;
    // Cleared before the grab, so the focus change it causes finds no pending click.
    clicked = nullptr;

    if (sameWindow && recent && target->isShowing())
        target->grabKeyboardFocus();
}
