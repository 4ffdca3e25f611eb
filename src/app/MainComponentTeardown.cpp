/*
 * Takes the main component apart in a fixed order when it is destroyed. Sources of new work go
 * first (timer, keys, maintenance workers, tool windows, plugin hooks, a running scan), then
 * playback, audio output, the integrator and the link session, and the panels last. The steps
 * share the component's owning pointers and test many of them for null, so a partly built
 * component can be torn down too. Before an object is reset, those that outlive it usually have
 * their pointer, listener or callback to it removed. Moving a step can therefore leave a dangling
 * pointer even though each step looks independent.
 */
#include "ComponentIntegrator.h"
#include "IntegratorHeldRows.h"
#include "MainComponent.h"
#include "MidiStackDrawerHost.h"
#include "modals/ToolOpeners.h"
#include "playback/PluginConnectionStatus.h"
#include "LargeLibraryTipDialog.h"
#include "UpdateChecker.h"

#include "collections/FlexibleCollectionManager.h"
#include "collections/SmartCollectionsComponent.h"
#include "library/scanning/FileScannerService.h"
#include "controller/view/LearnPillsOverlay.h"
#include "config/LogManager.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "library/folders/FolderRemovalWorker.h"
#include "library/maintenance/MaintenanceCommands.h"
#include "library/lists/SimilarFilesSearch.h"
#include "modals/ToolWindows.h"
#include "playback/ActiveDrumMapping.h"
#include "playback/LoopRegionStore.h"
#include "playback/PluginOutputRouter.h"
#include "thumbnails/ThumbnailServiceRebuildTarget.h"
#include "library/lists/MidiFileStore.h"
#include "library/store/SqliteDatabase.h"
#include "link/AppIPCServer.h"
#include "link/ProgressCoordinator.h"
#include "link/SafeLinkManager.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "panels/RightPanelScroller.h"
#include "panels/StatusBarComponent.h"
#include "playback/AudioOutputManager.h"
#include "playback/EnginePlaybackHost.h"
#include "playback/LinkSessionHandlers.h"
#include "playback/EngineStopWatcher.h"
#include "playback/LoopRestartRelay.h"
#include "playback/PlaybackEngine.h"
#include "playback/PluginCommandSender.h"
#include "stack/MidiStackCoordinator.h"
#include "table/SearchResultsTableView.h"
#include "thumbnails/OnDemandThumbnailManager.h"
#include "thumbnails/ThumbnailIntegrator.h"

// The body decides the order only for what must go early. Members that are merely detached here,
// such as the playback engine, the server and the configuration manager, still exist when the body
// ends and are destroyed with the remaining members.
MainComponent::~MainComponent()
{
    LogManager::debug ("MainComponent destructor called - stopping all background operations");

    // An end that passed no way out of ours (the framework's own quit) still keeps the text.
    commitTypedFields();
    // Comes before any service is released, so that neither a timer tick nor a key press is
    // delivered to a component whose members are already gone.
    stopTimerAndKeys();
    // Set on the class and not on an instance, so it is not tied to the lifetime of this component
    // and has to be cleared by hand. The typed fields are committed above, before this is cleared.
    LoopRegionStore::journalEditsIn (nullptr);
    // A new library file being written takes the path first; a copy of a library that
    // lives only in the window is finished, its edits in it.
    if (libraryKeeper != nullptr)
        libraryKeeper->finishBeforeEnd();
    endMaintenanceAndToolWindows();
    releaseStackAndGenres();
    releaseConnectionStatusAndOpeners();
    stopConnectedPlugins();
    cancelActiveScan();
    stopOnDemandThumbnails();
    stopPlaybackEngine();
    detachPlaybackServices();
    shutDownAudioOutput();
    releaseComponentIntegrator();
    shutDownAbletonLink();
    clearPanelCallbacks();
    detachPanelsFromServices();
    // Has to stand between clearing the panel hooks and releasing the panels: it still reads the
    // loop regions through the right panel, and it needs the database.
    recordJournalHeld();
    releasePanels();

    // The other members go in the reverse order of their declaration.
}

