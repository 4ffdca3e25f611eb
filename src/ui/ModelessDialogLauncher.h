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

/** Opens a tool window without the modal state; the window deletes itself once
    hidden. The caller places the returned window.
*/
juce::DialogWindow* launchModelessDialog (juce::DialogWindow::LaunchOptions& options);
