#pragma once

#include <juce_core/juce_core.h>

class ConfigurationManager;

/** What the menu bar (MainMenuModel) and the keyboard shortcuts (MainKeyShortcuts)
    need of the main window: one operation per command and the state queries the
    menus and keys test. MainComponent implements it; the tests use a recording fake.

    Every call arrives on the message thread. An operation whose part is missing (no
    panel, no engine, ...) does nothing: the callers have already decided that the key
    or item is consumed.
*/
class MainCommandTarget
{
public:
    virtual ~MainCommandTarget() = default;

    //==============================================================================
    // Services the small commands use directly

    /** The configuration store; null while there is none. */
    virtual ConfigurationManager* getConfigurationManager() = 0;

    /** Shows an in-window message (title, text) over the main window. */
    virtual void showMessage (const juce::String& title, const juce::String& message) = 0;

    //==============================================================================
    // Panels

    virtual bool isLeftPanelVisible() const = 0;
    virtual bool isRightPanelVisible() const = 0;

    /** Stores the flag, collapses or expands the panel (which stores its collapsed
        state) and lays the window out again. */
    virtual void setLeftPanelVisible (bool shouldBeVisible) = 0;
    virtual void setRightPanelVisible (bool shouldBeVisible) = 0;

    virtual bool hasLeftPanel() const = 0;
    virtual bool hasCenterPanel() const = 0;
    virtual bool hasRightPanel() const = 0;

    /** Repaints the folder tree after the subfolder-count setting changed; false when
        the left panel has no folder tree. */
    virtual bool repaintFolderTree() = 0;

    //==============================================================================
    // Menu commands that open dialogs or long work of their own

    virtual void showSmartCollectionEditor (const juce::String& collectionId) = 0;
    virtual void showGenreEditor (const juce::String& genreName) = 0;
    virtual void showAudioSettings() = 0;
    virtual void showAboutDialog() = 0;
    virtual void generateLibraryReport() = 0;
    virtual void clearRecentFiles() = 0;
    virtual void performQuickScan() = 0;
    virtual void clearAndRebuildThumbnailCache() = 0;
    virtual void shrinkDatabase() = 0;
    virtual void showRecalculateGalaxyDialog() = 0;
    virtual void createDiagnosticLog() = 0;

    /** The library file was deleted, replaced or emptied: what the window holds lives
        only in memory until a new file is made. */
    virtual bool isLibraryFileLost() const = 0;
    /** Makes a new library file from what the window holds; false (said in a message)
        when it could not. */
    virtual bool makeNewLibraryFile() = 0;

    /** Leaves the application the way the window's close button does, so the layout,
        collections and genres are stored before the quit. */
    virtual void quitApplication() = 0;

    /** The full scan needs the integrator, the configuration store and the database. */
    virtual bool canStartFullScan() const = 0;
    virtual bool isScanInProgress() const = 0;
    virtual void showFullSpeedScanDialog() = 0;

    /** False without a component integrator. */
    virtual bool hasComponentIntegrator() const = 0;
    virtual void setBackgroundFolderScanEnabled (bool enabled) = 0;

    //==============================================================================
    // Keyboard: focus and playback

    /** A modal component is active over the window. */
    virtual bool isModalActive() const = 0;

    /** Playing: an engine with a loaded sequence of at least one event, in the playing state. */
    virtual bool isPlaying() const = 0;
    virtual double getPlaybackLengthSeconds() const = 0;
    virtual double getPlaybackPositionSeconds() const = 0;

    /** Moves the engine to the position and tells the progress display the fraction (0..1). */
    virtual void seekPlayback (double positionSeconds, double fraction) = 0;

    /** All notes off on every output. */
    virtual void panic() = 0;

    virtual bool isGalaxyViewActive() const = 0;
    virtual void setGalaxyViewActive (bool shouldBeActive) = 0;

    /** Stops playback through the integrator's play button (no file). */
    virtual void stopPlaybackFromGalaxy() = 0;

    /** The file index of the table's first selected row; -1 with no table, no
        selection or a row that maps to no file. */
    virtual int getFirstSelectedFileIndex() const = 0;

    /** Reports a play-button click for the file index (starts it, or stops it when it plays). */
    virtual void reportPlayClick (int fileIndex) = 0;

    //==============================================================================
    // Keyboard: output, panels, search

    virtual bool hasAudioOutputManager() const = 0;
    virtual int getConnectedPluginCount() const = 0;

    /** Sets the output mode (0 Plugin, 1 Internal Synth, 2 Drumkit, 3 System Synth) and
        updates the right panel's selector when it exists. */
    virtual void setOutputMode (int mode) = 0;
    /** Says in the window why an output that is not offered cannot be chosen. */
    virtual void explainUnavailableOutput (int mode) = 0;

    virtual void focusSearchField() = 0;
    virtual void clearSearch() = 0;
    virtual void findNext() = 0;

    /** Switches the left panel to the folders tab (false) or the collections tab (true). */
    virtual void showLeftPanelTab (bool collections) = 0;
    virtual void focusLeftPanel() = 0;
    virtual void focusCenterPanel() = 0;

    virtual void startQuickRatingMode() = 0;
    virtual void startQuickTagMode() = 0;

    virtual bool hasThumbnailIntegrator() const = 0;
    virtual void clearAllThumbnails() = 0;

    //==============================================================================
    // Keyboard: controller learn mode

    /** The MIDI stack's controller input exists and is in learn mode. */
    virtual bool isControllerLearnModeOn() const = 0;
    virtual bool isControllerLearning() const = 0;

    /** Cancels the one target being learned; learn mode stays on. */
    virtual void cancelControllerLearn() = 0;
    virtual void leaveControllerLearnMode() = 0;
};