//==============================================================================
void MainComponent::stopTimerAndKeys()
{
    removeKeyListener (this);
    stopTimer();
    alive = false;
    // The configuration manager stays alive through the later steps, so a save that fails during
    // them would otherwise call into a half-dismantled component.
    if (configurationManager != nullptr)
        configurationManager->onSaveFailed = nullptr;
}

// Maintenance workers use the database, the scanner and the thumbnails, and the
// modeless tools point into this component: both end before anything else goes.
void MainComponent::endMaintenanceAndToolWindows()
{
    if (maintenance != nullptr)
        maintenance->cancelAndJoin();
    if (similarSearch != nullptr)
        similarSearch->shutdown();

    // A tool window may hold bare pointers to services: the variations window is given the engine,
    // the outputs, the server, the database and the configuration that way. It has to close while
    // those objects still exist.
    if (toolWindows != nullptr)
        toolWindows->closeAll();
}

// Lets go of the stack drawer and the controller input before the coordinator, then withdraws the
// genre manager from the detector.
void MainComponent::releaseStackAndGenres()
{
    releaseMidiStackDrawer();
    releaseMidiControllerInput();
    midiStackCoordinator.reset();

    // The detector's pointer is static and would outlive the manager. It is cleared only when it
    // points at the manager owned here, so one installed by somebody else stays in place.
    if (GenreDetector::genreManager == genreManager.get())
        GenreDetector::genreManager = nullptr;
}

// Gives the server's connection and auto-follow hooks back before any service goes.
void MainComponent::releaseConnectionStatusAndOpeners()
{
    pluginConnectionStatus.reset();
    toolOpeners.reset();
}

// Only silences and detaches the server. The object has to survive this step, because
// detachPlaybackServices still calls it.
void MainComponent::stopConnectedPlugins()
{
    if (ipcServer == nullptr)
        return;

    // The hooks are emptied before the stop command goes out, so a plugin that disconnects or
    // answers in response finds nothing to call in this component.
    ipcServer->onPluginHandshake = nullptr;
    ipcServer->onPluginDisconnected = nullptr;
    ipcServer->onHandOverChanged = nullptr;
    ipcServer->onFileRefused = nullptr;

    if (ipcServer->getConnectedPluginCount() > 0)
        ipcServer->sendStopCommand();
}

// Reaches the scanner through the integrator, so it has to run before releaseComponentIntegrator.
// With no integrator or no scan in progress it does nothing.
void MainComponent::cancelActiveScan()
{
    if (componentIntegrator == nullptr)
        return;

    if (auto* scanner = componentIntegrator->getFileScanner(); scanner != nullptr && scanner->isScanning.load())
    {
        LogManager::info ("Cancelling active scan before exit...");
        // This is a request by flag: setting it does not wait for the extraction to end. It is
        // raised only while an extraction is running.
        if (componentIntegrator->metadataExtractionRunning)
            componentIntegrator->metadataCancelled = true;
        scanner->cancelScan();
        // Reports the end of the scan directly, with false for "not scanning", while the panels
        // that may show that state still exist.
        if (componentIntegrator->onScanStateChanged)
            componentIntegrator->onScanStateChanged (false);
    }
}

void MainComponent::stopOnDemandThumbnails()
{
    if (onDemandThumbnails == nullptr)
        return;

    // The integrator outlives the manager, so its pointer is taken away before the manager is
    // destroyed on the next step.
    if (thumbnailIntegrator != nullptr)
        thumbnailIntegrator->setOnDemandManager (nullptr);
    onDemandThumbnails.reset();
}

// Stops the engine and cuts its links to everything released later, but keeps the engine object
// itself. The output manager is destroyed two steps further on, and the engine must no longer
// point at it by then.
void MainComponent::stopPlaybackEngine()
{
    if (playbackEngine == nullptr)
        return;

    LogManager::debug ("MainComponent destructor - Stopping PlaybackEngine");
    // Goes before stop(), so the stop made by this teardown is not observed by the watcher.
    engineStopWatcher.reset();
    playbackEngine->stop();
    // The hooks are emptied after stop(), which can therefore still use them along with the output
    // manager and the server.
    playbackEngine->onStopRequested = nullptr;
    playbackEngine->onPlayRequested = nullptr;
    playbackEngine->onRestartPluginPlayback = nullptr;
    playbackEngine->onTempoDisplayChanged = nullptr;
    playbackEngine->setAudioOutputManager (nullptr);
    playbackEngine->ipcServer = nullptr;

    if (thumbnailIntegrator != nullptr)
        playbackEngine->removePlaybackListener (thumbnailIntegrator.get());
}

