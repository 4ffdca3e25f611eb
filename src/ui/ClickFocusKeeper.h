#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    Gives the keyboard focus to the component a click landed on when the click came
    while its window was not the focused one (just after a pop-up menu or another
    window). The framework then refuses the click's focus and, once the window's focus
    arrives, hands it back to the component that held it before, so typing meant for
    a text box would reach the window's shortcuts instead.

    Usage: one per application, owned by the main window; it listens to every window.
    Message thread only.
*/
class ClickFocusKeeper : private juce::MouseListener, private juce::FocusChangeListener
{
public:
    ClickFocusKeeper();
    ~ClickFocusKeeper() override;

    /** How long after the click the window's focus may arrive and still go to it. */
    static constexpr juce::uint32 maxWaitMs = 2000;

private:
    void mouseDown (const juce::MouseEvent&) override;
    void globalFocusChanged (juce::Component* focusedComponent) override;

    juce::Component::SafePointer<juce::Component> clicked;
    juce::uint32 clickTime = 0;

    JUCE_DECLARE_NON_COPYABLE (ClickFocusKeeper)
};
