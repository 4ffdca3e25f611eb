#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "config/ConfigurationManager.h"
#include "midi/GenreManager.h"

#include <optional>

/** The main window's content and menu-bar model.

    This is the shell's stand-in until the main controller is built: it owns nothing
    yet, so every member the window reads is empty. The main controller fills the
    members and the hooks below; the window already calls them where it needs them.
*/
class MainComponent : public juce::Component, public juce::MenuBarModel
{
public:
    MainComponent();
    ~MainComponent() override;

    //==============================================================================
    // What the main window reads; each may be absent

    std::unique_ptr<ConfigurationManager> configManager;
    std::unique_ptr<GenreManager> genreManager;

    bool leftPanelVisible = true;
    bool rightPanelVisible = true;
    float leftPanelWidthRatio = 0.25f;
    float rightPanelWidthRatio = 0.25f;

    //==============================================================================
    // Hooks for the members whose classes arrive with the main controller

    virtual bool hasAudioOutputManager() const { return false; }
    virtual bool hasLeftPanel() const { return false; }
    virtual bool hasCenterPanel() const { return false; }
    virtual bool hasRightPanel() const { return false; }

    /** The right panel's MIDI stack drawer is expanded. */
    virtual bool isMidiStackExpanded() const { return false; }

    /** Reloads the right panel's zoom button image after a long inactive period. */
    virtual void reloadZoomButtonImage() {}

    /** The collections as their configuration value; none while there is no collection manager. */
    virtual std::optional<juce::var> saveCollectionsToConfiguration() const { return std::nullopt; }

    /** Stops playback when another application takes the focus; nothing without an output. */
    virtual void stopPlaybackForFocusLoss() {}

    //==============================================================================
    void paint (juce::Graphics&) override;

    juce::StringArray getMenuBarNames() override { return {}; }
    juce::PopupMenu getMenuForIndex (int, const juce::String&) override { return {}; }
    void menuItemSelected (int, int) override {}

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