// The server and the progress coordinator both stay alive past this point, so each is told to
// forget the playback objects and the relay between them is dropped.
void MainComponent::detachPlaybackServices()
{
    if (ipcServer != nullptr)
        ipcServer->setPlaybackServices (nullptr, nullptr, nullptr);

    loopRestartRelay.reset();

    if (progressCoordinator != nullptr)
        progressCoordinator->setPlaybackEngine (nullptr);
}

// Depends on stopPlaybackEngine having run, since that step removes the engine's pointer to this
// manager. The listener and the command sender are detached before the object is destroyed.
void MainComponent::shutDownAudioOutput()
{
    if (audioOutputManager == nullptr)
        return;

    LogManager::debug ("MainComponent destructor - Shutting down AudioOutputManager");
    audioOutputManager->removeChangeListener (this);
    audioOutputManager->setPluginCommandSender (nullptr);
    audioOutputManager.reset();
}

// The integrator clears the panel hooks it installed as it goes.
void MainComponent::releaseComponentIntegrator()
{
    if (componentIntegrator == nullptr)
        return;

    // The keeper holds a pointer to the rows object, so the pointer is cleared first, then the
    // rows go, and only then the integrator.
    if (libraryKeeper != nullptr)
        libraryKeeper->setHeldRows (nullptr);
    keeperRows.reset();
    componentIntegrator->stopTimer();
    // The collections view and the results table are released later than the integrator. A
    // listener entry left in either would point at freed memory at the next notification.
    if (leftPanel != nullptr && leftPanel->smartCollections != nullptr)
        leftPanel->smartCollections->removeListener (componentIntegrator.get());
    if (resultsTable != nullptr)
        resultsTable->removeListener (componentIntegrator.get());
    componentIntegrator.reset();
}

void MainComponent::shutDownAbletonLink()
{
    if (linkManager == nullptr)
        return;

    LogManager::debug ("MainComponent destructor - Shutting down SafeLinkManager");
    // The session handlers are kept until shutdown() has returned, so anything it still reports
    // finds them in place. The manager itself is not reset here.
    linkManager->shutdown();
    linkSessionHandlers.reset();
    LogManager::debug ("MainComponent destructor - SafeLinkManager shutdown complete");
}

