#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

/** The in-window panel that offers a newer version: "Changelog" opens the changelog
    and stays, "Not Now" and Escape close it, "Download" opens the installer's address
    and closes it. Closing reports the offered version as dismissed.
*/
class UpdateNotificationDialog : public juce::Component
{
public:
    UpdateNotificationDialog (const juce::String& newVersion, const juce::String& currentVersion);
    ~UpdateNotificationDialog() override;

    /** Shows a new dialog over the top-level component of the parent; with no parent
        nothing is shown. Either callback may be empty.
    */
    static void show (juce::Component* parent, const juce::String& newVersion, const juce::String& currentVersion,
                      std::function<void (const juce::String&)> onVersionDismissed, std::function<void()> onDownload);

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;

    static constexpr int dialogWidth = 440;
    static constexpr int dialogHeight = 180;

private:
    juce::Label titleLabel;
    juce::Label versionLabel;
    juce::Label messageLabel;
    juce::TextButton changelogButton;
    juce::TextButton notNowButton;
    juce::TextButton downloadButton;
    std::function<void()> onClose;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdateNotificationDialog)
};
