/*
 * Builds the main window's content and restores the stored settings into it. The constructor works
 * in two phases: first configuration, collections, panels, database and playback engine, then the
 * plug-in link, the stack, audio, hand-overs and the controller, drawer and maintenance parts. The
 * configuration record feeds the restore helpers, which copy its values into the panels, the
 * results table and the engine. Because the helpers hand out raw pointers and references to what
 * earlier steps made, the order of calls matters. Work that needs a finished window is posted to
 * the message loop with a SafePointer. The small accessors at the end check for null, since a
 * window can exist without its services.
 */
#include "MainComponent.h"
#include "MidiStackDrawerHost.h"
#include "ComponentIntegrator.h"
#include "IntegratorHeldRows.h"
#include "AppInfo.h"
#include "LargeLibraryTipDialog.h"
#include "MainLayout.h"
#include "UpdateChecker.h"

#include "collections/FlexibleCollectionManager.h"
#include "config/LogManager.h"
#include "controller/view/LearnPillsOverlay.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "library/folders/FolderRemovalWorker.h"
#include "library/maintenance/MaintenanceCommands.h"
#include "library/lists/SimilarFilesSearch.h"
#include "modals/ToolOpeners.h"
#include "modals/ToolWindows.h"
#include "playback/ActiveDrumMapping.h"
#include "playback/PluginConnectionStatus.h"
#include "playback/PluginOutputRouter.h"
#include "thumbnails/ThumbnailServiceRebuildTarget.h"
#include "library/lists/MidiFileStore.h"
#include "library/store/SqliteDatabase.h"
#include "link/AppIPCServer.h"
#include "link/ProgressCoordinator.h"
#include "link/SafeLinkManager.h"
#include "midi/VivarOraData.h"
#include "midi/VivarOraProcessor.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "panels/RightPanelScroller.h"
#include "panels/StatusBarComponent.h"
#include "playback/AudioOutputManager.h"
#include "playback/EnginePlaybackHost.h"
#include "playback/LinkSessionHandlers.h"
#include "playback/EngineStopWatcher.h"
#include "playback/KeyShiftSettings.h"
#include "playback/LoopRestartRelay.h"
#include "playback/PlaybackEngine.h"
#include "playback/PluginCommandSender.h"
#include "stack/MidiStackCoordinator.h"
#include "table/FirstPaintReport.h"
#include "table/SearchResultsTableView.h"
#include "thumbnails/OnDemandThumbnailManager.h"
#include "thumbnails/ThumbnailIntegrator.h"

