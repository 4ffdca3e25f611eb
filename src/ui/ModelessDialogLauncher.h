#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Deletes a dialog window shortly after it has been hidden; it deletes itself with
    the window.
*/
class DeleteWhenHidden : public juce::ComponentListener
{
public:
    ~DeleteWhenHidden() override = default;

    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;
};

/** Repaints the part of its owner that a dialog window covered, once the window is
    hidden or deleted: without a window manager nothing else tells the owner, and the
    closed window's picture stays there until something repaints it. It deletes itself
    with the window; the owner may go first.
*/
class RepaintOwnerWhenHidden : public juce::ComponentListener
{
public:
    explicit RepaintOwnerWhenHidden (juce::Component& owner);
    ~RepaintOwnerWhenHidden() override = default;

    /** Attaches a listener to the window for this owner. */
    static void attach (juce::Component& window, juce::Component& owner);

    void componentVisibilityChanged (juce::Component&) override;
    void componentBeingDeleted (juce::Component&) override;

private:
    void repaintBehind (const juce::Component& window);

    juce::Component::SafePointer<juce::Component> owner;
};

/** Opens a tool window without the modal state; the window deletes itself once
    hidden. The caller places the returned window.
*/
juce::DialogWindow* launchModelessDialog (juce::DialogWindow::LaunchOptions& options);
