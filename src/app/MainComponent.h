#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "MainCommandTarget.h"
#include "MainKeyShortcuts.h"
#include "MainMenuModel.h"
#include "config/ConfigurationManager.h"
#include "library/libraryfile/LibraryFileKeeper.h"
#include "library/maintenance/MaintenanceCommands.h"
#include "library/libraryfile/NewLibraryFile.h"
#include "library/libraryfile/UnsavedEdits.h"
#include "library/journal/UserFieldJournal.h"
#include "midi/GenreManager.h"
#include "playback/ControllerBrowser.h"
#include "panels/DraggableSeparator.h"
#include "stack/MidiStackPlacement.h"
#include "stack/MidiStackRandomSet.h"
#include "table/SearchResultsTable.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

class ActiveDrumMapping;
class AppIPCServer;
class AppIPCServerCommands;
class AudioOutputManager;
class CenterPanel;
class ComponentIntegrator;
class EnginePlaybackHost;
class EngineStopWatcher;
class FlexibleCollectionManager;
class FolderRemovalWorker;
class IntegratorHeldRows;
class GalaxyRenderer;
class GenreEditorModal;
class LargeLibraryTipDialog;
class LearnPillsOverlay;
class LeftPanel;
class LinkSessionHandlers;
class LoopRestartRelay;
class MaintenanceCommands;
class MidiFileStore;
class MidiInputAdapter;
class MidiStackCoordinator;
class MidiStackComponent;
class MidiStackDrawerHost;
class OnDemandThumbnailManager;
class PlaybackEngine;
class PluginConnectionStatus;
class PluginOutputRouter;
class ProgressCoordinator;
class RightPanel;
class RightPanelScroller;
class SafeLinkManager;
class SearchResultsTableView;
class SimilarFilesSearch;
class SqliteDatabase;
class StatusBarComponent;
class ThumbnailIntegrator;
class ThumbnailServiceRebuildTarget;
class TessaroMessageDialog;
class ToolOpeners;
class VivarOraModal;
struct KeyShiftSettings;
class ToolWindows;
class UpdateChecker;