namespace
{
// Accepts any integer, because the configuration file may hold one outside 0 to 11.
juce::String pitchClassName (int root)
{
    static const char* names[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    // In C++ the remainder keeps the sign of the dividend, so 12 is added before the second
    // remainder. Root -1 gives -1, then 11, "B"; root 13 gives 1, then 13, then 1 again, "C#".
    return names[((root % 12) + 12) % 12];
}
} // namespace

// Leaves every service and panel pointer null, so a method that can be called on such a window has
// to check before it uses one.
MainComponent::MainComponent (WithoutServices) {}

MainComponent::MainComponent()
{
    try
    {
        // Shared rather than plain members: whoever holds a copy of these pointers can still read
        // the flags after the window is gone.
        genreRedetectRunning = std::make_shared<std::atomic<bool>> (false);
        genreRedetectPending = std::make_shared<std::atomic<bool>> (false);
        genreRedetectGeneration = std::make_shared<std::atomic<int>> (0);

        FirstPaintReport::step ("window content begun");
        // Has to come first: loading the collections and creating the panels both dereference the
        // manager without a check.
        configurationManager = std::make_unique<ConfigurationManager>();
        loadCollectionsAndGenres();

        LogManager::debug ("Creating TooltipWindow with 1250ms delay");
        tooltipWindow = std::make_unique<juce::TooltipWindow> (this, 1250);
        LogManager::debug ("TooltipWindow created successfully");

        FirstPaintReport::step ("configuration and collections");
        createPanels();
        restorePanelLayout();

        addAndMakeVisible (*leftPanel);
        addAndMakeVisible (*centerPanel);
        rightPanelScroller = std::make_unique<RightPanelScroller> (*rightPanel);
        // The scroller's width is part of the window's layout, so a change in it lays out the
        // whole content again.
        rightPanelScroller->onWantedWidthChanged = [this] { resized(); };
        addAndMakeVisible (*rightPanelScroller);

        midiFileStore = std::make_unique<MidiFileStore>();
        centerPanel->midiFileStore = midiFileStore.get();
        centerPanel->updateSearchResults();
        centerPanel->updateResultsLabel();
        centerPanel->notifyResultsUpdated();

        FirstPaintReport::step ("panels");
        statusBar = std::make_unique<StatusBarComponent>();
        addAndMakeVisible (*statusBar);
        // A setting that could not be written looks changed but is gone at the next start.
        configurationManager->onSaveFailed = [this] (const juce::String& reason) {
            showStatusNotice ("Settings could not be saved (" + reason + "): the change lasts only until the application quits");
        };

        // Until both separators exist, the panels' collapse callbacks only record the new state;
        // from here on they also call resized().
        leftSeparator = std::make_unique<DraggableSeparator>();
        rightSeparator = std::make_unique<DraggableSeparator>();
        leftSeparator->addListener (this);
        rightSeparator->addListener (this);
        addAndMakeVisible (*leftSeparator);
        addAndMakeVisible (*rightSeparator);

        resultsTable->addListener (this);

        // May leave the database null or closed. Construction goes on regardless, and the steps
        // below that need the library test for it.
        initializeDatabase();
        LogManager::debug (database != nullptr ? "MainComponent: File scanner system initialized and started"
                                               : "MainComponent: Cannot initialize file scanner - no database");

        // Must exist before the stored key shift and chord fit are applied, as both return without
        // doing anything when there is no engine.
        playbackEngine = std::make_unique<PlaybackEngine>();
        LogManager::debug ("MainComponent: PlaybackEngine created at " + juce::String::toHexString ((juce::pointer_sized_int) playbackEngine.get()));

        setupComponentIntegration();
        FirstPaintReport::step ("integration");
        setupStatusBar();
        FirstPaintReport::step ("status bar");
        applyStoredKeyShift();
        applyStoredChordFit();

        // Second phase: the plug-in link, the stack, progress, audio and the hand-overs.
        startPluginLinkServer();

        // The coordinator keeps to references, so the link server must have been started and the
        // database must be open. Otherwise the pointer stays null and the window runs without a
        // stack coordinator.
        if (database != nullptr && database->isOpen())
        {
            midiStackCoordinator = std::make_unique<MidiStackCoordinator> (*ipcServer, *database);
            LogManager::info ("MidiStack system initialized");
        }
        installMidiStackCallbacks();

        FirstPaintReport::step ("link server and stack");
        createProgressAndAudio();
        FirstPaintReport::step ("progress and audio");
        restoreSavedAudioDevice();
        handOverServices();
        FirstPaintReport::step ("hand-overs");
        createMidiControllerInput();
        createMidiStackDrawer();
        installPlaybackCallbacks();
        createPluginRouting();
        createMaintenance();
        installPianoRollAndDrumMapping();
        // Once the output exists: whether the table follows the DAW depends on its mode.
        updateAutoSelectFirstFile();

        FirstPaintReport::step ("controllers, drawer, routing, maintenance");
        // Ten ticks a second. The callbacks arrive on the message thread, so none runs before this
        // constructor has returned to the message loop.
        startTimer (100);
        setWantsKeyboardFocus (true);
        addKeyListener (this);
        // Calls resized() at once, so it stands after the panels, the scroller, the status bar and
        // the separators have been made.
        setSize (1200, 800);

        scheduleUpdateCheck();
        // Posted, not called: the offer runs once the constructor has returned and the message
        // loop is reached. The SafePointer turns null if the window is destroyed before that.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)] {
            if (safe != nullptr)
                safe->offerSessionDrafts();
        });
        FirstPaintReport::step ("main component built");
    }
    catch (const std::exception& e)
    {
        // Logged here and thrown on, so the creator learns that there is no window. After a throw
        // the destructor's body does not run; the members built so far are destroyed in reverse
        // order of declaration.
        LogManager::info ("ERROR: MainComponent constructor exception: " + juce::String (e.what()));
        throw;
    }
    catch (...)
    {
        LogManager::info ("ERROR: MainComponent constructor unknown exception");
        throw;
    }
}

