#pragma once

#include "WindowBounds.h"

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <vector>

/** The configuration store: one Configuration record read from and written to
    "config.json" in the application data folder.

    Listeners are told synchronously after every save. A save asked for on another
    thread is carried out later on the message thread, so the record and the file are
    only ever written there while a message manager exists.
*/
class ConfigurationManager : public juce::ChangeBroadcaster
{
public:
    //==============================================================================
    // The record

    /** Every user setting. A plain value; the var fields share their objects when copied. */
    struct Configuration
    {
        int configVersion = 1;
        juce::String lastAppVersion;
        juce::String lastSelectedFolder;
        juce::String lastBrowsedFolderPath;

        // "layout"
        juce::StringArray columnOrder;
        juce::Array<int> columnWidths;
        int sortColumn = 4;
        bool sortAscending = true;
        bool leftPanelCollapsed = false;
        bool rightPanelCollapsed = false;
        float leftPanelWidthRatio = 0.25f;
        float rightPanelWidthRatio = 0.25f;
        juce::StringArray expandedFolderPaths;
        juce::StringArray recentSearchTerms;
        WindowBounds windowBounds{100, 100, 1200, 800};
        WindowBounds smartCollectionEditorWindowBounds{100, 100, 800, 600};
        juce::String lastSmartCollectionId;

        juce::var flexibleCollections;
        juce::var genres;

        juce::String logLevel{"DEBUG"};

        // "audio"
        juce::String deviceName;
        juce::String deviceType;
        double sampleRate = 44100.0;
        int bufferSize = 512;
        float synthMasterVolume = 0.5f;
        float drumKitMasterVolume = 0.5f;
        float systemSynthMasterVolume = 1.0f;
        juce::Array<int> systemSynthChannelInstruments; // GM program per channel, channel 1 first
        int systemSynthInstrumentSelection = 1;
        juce::var synthPresets;
        bool abletonLinkEnabled = false;
        bool abletonLinkStartStopSync = false;

        // "drumMapping"
        bool drumMappingEnabled = false;
        bool octaveEquivalence = true;
        juce::String activeDrumMappingFile;
        WindowBounds drumMappingWindowBounds{0, 0, 0, 0};
        bool sourceGMFilter = true;
        bool targetGMFilter = true;
        bool hideUnusedNotes = false;
        int drumMappingLeftPanelWidth = 280;

        // "multitrackSplitter"
        int splitterLeftPanelWidth = 480;
        int voiceCount = 2;
        juce::String voiceDirection{"BottomUp"};
        juce::String splitterDrumMapping;

        // "midiStack"
        juce::String lastSetPath;
        bool midiStackExpanded = false;

        int rightPanelPreviewChannel = 1;

        // "keyShift"
        bool keyShiftEnabled = false;
        int keyShiftRootNote = 0;
        juce::String keyShiftScaleType{"major"};
        juce::String keyShiftForeignNotesMode{"keep"};
        juce::String keyShiftAlgorithm{"quantize"};

        // "vivarOra"
        bool vivarOraEnabled = false;
        juce::String vivarOraMappingMode{"nearest"};
        bool loopProgression = true; // never stored
        juce::String vivarOraReferenceFile;
        juce::StringArray vivarOraRecentFiles;

        juce::String generationsFolder;
        bool showEmptyFolders = true;
        bool showSubfolderCounts = true;
        bool largeLibraryTipShown = false;

        // "speedControl"
        double speedMultiplier = 1.0;
        bool masterTempoEnabled = false;
        double masterTempoBPM = 120.0;

        // Playback switches
        bool autoPlayEnabled = false;
        juce::String playbackQuantization{"beat"};
        bool dawSyncEnabled = false;
        bool stopPlaybackOnDrag = true;
        bool autoFollowDAWTransport = false;
        bool loopPlaybackEnabled = true;
        bool stopPlaybackOnFocusLost = false;

        bool backgroundScanEnabled = true;
        int backgroundScanFolderIndex = 0;
        bool backgroundScanComplete = false;

        juce::var columnFilters;

        // Galaxy map
        int galaxyMigrationVersion = 0;
        bool galaxyViewActive = false;
        juce::String galaxyViewMode{"galaxy"};
        float galaxyZoomLevel = 1.0f;
        float galaxyPanX = 0.0f;
        float galaxyPanY = 0.0f;
        juce::var galaxyCategoryColors;
        juce::var galaxyDrumSubColors;

        juce::String dismissedUpdateVersion;

        // Kept whole across saves; empty means the built-in address.
        juce::String updateBaseUrl;

        // The longest an AI generation run may take before its helper is stopped.
        int aiTimeLimitSeconds = 600;

        // Where the library report loads its chart library from; empty means the copy
        // shipped in the resources.
        juce::String reportChartLibraryUrl;
    };

    //==============================================================================
    // Construction

    /** Loads "config.json" at once (creating it with the defaults when it is missing). */
    ConfigurationManager();
    ~ConfigurationManager() override;

