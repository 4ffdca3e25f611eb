#pragma once

#include "library/maintenance/MaintenanceCommands.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** The progress panel of a maintenance command, in the style of the shell's message
    dialog: a title, the command's progress text, a bar and, when the command can be
    stopped, a "Cancel" button (also Escape). It is modal over the window while the
    command runs; when the command ends it closes and the result text is shown with
    TessaroMessageDialog.
*/
class MaintenanceProgressDialog : public juce::Component
{
public:
    /** Shows the panel over the parent's window and returns the handlers that drive it;
        pass them to the command. cancel is called on Cancel or Escape; then is called
        with the outcome after the panel closed (and before the result text shows). */
    static MaintenanceCommands::Handlers show (juce::Component* parent, const juce::String& title,
                                               const juce::String& initialText, std::function<void()> cancel,
                                               std::function<void (const MaintenanceCommands::Outcome&)> then = nullptr);

    MaintenanceProgressDialog (const juce::String& title, const juce::String& initialText, bool cancellable);
    ~MaintenanceProgressDialog() override;

    //==============================================================================
    void setText (const juce::String& text);
    void setProgress (double fraction);

    juce::String getText() const { return messageLabel.getText(); }
    double getProgress() const { return progress; }

    /** After Cancel the panel says so until the command ends. */
    std::function<void()> onCancel;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    static constexpr int width = 500;
    static constexpr int height = 210;

private:
    void cancelPressed();

    juce::Label titleLabel, messageLabel;
    double progress = 0.0; // the bar reads it on the message thread only
    juce::ProgressBar bar{progress};
    std::unique_ptr<juce::TextButton> cancelButton;
    bool cancelled = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MaintenanceProgressDialog)
};