//==============================================================================
void MainComponent::loadCollectionsAndGenres()
{
    // A reference, not a copy: the genre list assigned below changes the very record that is then
    // saved.
    auto& record = configurationManager->getConfiguration();

    flexibleCollectionManager = std::make_unique<FlexibleCollectionManager>();
    // The defaults are created before the stored record is read, so the record is applied last.
    flexibleCollectionManager->createDefaultCollections();
    flexibleCollectionManager->loadFromConfiguration (record);

    genreManager = std::make_unique<GenreManager>();
    if (record.genres.isArray())
        genreManager->loadFromConfiguration (record.genres);
    // Written back in either case: when the record held no array, it now gets the list the genre
    // manager started with.
    record.genres = genreManager->saveToConfiguration();

    // The legacy groups of "config.json" are read by the library start-up from the copy
    // the first load kept (ConfigurationManager::getLegacyValues): this save drops them.
    configurationManager->saveConfiguration (record);
    // A raw pointer kept outside the window. It has to be cleared or replaced before genreManager
    // is destroyed, or it would dangle.
    GenreDetector::genreManager = genreManager.get();
}

// Needs the configuration and genre managers, whose raw pointers it passes on. The panels'
// callbacks capture this window, so they must not be called after it is gone.
void MainComponent::createPanels()
{
    leftPanel = std::make_unique<LeftPanel> (*configurationManager);
    leftPanel->setupComponents();
    leftPanel->setSize (200, 400);
    leftPanel->onCollectionsSettingsRequested = [this] { showSmartCollectionEditor ({}); };
    leftPanel->onGenreEditorRequested = [this] { showGenreEditor ({}); };

    centerPanel = std::make_unique<CenterPanel>();
    centerPanel->setSize (400, 600);
    centerPanel->setConfigurationManager (configurationManager.get());
    centerPanel->genreManager = genreManager.get();

    resultsTable = std::make_unique<SearchResultsTable>();
    resultsTableView = std::make_unique<SearchResultsTableView> (*resultsTable);
    resultsTable->setGenreManager (genreManager.get());
    // The table and its view are declared before the centre panel, so by default the panel is
    // destroyed first and its pointers stay valid for its whole life. The same holds for the
    // galaxy renderer below.
    centerPanel->setResultsTable (resultsTable.get(), resultsTableView.get());

    galaxyRenderer = std::make_unique<GalaxyRenderer>();
    centerPanel->setGalaxyView (galaxyRenderer.get(), [galaxy = galaxyRenderer.get()] { galaxy->clearDimming(); });

    rightPanel = std::make_unique<RightPanel> (configurationManager.get());
    rightPanel->setSize (250, 600);
    // The broadcaster holds a plain pointer to its listener, so the panel must be removed from it
    // before the panel is destroyed while the manager lives on.
    configurationManager->addChangeListener (rightPanel.get());

    // Asks the system at each call, so a device plugged in later is noticed without a restart.
    centerPanel->hasMidiInputDevices = [] { return ! juce::MidiInput::getAvailableDevices().isEmpty(); };
    centerPanel->isMidiControlsOpen = [this] { return isMidiControlsOpen(); };
    centerPanel->onMidiControlsClicked = [this] { toggleMidiControls(); };

    leftPanel->onCollapsedChanged = [this] (bool collapsed) {
        leftPanelVisible = ! collapsed;
        // A collapse reported while the stored layout is being restored finds no separators yet;
        // it updates the flag and leaves the layout to a later resized().
        if (leftSeparator != nullptr && rightSeparator != nullptr)
            resized();
    };

    rightPanel->onCollapsedChanged = [this] (bool collapsed) {
        rightPanelVisible = ! collapsed;
        if (leftSeparator != nullptr && rightSeparator != nullptr)
            resized();
    };
}

void MainComponent::restorePanelLayout()
{
    // A copy on purpose of the reads below: should a setCollapsed call lead to a change in the
    // configuration, the remaining values are still those that were stored.
    const auto stored = configurationManager->getConfiguration();

    leftPanel->setCollapsed (stored.leftPanelCollapsed);
    rightPanel->setCollapsed (stored.rightPanelCollapsed);
    // Set directly as well, so the flags are right whether or not setCollapsed fires its callback.
    leftPanelVisible = ! stored.leftPanelCollapsed;
    rightPanelVisible = ! stored.rightPanelCollapsed;

    // Both ratios go through one call, and std::tie unpacks the result into the members, left
    // first.
    std::tie (leftPanelWidthRatio, rightPanelWidthRatio) =
        MainLayout::clampStoredRatios (stored.leftPanelWidthRatio, stored.rightPanelWidthRatio);
}

