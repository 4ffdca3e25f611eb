#include "ModelessDialogLauncher.h"

void DeleteWhenHidden::componentVisibilityChanged (juce::Component& component)
{
    if (component.isVisible())
        return;

    juce::Component::SafePointer<juce::Component> window (&component);

    // A hide that is undone before this runs still ends the window.
    juce::MessageManager::callAsync ([window] { delete window.getComponent(); });
}

void DeleteWhenHidden::componentBeingDeleted (juce::Component& component)
{
    component.removeComponentListener (this);
    delete this;
}

juce::DialogWindow* launchModelessDialog (juce::DialogWindow::LaunchOptions& options)
{
    auto* window = options.create();
    window->addComponentListener (new DeleteWhenHidden());
    window->setVisible (true);
    return window;
}