    //==============================================================================
    // Files

    /** "config.json" in the application data folder. */
    static juce::File getConfigurationFile();

    /** "config_backup.json" beside it; named here, copied by the collection editor's callers. */
    static juce::File getBackupConfigurationFile();

    /** Far larger than any configuration this application writes; a larger file (or a
        link to an endless device) would take memory many times its size to read and parse. */
    static constexpr juce::int64 maxFileBytes = 16 * 1024 * 1024;

    /** Far deeper than any configuration this application writes. */
    static constexpr int maxNestingDepth = 100;

    /** Reads and parses a configuration file as the store does (other small JSON files of
        the user's pass their own size limit). Fails, saying why, when the file is no
        regular file of at most maxBytes, nests deeper than maxNestingDepth (which would
        exhaust the parser's stack) or holds no JSON object or array.
    */
    static juce::Result readDocument (const juce::File& file, juce::var& document, juce::int64 maxBytes = maxFileBytes);

    /** The highest "configVersion" this version reads; a higher one was written by a
        newer version, whose members this one keeps when it saves.
    */
    static constexpr int newestReadableFormat = 2;

    //==============================================================================
    // Loading and saving

    /** Replaces the whole record from the file, or by the defaults. False only when
        writing the defaults failed, or when an unusable file could not be kept aside
        (it is then left in place, not overwritten).
    */
    bool loadConfiguration();

    /** Makes the given record the current one and writes the whole file; then tells the
        listeners. True when the file was written.

        Off the message thread (while a message manager exists) the save is handed to the
        message thread and true only means that it was queued; a caller that needs the
        outcome uses saveConfigurationWithResult.
    */
    bool saveConfiguration (const Configuration& newConfiguration);

    /** The same save, from any thread, with its real outcome: whether the write that
        carried this record succeeded. On the message thread the future is ready at once;
        from another thread it is set when the message thread has run the save (or when
        the manager goes). Never wait for it on a thread the message thread waits for.
    */
    std::future<bool> saveConfigurationWithResult (const Configuration& newConfiguration);

    /** Called on the message thread, with the reason, after a save that could not write
        the file: the record in memory holds the change, the file does not. */
    std::function<void (const juce::String& reason)> onSaveFailed;

    /** Puts the default synthesizer presets into a record that has none, and saves. */
    void ensureSynthPresetsExist();

    Configuration& getConfiguration() noexcept { return configuration; }
    const Configuration& getConfiguration() const noexcept { return configuration; }

    //==============================================================================
    // Defaults and conversions

    Configuration createDefaultConfiguration() const;
    static juce::var createDefaultSynthPresets();

    juce::var configurationToVar (const Configuration& config) const;
    Configuration configurationFromVar (const juce::var& json) const;

    //==============================================================================
    // What the start-up needs from the first read of the file

    /** The members of "config.json" that the record does not carry but the library
        start-up still reads ("testing", "paths", "watchedFolders"), as an object holding
        those found by the loads of this process. Saves drop them from the file; this copy
        stays, so the start-up sees them whatever was saved before it.
    */
    static juce::var getLegacyValues();

    /** The copy of an unusable "config.json" that a load of this process kept aside before
        writing the defaults; a non-existent File when there was none. The start-up's
        version rule must not take such defaults for an old installation.
    */
    static juce::File getCorruptFileKeptAside();

    /** The status-bar text that names that copy and says what became of the settings it
        held; empty when no copy was kept.
    */
    static juce::String getKeptAsideNotice();

    /** Forgets what the loads of this process found (the legacy values and the copy kept
        aside), as a new process starts: one test process runs many start-ups. */
    static void forgetProcessStateForTesting();

private:
    bool isOffMessageThread() const;
    bool saveOnThisThread (const Configuration& newConfiguration);
    bool writeConfigurationFile();
    bool loadDefaultsAndSave();
    bool keepUnusableFileAside (const juce::File& file, const juce::String& reason);
    std::future<bool> queueSaveForMessageThread (const Configuration& newConfiguration);
    void runPendingSave();

    Configuration configuration;

    // Why the file on disk is kept aside before the first save replaces it, or empty:
    // one that parsed but is no object is left alone by the load, and one with a value
    // this version could not take must not lose it to the save.
    juce::String reasonToKeepFileAside;

    // Why the last write of the file failed, for onSaveFailed.
    juce::String lastSaveProblem;

    // The whole document when it was written by a newer format, so a save keeps the
    // members this version does not know.
    juce::var newerFormatDocument;

    // A save asked for off the message thread waits here until the message thread runs it.
    juce::CriticalSection pendingLock;
    std::unique_ptr<Configuration> pendingConfiguration;
    bool pendingSaveOfOwnRecord = false;
    std::vector<std::promise<bool>> pendingWaiters;
    std::shared_ptr<std::atomic<bool>> alive{std::make_shared<std::atomic<bool>> (true)};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfigurationManager)
};
