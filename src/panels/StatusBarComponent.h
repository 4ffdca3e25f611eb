#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <vector>

/** The one-line bar along the bottom of the main window.

    The main controller writes the public fields and then calls updateLabels and
    updateLayout; the Link and drum-mapping states arrive through their setters.
    While a scan runs, the left part gives way to one progress text.
*/
class StatusBarComponent : public juce::Component, public juce::Button::Listener, public juce::Timer
{
public:
    struct PluginConnection
    {
        juce::String pluginId;
        juce::String dawName; // empty when the plug-in did not report its host
    };

    StatusBarComponent();
    ~StatusBarComponent() override;

    //==============================================================================
    // Fields written by the main controller

    int libraryFileCount = -1; // not counted yet: no count shown
    int selectedCount = 0;
    bool scanning = false;
    int scanCurrent = 0;
    int scanTotal = 0;
    int missingFiles = 0;
    std::vector<PluginConnection> pluginConnections;
    juce::String pluginLinkProblem;     // why the plug-in link is not listening; empty while it is
    juce::String pluginHandOverProblem; // why files cannot reach the connected plug-ins; empty while they can
    juce::int64 lastScanTime = 0;       // ms since 1970; 0 = no completed scan
    juce::String currentScanFolder;
    juce::String activityText; // a short note on work under way, shown while no scan runs
    std::function<void()> onMissingFilesClicked;
    bool offerNewLibraryFile = false; // the library file is lost: the bar offers a new one
    std::function<void()> onMakeNewLibraryFileClicked;

    /** The wall clock in ms since 1970; replaceable so tests can fix the present. */
    std::function<juce::int64()> clock = [] { return juce::Time::currentTimeMillis(); };

    //==============================================================================
    void updateLabels();
    void updateLayout();
    void updateVisibility();

    void setAbletonLinkStatus (bool enabled, int connectedPeers);
    /** Link stays off: the bar says why until the next status. */
    void setAbletonLinkRefused (const juce::String& reason);
    void setDrumMappingStatus (bool active, const juce::String& fileName);

    /** Keeps the first two and the last two parts of a long path. */
    juce::String truncatePath (const juce::String& path, int maxLength) const;

    /** "just now", "5 min ago", "3h ago", "yesterday", "4 days ago". */
    static juce::String describeScanAge (double seconds);

    /** A name reported by a plug-in peer, made fit for one line of the bar. */
    static juce::String displayablePeerName (const juce::String& name);
    static constexpr int maxPeerNameLength = 40;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;
    void timerCallback() override;

    //==============================================================================
    // The children, for the tests and the layout checks

    juce::Label fileCountLabel, selectionLabel, lastScanLabel, progressLabel, pluginStatusLabel, linkStatusLabel,
        drumMappingLabel;
    juce::TextButton missingFilesButton, makeNewLibraryFileButton;

    enum SeparatorSlot
    {
        selectionSeparator,
        missingSeparator,
        newLibrarySeparator,
        linkSeparator,
        pluginSeparator,
        drumSeparator,
        lastScanSeparator,
        numSeparators
    };
    juce::Label& getSeparator (SeparatorSlot slot) { return *separators[(size_t) slot]; }

private:
    static int wantedWidth (const juce::String& text);

    bool linkEnabled = false;
    int linkPeers = 0;
    juce::String linkRefusal;

    std::vector<std::unique_ptr<juce::Label>> separators;
    bool linkPlaced = false, pluginPlaced = false, drumPlaced = false, lastScanPlaced = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusBarComponent)
};
