/*
 * Ties clean-up to a window's visibility and deletion events. The listeners are allocated with
 * new, hang on the window and delete themselves when it goes. The launcher attaches the deleting
 * listener before it shows the dialog, so the first hide is already caught.
 */
#include "ModelessDialogLauncher.h"

void DeleteWhenHidden::componentVisibilityChanged (juce::Component& component)
{
    if (component.isVisible())
        return;

    // This runs inside the window's own notification, so the delete waits for the message loop; if
    // the window is gone by then, the pointer is null and nothing happens.
    juce::Component::SafePointer<juce::Component> window (&component);

    // A hide that is undone before this runs still ends the window.
    juce::MessageManager::callAsync ([window] { delete window.getComponent(); });
}

void DeleteWhenHidden::componentBeingDeleted (juce::Component& component)
{
    component.removeComponentListener (this);
    delete this;
}

RepaintOwnerWhenHidden::RepaintOwnerWhenHidden (juce::Component& ownerToRepaint)
    : owner (&ownerToRepaint)
{
}

void RepaintOwnerWhenHidden::attach (juce::Component& window, juce::Component& owner)
{
    window.addComponentListener (new RepaintOwnerWhenHidden (owner));
}

void RepaintOwnerWhenHidden::componentVisibilityChanged (juce::Component& window)
{
    if (! window.isVisible())
        repaintBehind (window);
}

void RepaintOwnerWhenHidden::componentBeingDeleted (juce::Component& window)
{
    // A hidden window had its repaint at the hide, so only one deleted while visible needs it
    // here.
    if (window.isVisible())
        repaintBehind (window);
    window.removeComponentListener (this);
    delete this;
}

void RepaintOwnerWhenHidden::repaintBehind (const juce::Component& window)
{
    if (owner == nullptr)
        return;
    const auto covered = owner->getLocalArea (nullptr, window.getScreenBounds()).getIntersection (owner->getLocalBounds());
    if (! covered.isEmpty())
        owner->repaint (covered);
}

juce::DialogWindow* launchModelessDialog (juce::DialogWindow::LaunchOptions& options)
{
    auto* window = options.create();
    window->addComponentListener (new DeleteWhenHidden());
    window->setVisible (true);
    return window;
}