// No panel callback may reach this component or its services from here on. Only the
// hooks this component installed: the integrator cleared its own.
void MainComponent::clearPanelCallbacks()
{
    if (leftPanel != nullptr)
    {
        leftPanel->onCollapsedChanged = nullptr;
        leftPanel->onFolderSelected = nullptr;
        leftPanel->onSmartCollectionSelected = nullptr;
        leftPanel->onWatchedFoldersChanged = nullptr;
        leftPanel->onFolderRemoved = nullptr;
        leftPanel->onFolderScanRequested = nullptr;
        leftPanel->onFolderRemovalStarted = nullptr;
        leftPanel->onFolderRemovalCompleted = nullptr;
        leftPanel->onCollectionsSettingsRequested = nullptr;
        leftPanel->onGenreEditorRequested = nullptr;
    }

    if (centerPanel != nullptr)
    {
        centerPanel->onMidiControlsClicked = nullptr;
        centerPanel->hasMidiInputDevices = nullptr;
        centerPanel->isMidiControlsOpen = nullptr;
        centerPanel->onSearchQueryChanged = nullptr;
        centerPanel->onGalaxyViewToggled = nullptr;
        centerPanel->onColumnFiltersChanged = nullptr;
        centerPanel->onRatingChanged = nullptr;
        centerPanel->onOctaveChanged = nullptr;
    }

    if (rightPanel != nullptr)
    {
        rightPanel->onCollapsedChanged = nullptr;
        rightPanel->onPlayButtonClicked = nullptr;
        rightPanel->onStopRequested = nullptr;
        rightPanel->onThumbnailSeek = nullptr;
        // The variations window also calls this hook through the right panel, and it tests for an
        // empty one first.
        rightPanel->onLoopRegionChanged = nullptr;
        // installVariationsCallbacks stores a lambda here that captures a bare this, so it must be
        // emptied before the component goes.
        rightPanel->onGenerateVariationsRequested = nullptr;
        rightPanel->onPianoRollFileSaved = nullptr;
        // This one is a factory and not an event. Once it is empty, the variations window's own
        // factory returns null instead of a piano roll.
        rightPanel->createPianoRoll = nullptr;
        rightPanel->onSplitMidiRequested = nullptr;
        rightPanel->onRatingChanged = nullptr;
        rightPanel->onDescriptionChanged = nullptr;
        rightPanel->onAudioModeChanged = nullptr;
        rightPanel->onSynthPresetChanged = nullptr;
        rightPanel->onAbletonLinkToggled = nullptr;
        rightPanel->onDawSyncChanged = nullptr;
        rightPanel->onAutoFollowDawTransportChanged = nullptr;
        rightPanel->onForceSyncRequested = nullptr;
        rightPanel->onDrumMappingEditorRequested = nullptr;
        rightPanel->onDrumMappingToggled = nullptr;
        rightPanel->onKeyShiftRequested = nullptr;
        rightPanel->onVivarOraRequested = nullptr;
        rightPanel->onNextFileRequested = nullptr;
        rightPanel->onPreviousFileRequested = nullptr;
    }

    if (statusBar != nullptr)
    {
        statusBar->onMissingFilesClicked = nullptr;
        statusBar->onMakeNewLibraryFileClicked = nullptr;
    }
}

// The panels point at services that go before them.
void MainComponent::detachPanelsFromServices()
{
    if (rightPanel != nullptr)
    {
        // The configuration manager outlives the panel, so the panel has to leave its listener
        // list before releasePanels destroys it.
        if (configurationManager != nullptr)
            configurationManager->removeChangeListener (rightPanel.get());
        rightPanel->setThumbnailIntegrator (nullptr);
        rightPanel->setProgressCoordinator (nullptr);
        rightPanel->setAudioOutputManager (nullptr);
        rightPanel->setAbletonLinkManager (nullptr);
        rightPanel->setPlaybackEngine (nullptr);
        rightPanel->setDatabase (nullptr);
    }

    if (resultsTable != nullptr)
    {
        resultsTable->removeListener (this);
        resultsTable->setThumbnailIntegrator (nullptr);
    }

    if (centerPanel != nullptr)
    {
        // Clears the center panel's references to the table and the galaxy view, both of which
        // releasePanels destroys after the panel.
        centerPanel->setResultsTable (nullptr, nullptr);
        centerPanel->setGalaxyView (nullptr);
    }
}

// The panels hold the configuration, the database and the thumbnail services, which
// are declared after them and would otherwise go first.
// Once no edit can come: the next start then reads nothing of the journal.
void MainComponent::recordJournalHeld()
{
    // The order matters: the loop regions are saved first, and a failed save returns before
    // anything is recorded. Recording first could make the next start skip the journal while the
    // regions' file still lacks an edit.
    if (userFieldJournal == nullptr || database == nullptr || rightPanel == nullptr)
        return;
    // The record tells a start that the regions' file holds every region too.
    if (! rightPanel->getLoopRegions().getStore().saveNow())
        return;
    if (userFieldJournal->recordHeldBy (*database))
        LogManager::info ("MainComponent: the library holds every edit of " + userFieldJournal->getFile().getFullPathName());
}

// Releases explicitly what member order would get wrong. The scroller goes before the right panel,
// the panels before the galaxy renderer and the table, and the table view before its table.
void MainComponent::releasePanels()
{
    if (rightPanelScroller != nullptr)
        rightPanelScroller->onWantedWidthChanged = nullptr;
    rightPanelScroller.reset();
    rightPanel.reset();
    centerPanel.reset();
    leftPanel.reset();
    galaxyRenderer.reset();
    resultsTableView.reset();
    resultsTable.reset();
    leftSeparator.reset();
    rightSeparator.reset();
}
