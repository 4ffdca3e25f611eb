#pragma once

#include "UpdateChecker.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The content of the About dialog: name, description, version and build stamp,
    credits, the maker's logo, and an update area that checks on demand through a
    launcher its creator hands in.
*/
class AboutDialogContent : public juce::Component
{
public:
    using ResultCallback = std::function<void (UpdateChecker::Result)>;
    using UpdateLauncher = std::function<void (ResultCallback)>;

    AboutDialogContent (const juce::String& versionText, UpdateLauncher launcher);
    ~AboutDialogContent() override;

    /** The update button's action before a newer version is known. */
    void startUpdateCheck();

    void paint (juce::Graphics&) override;
    void resized() override;

    /** The logo file shipped in the resources folder. */
    static juce::Image loadLogo();

    static constexpr int panelWidth = 480;
    static constexpr int panelHeight = 450;

    //==============================================================================
    // State, for tests

    const juce::String getStatusText() const { return statusLabel.getText(); }
    juce::TextButton& getUpdateButton() noexcept { return updateButton; }
    juce::TextButton& getChangelogButton() noexcept { return changelogButton; }
    juce::TextButton& getOkButton() noexcept { return okButton; }
    juce::Rectangle<int> getStatusBox() const noexcept { return statusBox; }

private:
    void showResult (const UpdateChecker::Result& result);

    juce::Image logo;
    juce::Label titleLabel;
    juce::Label descriptionLabel;
    juce::Label versionLabel;
    juce::Label buildLabel;
    juce::Label creditsLabel;
    juce::Label statusLabel;
    juce::TextButton updateButton;
    juce::TextButton changelogButton;
    juce::Rectangle<int> statusBox;
    bool updateAvailable = false;
    bool checkFailed = false;
    UpdateLauncher updateLauncher;
    std::shared_ptr<std::atomic<bool>> destroyed;
    juce::TextButton okButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutDialogContent)
};