/** The main window's content and the controller that owns every service and panel of
    the window: it builds them in a fixed order, wires them together, lays them out and
    takes them down again in an order in which nothing outlives what it points at.
*/
class MainComponent : public juce::Component,
                      public juce::MenuBarModel,
                      public juce::Timer,
                      public juce::DragAndDropContainer,
                      public juce::KeyListener,
                      public SearchResultsTable::Listener,
                      public DraggableSeparator::Listener,
                      public juce::ChangeListener,
                      public MainCommandTarget,
                      public LibraryFileKeeper::Window
{
public:
    MainComponent();
    ~MainComponent() override;

    //==============================================================================
    // What the main window reads

    bool hasAudioOutputManager() const override { return audioOutputManager != nullptr; }
    bool hasLeftPanel() const override { return leftPanel != nullptr; }
    bool hasCenterPanel() const override { return centerPanel != nullptr; }
    bool hasRightPanel() const override { return rightPanel != nullptr; }

    /** The right panel's MIDI stack drawer is expanded. */
    virtual bool isMidiStackExpanded() const;

    /** Before the window shows: the chosen folder's rows, if already read, go in now. */
    void showFolderRowsIfRead();

    /** Reloads the right panel's zoom button image after a long inactive period. */
    virtual void reloadZoomButtonImage();

    /** The collections as their configuration value; none while there is no collection manager. */
    virtual std::optional<juce::var> saveCollectionsToConfiguration() const;

    /** Stops playback when another application takes the focus; nothing without an output. */
    virtual void stopPlaybackForFocusLoss();

    //==============================================================================
    // Library

    /** The status bar's library count: files of the enabled watched folders. */
    void refreshLibraryFileCount() override;

    /** Asks before removing the library rows of files that are gone from the disk. */
    void showMissingFiles();

    bool isLibraryFileLost() const override;
    /** Every text being typed into a field the library keeps (the right panel's notes, a
        notes cell of the table) is stored as losing the focus stores it. Each way out
        calls it first: the field keeps its caret, so nothing else would store it. */
    void commitTypedFields();
    /** At an end on a signal, nobody answers a question: the work the windows hold
        unsaved (the stack's set, the genre, collection and drum mapping editors' changes)
        is kept among the settings for the next start. */
    void keepSessionDrafts();
    /** A start that finds work kept so offers it back: open or discard. */
    void offerSessionDrafts();
    void openSessionDrafts();
    /** Puts files sent to the stack while the drafts were offered into the set opened
        from them; the names of those no cell was free for. */
    juce::StringArray putBackIntoStack (const std::vector<MidiStackPlacement::PlacedFile>& files);
    juce::Component::SafePointer<TessaroMessageDialog> sessionDraftsQuestion;
    /** The stack's files when the drafts were offered: the window goes on taking files
        while the question waits, and opening the kept set must not drop them. */
    MidiStackPlacement::Files stackFilesWhenDraftsOffered;
    /** A signal asks the process to end: the window takes no more edits and says it is
        closing, a library that lives only in the window is written beside its file (waited
        for without blocking the window, at most LibraryFileKeeper::heldCopyWaitMs), then
        quit runs. */
    void closeForSignal (const juce::String& signalName, std::function<void()> quit);
    std::unique_ptr<juce::Label> closingNotice; // over the window once it is closing
    /** With the user's consent: a new library file, the kept edits in it (see
        LibraryFileKeeper::startNewLibraryFile). */
    bool makeNewLibraryFile() override;
    /** With the user's consent: the file put at the library's path is opened as it is. */
    bool useLibraryFileAtPath();
    /** The one notice of a start (see LibraryFileKeeper::open), shown once the window is
        up; a last run's loss it tells is cleared from its record, so the next start is quiet. */
    void showStartNotice (const juce::String& title, const juce::String& message) override;

    //==============================================================================
    // What the library file's keeper shows and asks

    /** A message in the status bar: a passing one (something that failed) until another
        replaces it or it has been in view for statusNoticeMs, a lasting one (a library that
        cannot be written) until the window closes. */
    void showStatusNotice (const juce::String& text, bool lasting = false) override;
    juce::String lastingStatusNoticeShown() const override { return lastingStatusNotice; }
    void askAboutLostLibrary (const juce::String& title, const juce::String& text, LibraryFileKeeper::LossChoices choices) override;
    void dismissLostLibraryQuestion() override;
    bool isLostLibraryQuestionOpen() const override;
    void tellOfHeldCopyFailure (const juce::String& title, const juce::String& text) override;
    void dismissHeldCopyFailure() override;
    /** The status bar offers a new library file while the file is lost. */
    void offerNewLibraryFile (bool offer) override;
    void showDialog (const juce::String& title, const juce::String& text) override;
    /** Shown once the window is up, after the start's notice; "Later" asks again at the next start. */
    void askAboutLibraryBehindJournal (const juce::String& title, const juce::String& text) override;
    /** The loop regions the journal kept come back once it gave the library its fields. */
    void journalGivenBack() override;

    /** Before quitting while the library lives only in memory (its file was lost) or
        with edits kept there: asks whether to make a new library file from it, quit
        without it, or stay. True when it asked; quit runs when the user chose to quit
        (once per run). */
    bool askAboutUnsavedEdits (std::function<void()> quit);
    bool unsavedEditsQuestionAnswered = false;

    /** A passing notice of what one file cannot be (shown or played): it goes as soon as
        a file plays, not left to stand beside the next file. */
    void showFileNotice (const juce::String& text);
    void endFileNotice();

    /** True, with the notice playback gives, when the row's file at the path may not be
        read (another drive at its place, or gone): no window opens it. */
    bool refusesToOpen (const juce::String& path);
    static constexpr int statusNoticeMs = 15000;
    int statusNoticeDurationMs = statusNoticeMs; // tests shorten it

    //==============================================================================
    // Component, menus, timer, listeners

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override {}
    void resized() override;
    void timerCallback() override;
    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;
    bool keyPressed (const juce::KeyPress& key) override;

    juce::StringArray getMenuBarNames() override;
    juce::PopupMenu getMenuForIndex (int menuIndex, const juce::String& menuName) override;
    void menuItemSelected (int itemId, int menuIndex) override;

    void selectionChanged (const juce::Array<int>& fileIndices) override;
    void startDragOperation (const juce::StringArray& filePaths) override;
    void startDragOperation (const juce::StringArray& filePaths, const juce::Array<int>& databaseIds) override;
    bool shouldDropFilesWhenDraggedExternally (const juce::DragAndDropTarget::SourceDetails& details,
                                               juce::StringArray& files, bool& canMoveFiles) override;
    void separatorDragged (DraggableSeparator* separator, int delta) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    //==============================================================================
    // Members, in the order of their creation (destroyed in reverse)

    std::atomic<bool> alive{true};
    std::atomic<bool> linkPlayStateBusy{false};
    bool skipLearnConflictPrompt = false;
    std::shared_ptr<std::atomic<bool>> genreRedetectRunning;
    std::shared_ptr<std::atomic<bool>> genreRedetectPending;
    std::shared_ptr<std::atomic<int>> genreRedetectGeneration;

    std::unique_ptr<DraggableSeparator> leftSeparator, rightSeparator;
    float leftPanelWidthRatio = 0.25f;
    float rightPanelWidthRatio = 0.25f;

    // The centre panel drives the table it is given but does not own it.
    std::unique_ptr<SearchResultsTable> resultsTable;
    std::unique_ptr<SearchResultsTableView> resultsTableView;
    std::unique_ptr<GalaxyRenderer> galaxyRenderer;

    std::unique_ptr<LeftPanel> leftPanel;
    std::unique_ptr<CenterPanel> centerPanel;
    std::unique_ptr<RightPanel> rightPanel;
    std::unique_ptr<RightPanelScroller> rightPanelScroller;
    std::unique_ptr<ComponentIntegrator> componentIntegrator;
    std::unique_ptr<IntegratorHeldRows> keeperRows; // the keeper's view of the integrator's rows

    std::unique_ptr<PlaybackEngine> playbackEngine;
    std::unique_ptr<AudioOutputManager> audioOutputManager;
    std::shared_ptr<SafeLinkManager> linkManager;
    std::unique_ptr<EnginePlaybackHost> playbackHost;

    bool leftPanelVisible = true;
    bool rightPanelVisible = true;
    /** The content width below which the window may not shrink (the open drawer's), 0 for none. */
    int windowMinimumWidth = 0;
    int pluginConnectionCount = 0;

    std::unique_ptr<AppIPCServer> ipcServer;
    std::unique_ptr<AppIPCServerCommands> pluginCommands;

    juce::MidiFile previewMidiFile;
    juce::String previewMidiFilePath;
    // Shown in the status bar whenever no passing notice or activity covers it.
    juce::String lastingStatusNotice;
    // The passing notice while its time runs; the serial tells a newer one from an older.
    juce::String passingStatusNotice;
    bool passingNoticeIsAboutAFile = false;
    int statusNoticeSerial = 0;
    // The paths of the latest drag out of the library views; the next drag replaces them.
    juce::StringArray draggedFilePaths;

    // Before the library, which every edit reaches after it: it outlives them all.
    std::unique_ptr<UserFieldJournal> userFieldJournal;
    bool journalIsHeld = false;     // this start's library had taken every edit of the journal
    bool journalGivingBack = false; // it had not: the journal gives them back once the window shows
    std::unique_ptr<SqliteDatabase> database;
    // After the database, which it watches: it goes first.
    std::unique_ptr<LibraryFileKeeper> libraryKeeper;
    // The question asked of the loss last told; it goes when the file changes again.
    juce::Component::SafePointer<TessaroMessageDialog> libraryLossQuestion;
    juce::Component::SafePointer<TessaroMessageDialog> heldCopyFailureNotice; // "Library Not Kept", while open
    std::unique_ptr<juce::FileChooser> heldCopyChooser;
    // After the database: its removal threads are joined before the database goes.
    std::unique_ptr<FolderRemovalWorker> folderRemovalWorker;

    std::unique_ptr<ConfigurationManager> configurationManager;
    std::unique_ptr<FlexibleCollectionManager> flexibleCollectionManager;
    std::unique_ptr<GenreManager> genreManager;
    std::unique_ptr<StatusBarComponent> statusBar;
    std::unique_ptr<MidiStackCoordinator> midiStackCoordinator;
    // After the coordinator: the drawer goes first.
    std::unique_ptr<MidiStackDrawerHost> midiStackDrawer;
    std::unique_ptr<juce::FileChooser> midiStackExportChooser;
    std::unique_ptr<ProgressCoordinator> progressCoordinator;
    std::unique_ptr<ThumbnailIntegrator> thumbnailIntegrator;
    std::unique_ptr<MidiFileStore> midiFileStore;
    std::unique_ptr<OnDemandThumbnailManager> onDemandThumbnails;
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    std::unique_ptr<LargeLibraryTipDialog> largeLibraryTipDialog;
    std::unique_ptr<UpdateChecker> updateChecker;

    // Last, so they go first: they point at services declared above.
    std::unique_ptr<ActiveDrumMapping> activeDrumMapping;
    std::unique_ptr<PluginOutputRouter> pluginOutputRouter;
    std::unique_ptr<ThumbnailServiceRebuildTarget> thumbnailRebuildTarget;
    std::unique_ptr<MaintenanceCommands> maintenance;
    // Made at the first Find Similar; its worker uses the database.
    std::unique_ptr<SimilarFilesSearch> similarSearch;
    std::unique_ptr<ToolWindows> toolWindows;
    std::unique_ptr<LoopRestartRelay> loopRestartRelay;
    std::unique_ptr<EngineStopWatcher> engineStopWatcher;
    std::unique_ptr<LinkSessionHandlers> linkSessionHandlers;
    // The controller input's views; released before the stack that owns the adapter.
    std::unique_ptr<LearnPillsOverlay> learnPillsOverlay;
    ControllerBrowser controllerBrowser;
    bool midiControlsOpen = false;
    juce::Component::SafePointer<juce::CallOutBox> midiControlsCallout;

    juce::String autoFollowArmedPath;
    bool autoFollowNoFileLogged = false;
    bool fingerprintReminderShown = false;
    bool firstFrameDrawn = false;

    //==============================================================================
    // Menu and keyboard commands (MainComponentCommands.cpp)

    ConfigurationManager* getConfigurationManager() override;
    void showMessage (const juce::String& title, const juce::String& message) override;
    bool isLeftPanelVisible() const override { return leftPanelVisible; }
    bool isRightPanelVisible() const override { return rightPanelVisible; }
    void setLeftPanelVisible (bool shouldBeVisible) override;
    void setRightPanelVisible (bool shouldBeVisible) override;
    bool repaintFolderTree() override;
    void showSmartCollectionEditor (const juce::String& collectionId) override;
    /** Recounts and rebuilds the collections list and re-applies the chosen collection. */
    void refreshAfterCollectionsEdited();
    void showGenreEditor (const juce::String& genreName) override;
    void showAudioSettings() override;
    void showAboutDialog() override;
    void quitApplication() override;
    void generateLibraryReport() override;
    void clearRecentFiles() override;
    void performQuickScan() override;
    void clearAndRebuildThumbnailCache() override;
    void shrinkDatabase() override;
    void showRecalculateGalaxyDialog() override;
    void createDiagnosticLog() override;
    bool canStartFullScan() const override;
    bool isScanInProgress() const override;
    void showFullSpeedScanDialog() override;
    bool hasComponentIntegrator() const override { return componentIntegrator != nullptr; }
    void setBackgroundFolderScanEnabled (bool enabled) override;
    bool isModalActive() const override;
    bool isPlaying() const override;
    double getPlaybackLengthSeconds() const override;
    double getPlaybackPositionSeconds() const override;
    void seekPlayback (double positionSeconds, double fraction) override;
    void panic() override;
    bool isGalaxyViewActive() const override;
    void setGalaxyViewActive (bool shouldBeActive) override;
    void stopPlaybackFromGalaxy() override;
    int getFirstSelectedFileIndex() const override;
    void reportPlayClick (int fileIndex) override;
    int getConnectedPluginCount() const override;
    void setOutputMode (int mode) override;
    void explainUnavailableOutput (int mode) override;
    void focusSearchField() override;
    void clearSearch() override;
    void findNext() override;
    void showLeftPanelTab (bool collections) override;
    void focusLeftPanel() override;
    void focusCenterPanel() override;
    void startQuickRatingMode() override;
    void startQuickTagMode() override;
    bool hasThumbnailIntegrator() const override;
    void clearAllThumbnails() override;
    bool isControllerLearnModeOn() const override;
    bool isControllerLearning() const override;
    void cancelControllerLearn() override;
    void leaveControllerLearnMode() override;

    //==============================================================================
    // MIDI controller input (MainComponentController.cpp)

    MidiInputAdapter* getMidiInputAdapter() const;
    void createMidiControllerInput();
    void installControllerBrowser();
    void confirmLearnConflictAsync (MidiControllerInput::MappingKey key, MidiControllerInput::Mapping target,
                                    MidiControllerInput::MappingKey existingKey, MidiControllerInput::Mapping existingTarget,
                                    std::function<void (bool)> reply);
    bool isMidiControlsOpen() const;
    void toggleMidiControls();
    void placeLearnPills();
    void releaseMidiControllerInput();
    /** Lets the window shrink no narrower than the content needs; the window grows when
        it already is. */
    void applyWindowMinimumWidth (int contentWidth);

    //==============================================================================
    // Genre editor and multitrack splitter (MainComponentGenreEditor.cpp, MainComponentSplitter.cpp)

    /** Re-detects the library's genres after the editor saved, then refreshes the open editor. */
    void runGenreRedetect();
    /** The right panel's "Split MIDI": a splitter window on the file. */
    void openMultitrackSplitter (const juce::String& path);
    juce::Component::SafePointer<GenreEditorModal> genreEditor;

    //==============================================================================
    // MIDI stack (MainComponentStack.cpp)

    /** Puts the file into the cell, asking first when the cell holds a file. Returns before
        the user answers. Nothing without a stack or outside the 4 x 4 grid. */
    void pushFileIntoMidiStack (const juce::String& path, int row, int column);

    /** Which cells are taken (suggestions too); all false without a stack. */
    MidiStackPlacement::Occupancy snapshotMidiStackOccupancy() const;

    /** The results table's "Send to MidiStack": the first free cell, or a message when all
        16 are taken. */
    void sendFileToFirstFreeStackCell (const juce::String& path);

    /** The results table's "Send Random Set to MidiStack": fills the stack at once when no
        cell holds a file, else asks whether to overwrite all cells or fill the empty ones. */
    void handleRandomSetToStackRequest();

    //==============================================================================
    // Variations window (MainComponentVariations.cpp)

    /** Opens "Generate MIDI Variations" for the file, modeless; the right panel's button
        and the stack drawer call it. */
    void openVariationsModalForFile (const juce::String& path);

    /** Fills the cells the mode names with a random set. */
    void fillMidiStackWithRandomSet (MidiStackRandomSet::Mode mode);

    /** Asks whether a loaded cell may be replaced and hands the answer on (true: replace).
        Unset, an asynchronous alert window asks; tests put their own answer here. */
    std::function<void (const juce::String& title, const juce::String& message, std::function<void (bool)> answer)>
        askToReplaceCell;

    //==============================================================================
    // Handlers the tool modals share (MainComponentStack.cpp)

    /** A modal changed the stored loop region of a file. */
    void handleModalLoopRegionChanged (const juce::String& path);

    /** A modal changed the output mode itself: the right panel's selector follows. */
    void refreshOutputAfterModalChange();

    /** In plug-in output mode, sends the file's stored loop region to the plug-ins (an
        empty path: the right panel's selected file). */
    virtual void syncSelectedLoopRegionToPluginState (const juce::String& path);

    /** The results table selects its first file by itself only for the plug-in output
        with auto-follow of the DAW transport on. */
    void updateAutoSelectFirstFile();

    /** Confirmed full scan: the folders, the progress panel and the scan. */
    void performScanAndWait();

    MainMenuModel menuModel{*this};
    MainKeyShortcuts shortcuts{*this};

private:
    MaintenanceCommands::Handlers showMaintenanceProgress (const juce::String& title, const juce::String& firstText,
                                                           MaintenanceCommands::Command command,
                                                           std::function<void (const MaintenanceCommands::Outcome&)> then);
    void refreshAfterScan();

    /** Stamps the scanned watched folders and the status bar's "Last scan" with the time. */
    void recordScanTime (const juce::Array<juce::File>& folders, juce::Time time);

    /** The status bar's "Last scan" (milliseconds since 1970; 0 hides it). */
    void showLastScanTime (juce::int64 milliseconds);

    /** The confirmed library report: the progress window, the report, then the page. */
    void startLibraryReport();

protected:
    /** A content component with no services at all, for tests of the window alone. */
    struct WithoutServices
    {
    };
    explicit MainComponent (WithoutServices);

    /** Starts the framework drag of the library files; tests record it instead. */
    virtual void beginLibraryDrag (const juce::var& description, const juce::Image& image);

private:
    // First phase
    void loadCollectionsAndGenres();
    void createPanels();
    void restorePanelLayout();
    void applyStoredKeyShift();
    void applyStoredChordFit();

    // Library
    void initializeDatabase();
    void showLargeLibraryTip();
    void setupComponentIntegration();
    void setupThumbnails();
    void takeLoopRegionsBack();
    void setupStatusBar();

    void createComponentIntegrator();
    void installLibraryCallbacks();
    void setScanning (bool scanning);
    void setScanText (const juce::String& text);
    void endStatusNoticeLater (int serial);
    void removeWatchedFolderRows (const juce::String& path);
    void storeRatingFromRightPanel (const juce::String& path, int stars);
    void storeNotesFromRightPanel (const juce::String& path, const juce::String& text);

    /** Draws the whole window at once: a popup menu that just closed leaves its picture
        where a window opened from it takes the focus, until something draws over it. */
    void drawAwayClosedMenus();

    // Playback and result lists
    void stopAllPlayback();
    void seekProgress (float position);
    void showFileList (const std::vector<MidiFileRecord>& records, const std::unordered_map<int, float>& scores,
                       const juce::String& query, bool randomSet);
    void checkAndShowFingerprintReminder();
    void showSimilarFiles (int fileId, SqliteDatabase::SimilarityMode mode);
    void showSimilarSearchActivity (bool searching);
    void dropSimilarSearch();
    void showRandomSet (int referenceId);

    // Second phase
    void startPluginLinkServer();
    void connectAbletonLink();
    void createProgressAndAudio();
    void restoreSavedAudioDevice();
    void handOverServices();
    void installPlaybackCallbacks();
    void scheduleUpdateCheck();
    void createPluginRouting();
    void createMaintenance();
    void installMidiStackCallbacks();
    /** The stack drawer follows the model; nothing while the window has no drawer. */
    void refreshMidiStackDrawer();
    // The drawer in the right panel, with the stack's services (MainComponentStackDrawer.cpp).
    void createMidiStackDrawer();
    void connectMidiStackServices();
    void pushKeyShiftToMidiStack();
    void installMidiStackDrawerCallbacks (MidiStackComponent& drawer);
    /** The file the browser shows selected: the galaxy's point while the galaxy is shown,
        else the table's first selected row; empty unless it is a file on the disk. */
    juce::String browserSelectionPath() const;
    void reloadLastMidiStackSet();
    void releaseMidiStackDrawer();

    static bool isSelfTestRun();

    // Right panel requests, plug-in connection status and the tool openers
    void installRightPanelCallbacks();
    void installPianoRollAndDrumMapping(); // MainComponentPianoRoll.cpp
    void installVariationsCallbacks();
    /** Brings kept variations into the library: the generations root is watched, the session scanned. */
    void importKeptVariations (const juce::String& sessionFolder);
    void createPluginConnectionStatus();
    /** False when nothing was started: the file is gone from the disk, or no output took it. */
    bool playFromRightPanel (int fileId, const juce::String& path);
    void stopFromRightPanel();
    void seekFromRightPanel (double position);
    void applyOutputSegment (int segment);
    void toggleAbletonLink (bool enabled);
    void updateMasterTempoAvailability (bool notPlugin, bool linkOn);
    /** The right panel's Link switch, tempo and the status bar show the session as it is. */
    void showLinkState();
    void stepResultsSelection (int delta);
    ToolOpeners* getToolOpeners();

    // Chord fit window and key shift selector (MainComponentChordFit.cpp)
    void installChordFitTools (ToolOpeners& openers);
    std::unique_ptr<VivarOraModal> createChordFitModal();
    /** The file the tools work on: the playing file while the map shows, else the first selected row's. */
    juce::String selectedFilePath() const;
    /** The selected row's path when its file may be read, else empty with the notice. */
    juce::String readableSelectedFilePath();
    int selectedFileKeyRoot() const;
    void applyKeyShiftChange (const KeyShiftSettings& settings);
    void pushKeyShiftSnapshotToMidiStack();

    // Teardown, in the order the destructor runs it
    void stopTimerAndKeys();
    void endMaintenanceAndToolWindows();
    void releaseStackAndGenres();
    void releaseConnectionStatusAndOpeners();
    void stopConnectedPlugins();
    void cancelActiveScan();
    void stopOnDemandThumbnails();
    void stopPlaybackEngine();
    void detachPlaybackServices();
    void shutDownAudioOutput();
    void releaseComponentIntegrator();
    void shutDownAbletonLink();
    void clearPanelCallbacks();
    void detachPanelsFromServices();
    void recordJournalHeld();
    void releasePanels();

    // Declared after the services and tool windows they point at, so they go first.
    std::unique_ptr<PluginConnectionStatus> pluginConnectionStatus;
    std::unique_ptr<ToolOpeners> toolOpeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