void MainComponent::applyStoredKeyShift()
{
    if (configurationManager == nullptr || playbackEngine == nullptr)
        return;

    // Restored as stored: the algorithm the user chose, not a fixed one.
    const auto& c = configurationManager->getConfiguration();
    // Engine and table get this same root, so what is heard and what the table shows agree.
    const int root = KeyShiftSettings::fromConfiguration (c).targetRoot; // the file keeps any integer
    // Called even when the shift is off: the engine then has the stored scale, mode and algorithm
    // with the enabled flag false.
    playbackEngine->setKeyShift (c.keyShiftEnabled, root, c.keyShiftScaleType, c.keyShiftForeignNotesMode,
                                 c.keyShiftAlgorithm, 0);

    if (rightPanel != nullptr)
        rightPanel->updateKeyShiftButtonText (c.keyShiftEnabled);

    if (resultsTable != nullptr)
        resultsTable->setKeyShift (c.keyShiftEnabled, root, c.keyShiftScaleType,
                                   c.keyShiftForeignNotesMode, c.keyShiftAlgorithm, 0);

    pushKeyShiftToMidiStack();

    if (c.keyShiftEnabled)
        LogManager::debug ("KeyShift: loaded " + pitchClassName (c.keyShiftRootNote) + " " + c.keyShiftScaleType + " " + c.keyShiftForeignNotesMode);
}

// Takes effect only when the chord fit is enabled, a reference path is stored, the file exists and
// chords can be read from it. If one of these fails, the engine is left alone and the stored
// setting is not changed.
void MainComponent::applyStoredChordFit()
{
    if (configurationManager == nullptr || playbackEngine == nullptr)
        return;

    const auto& c = configurationManager->getConfiguration();
    bool applied = false;

    if (c.vivarOraEnabled && c.vivarOraReferenceFile.isNotEmpty())
    {
        const juce::File reference (c.vivarOraReferenceFile);

        if (reference.existsAsFile())
        {
            const auto data = MidiAlgorithms::VivarOraData::fromMidiFile (reference);

            if (! data.isEmpty())
            {
                // Drums stay as they are, as with a chord fit switched on by hand.
                playbackEngine->setVivarOra (true, data, MidiAlgorithms::VivarOraProcessor::stringToMode (c.vivarOraMappingMode),
                                             c.loopProgression, true);
                LogManager::info ("VivarOra: applied on startup - " + juce::String ((int) data.chords.size()) + " chords");
                applied = true;
            }
        }
    }

    // Reached on each outcome with an engine present, so the button shows what was applied, not
    // what was stored: a missing reference file shows as off.
    if (rightPanel != nullptr)
        rightPanel->updateVivarOraButtonText (applied);
}

//==============================================================================
void MainComponent::showFolderRowsIfRead()
{
    if (componentIntegrator != nullptr)
        componentIntegrator->landFolderRowsIfRead();
}

bool MainComponent::isMidiStackExpanded() const
{
    return rightPanel != nullptr && rightPanel->midiStackVisible;
}

void MainComponent::reloadZoomButtonImage()
{
    if (rightPanel != nullptr)
        rightPanel->configureGutterButtons();
}

std::optional<juce::var> MainComponent::saveCollectionsToConfiguration() const
{
    // No value differs from an empty list: the caller can tell that there is nothing to save and
    // need not overwrite stored collections.
    if (flexibleCollectionManager == nullptr)
        return std::nullopt;

    return flexibleCollectionManager->saveToConfiguration();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));

    // The library's index check reads the whole index: started once the window has drawn.
    if (! std::exchange (firstFrameDrawn, true))
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)] {
            if (safe != nullptr && safe->database != nullptr)
                safe->database->startFullTextCheck();
        });
}

bool MainComponent::isSelfTestRun()
{
    // A case-sensitive search in the whole command line, so the text also counts inside a longer
    // argument.
    return juce::JUCEApplicationBase::getCommandLineParameters().contains ("--run-tests");
}
