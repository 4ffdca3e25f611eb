/*
 * Ties the library, search, playback, configuration and galaxy services to the left, centre and
 * right panels. setupIntegration fills the panels' callbacks with lambdas that lead back here; a
 * click then selects or plays a file, and settings changes go to the engine and the configuration.
 * Slow work runs as jobs that hand their results back to the message thread. Jobs and delayed
 * messages carry a shared shutdown flag, and messages also a weak reference, because they can come
 * due after this object has gone. The destructor sets that flag first, waits for the jobs, and
 * only then lets go of the panels.
 */
#include "ComponentIntegrator.h"

#include "ConfigSaveTimer.h"
#include "MainComponent.h"
#include "ThrottledSave.h"
#include "collections/FlexibleCollectionManager.h"
#include "library/drives/AwayPlaces.h"
#include "collections/SearchEngine.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "galaxy/GalaxyFeatureExtractor.h"
#include "galaxy/GalaxyGridCoordinator.h"
#include "galaxy/GalaxyLayoutEngine.h"
#include "galaxy/GalaxyLayoutUpdater.h"
#include "galaxy/GalaxyMapLoader.h"
#include "galaxy/GalaxyVectorUpkeep.h"
#include "galaxy/GalaxyScope.h"
#include "library/lists/GlobalFileList.h"
#include "library/scanning/FileScannerService.h"
#include "midi/MidiFileUtils.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "playback/PlaybackEngine.h"
#include "table/FirstPaintReport.h"

// The database, the configuration and the centre panel may each be null, and the wiring that needs
// them is then left out. The search adapter holds a reference to the search engine, so the engine
// is made first, and the centre panel is given the adapter last.
ComponentIntegrator::ComponentIntegrator (LeftPanel* left, CenterPanel* center, RightPanel* right,
                                          ConfigurationManager* config, SqliteDatabase* db)
    : leftPanel (left), centerPanel (center), rightPanel (right), configManager (config), database (db),
      galaxyDbSuspend (std::make_shared<GalaxyDbSuspendState>()),
      shutdownFlag (std::make_shared<std::atomic<bool>> (false))
{
    fileScanner = std::make_unique<FileScannerService>();
    // Each file's galaxy vector is computed while the scan has it parsed.
    fileScanner->setAnalysisStep (GalaxyFeatureExtractor::addToScanAnalysis);
    searchEngine = std::make_unique<SearchEngine>();
    LogManager::info ("SearchEngine initialized");
    layoutEngine = std::make_unique<GalaxyLayoutEngine>();

    if (database != nullptr)
    {
        fileScanner->setDatabase (database);
        searchEngine->setDatabase (database);
        searchEngine->setHeldRows ([this] { return heldRows(); });
        LogManager::info ("SearchEngine database connection established");
    }

    librarySearch = std::make_unique<SearchEngineLibrarySearch> (*searchEngine);

    if (centerPanel != nullptr)
    {
        centerPanel->searchEngine = librarySearch.get();

        if (configManager != nullptr)
            centerPanel->setConfigurationManager (configManager);
    }
}

ComponentIntegrator::~ComponentIntegrator()
{
    // Must come first: running jobs and queued messages read this flag, and the wait below would
    // last longer if jobs did not know they should end.
    shutdownFlag->store (true);
    fileScanner.reset();

    // Jobs test shutdownFlag between steps; wait for the ones still inside a step, however
    // long: they use the library, which may go once this object has.
    jobs.waitForAll();

    stopTimer();
    configSaveTimer.reset();
    layoutSave.reset();

    if (genreManager != nullptr)
        genreManager->removeListener (this);

    // The panel's pointer is cleared only while it still leads to this object's search, so a
    // search that something else has installed since stays in place.
    if (centerPanel != nullptr && centerPanel->searchEngine == librarySearch.get())
        centerPanel->searchEngine = nullptr;

    detachFromPanels();
}

void ComponentIntegrator::detachFromPanels()
{
    // The panels outlive us and still have messages queued (a header change, a click):
    // none of them may reach this object once it is gone.
    if (resultsTable != nullptr)
    {
        resultsTable->removeListener (this);
        resultsTable->onRowMouseDown = nullptr;
        resultsTable->whyFileIsUnread = nullptr;
    }

    if (leftPanel != nullptr)
    {
        leftPanel->onFolderCheckRequested = nullptr;
        // The list being counted is compared by address: only when the collections follow this
        // object's own list are they cut loose from it.
        if (auto* collections = leftPanel->smartCollections.get())
        {
            collections->removeListener (this);
            // The library list goes with this object.
            if (&collections->countedFiles() == &globalFileList)
                collections->followFileList (nullptr);
        }

        if (auto* tree = leftPanel->folderTree.get())
        {
            tree->onMidiFilesDropped = nullptr;
            tree->onSetGenreForFolder = nullptr;
            tree->onSetTypeForFolder = nullptr;
            tree->onPinFolderToGenre = nullptr;
            tree->onDrumMarkingChanged = nullptr;
            tree->onOfflineLookChanged = nullptr;
        }
    }

    if (centerPanel != nullptr)
    {
        centerPanel->onFileSelected = nullptr;
        centerPanel->onPlayButtonClicked = nullptr;
        centerPanel->onSortChanged = nullptr;
        centerPanel->onTableLayoutChanged = nullptr;
        centerPanel->onAutoPlayChanged = nullptr;
        centerPanel->onSeekRequested = nullptr;
        centerPanel->onSpeedChanged = nullptr;
        centerPanel->onMasterTempoChanged = nullptr;
        centerPanel->onMidiFilesDropped = nullptr;
    }

    if (galaxyRenderer != nullptr)
    {
        galaxyRenderer->onPointClicked = nullptr;
        galaxyRenderer->onScopeChipCleared = nullptr;
        galaxyRenderer->getTooltipInfo = nullptr;
        galaxyRenderer->onPointContextMenu = nullptr;
        galaxyRenderer->getThumbnailImage = nullptr;
        galaxyRenderer->onPointDragRequested = nullptr;
        galaxyRenderer->onGridRequested = nullptr;
        galaxyRenderer->onViewModeChanged = nullptr;
    }
}

//==============================================================================
// Wiring

void ComponentIntegrator::setupIntegration()
{
    // Runs after construction, in an order that matters: the table and the map are looked up
    // first, then their callbacks are set, and only then is a folder chosen, since choosing one
    // already works through that wiring.
    if (configManager != nullptr)
    {
        backgroundScanEnabled = configManager->getConfiguration().backgroundScanEnabled;
        backgroundScanFolderIndex = 0;
        backgroundScanComplete = false;
        LogManager::debug ("Background scan: Ready to scan folders");
    }

    startTimer (100);

    if (centerPanel != nullptr)
    {
        // A table or renderer that was set earlier is kept, so running the setup again does not
        // replace it.
        if (resultsTable == nullptr)
            resultsTable = centerPanel->getResultsTable();
        if (galaxyRenderer == nullptr)
            galaxyRenderer = dynamic_cast<GalaxyRenderer*> (centerPanel->getGalaxyView());

        installCenterPanelCallbacks();
    }

    if (leftPanel != nullptr)
    {
        if (leftPanel->smartCollections != nullptr)
            leftPanel->smartCollections->addListener (this);

        leftPanel->onFolderCheckRequested = [this] (const juce::File& folder) { runIncrementalFolderCheck (folder); };
        // A drive back, or another at its place: the details of the chosen row say so now.
        if (auto* tree = leftPanel->folderTree.get())
            tree->onOfflineLookChanged = [this] {
                if (rightPanel != nullptr)
                    rightPanel->refreshSelectedFileOffline();
            };
    }

    // The window draws while the library is read; the chosen folder fills in when it lands.
    reloadGlobalFileListInBackground();

    if (resultsTable != nullptr)
    {
        // From here on the table reports to this object as a listener as well as through the
        // centre panel's callbacks, so one press can arrive twice. playButtonClicked filters out
        // the second report.
        resultsTable->addListener (this);
        if (database != nullptr)
            resultsTable->setDatabase (database);
        resultsTable->onRowMouseDown = [this] {
            if (rightPanel != nullptr)
                rightPanel->saveDescription();
        };
        // The destructor resets the scanner well before it removes this callback from the table,
        // so a null scanner has to be an acceptable answer here: it gives an empty reason.
        resultsTable->whyFileIsUnread = [this] (const juce::String& path) {
            return fileScanner != nullptr ? fileScanner->whyUnreadable (path) : juce::String();
        };
    }

    if (leftPanel != nullptr && leftPanel->folderTree != nullptr)
    {
        auto* tree = leftPanel->folderTree.get();
        if (database != nullptr)
            tree->database = database;

        tree->onMidiFilesDropped = [this] (const juce::StringArray& files, const juce::File& target, bool move) {
            importMidiFiles (files, target, move);
        };
        tree->onSetGenreForFolder = [this] (const juce::File& folder, const juce::String& genre) {
            applyFolderGenre (folder, genre);
        };
        tree->onSetTypeForFolder = [this] (const juce::File& folder) { applyFolderType (folder, {}); };
        tree->onPinFolderToGenre = [this] (const juce::File& folder, const juce::String& genre) {
            pinFolderToGenre (folder, genre);
        };
        tree->onDrumMarkingChanged = [this] { drumMarkingChanged(); };
        tree->onDrumMarkingRefused = [this] (const juce::File& folder) {
            // The first cause that applies is named. The missing database has to be tested first,
            // because the two questions after it are put to the library.
            const auto why = database == nullptr                 ? juce::String ("no library")
                             : libraryFile().isLibraryFileLost() ? libraryFile().describeLibraryFileState (libraryFile().checkLibraryFile())
                                                                 : juce::String ("the library refused the change");
            LogManager::info ("Not stored: the drum mark of " + folder.getFullPathName() + " - " + why);
            if (onNotice)
                onNotice ("The drum mark of \"" + folder.getFileName() + "\" could not be saved (" + why + ")");
        };

        const auto folders = database != nullptr ? database->getEnabledWatchedFolders() : std::vector<WatchedFolder>();
        // With no enabled folder there is nothing to list, so an empty table is shown instead of
        // whatever it held before.
        if (folders.empty())
        {
            if (centerPanel != nullptr)
                centerPanel->clearResults();
        }
        else
        {
            tree->setWatchedFolders (folders);
            const auto last = configManager != nullptr ? configManager->getConfiguration().lastSelectedFolder
                                                       : juce::String();

            // A folder removed from the library since may still be on the disk: it is
            // restored only while it lies at or below a watched folder.
            const auto inLibrary = std::any_of (folders.begin(), folders.end(), [&] (const WatchedFolder& folder) {
                return GlobalFileList::isAtOrBelow (last, folder.folderPath);
            });

            // The flag lets this branch run once for each object. The folder must also still exist
            // on the disk: one on a drive that is away fails the test, and the first watched
            // folder is tried instead.
            if (last.isNotEmpty() && ! lastFolderRestored && inLibrary && juce::File (last).isDirectory())
            {
                lastFolderRestored = true;
                onFolderSelected (juce::File (last));

                // Marked in the tree once the tree has built its rows.
                juce::Timer::callAfterDelay (1500, [weak = juce::WeakReference<ComponentIntegrator> (this), last] {
                    // This runs 1.5 seconds later, when the window may have been closed. The weak
                    // reference is tested before any member is read through it.
                    if (weak != nullptr && weak->leftPanel != nullptr && ! weak->shutdownFlag->load())
                        weak->leftPanel->selectFolder (juce::File (last));
                });
            }
            else
            {
                // The fallback when no earlier choice can be restored. If this folder cannot be
                // reached either, the table is emptied.
                const juce::File first (folders.front().folderPath);
                if (first.isDirectory())
                    onFolderSelected (first);
                else if (centerPanel != nullptr)
                    centerPanel->clearResults();
            }
        }
    }

    FirstPaintReport::step ("folder chosen");
    loadLayoutSettings();
    FirstPaintReport::step ("layout settings");
    installGalaxyCallbacks();
    // The vector check is put off while the file list is still being read in the background, and
    // the flag remembers that it is owed.
    if (globalFileListLoading)
        galaxyCheckWaitsForFileList = true;
    else
        checkGalaxyVectors();
}

// A new engine knows nothing of the saved speed and tempo, so they are passed on here.
// installCenterPanelCallbacks shows the same stored values in the controls, which keeps the two in
// agreement.
void ComponentIntegrator::setPlaybackEngine (PlaybackEngine* engine)
{
    playbackEngine = engine;

    if (playbackEngine != nullptr && configManager != nullptr)
    {
        const auto& config = configManager->getConfiguration();
        playbackEngine->setSpeedMultiplier (config.speedMultiplier);
        playbackEngine->setMasterTempo (config.masterTempoEnabled, config.masterTempoBPM);
    }
}

// The manager held until now is told to drop this listener, so it must still be alive when another
// one, or null, is set. The same holds for the destructor. Setting the same manager again returns
// early and does not register twice.
void ComponentIntegrator::setGenreManager (GenreManager* manager)
{
    if (genreManager == manager)
        return;

    if (genreManager != nullptr)
        genreManager->removeListener (this);

    genreManager = manager;

    if (genreManager != nullptr)
        genreManager->addListener (this);

    if (centerPanel != nullptr)
        centerPanel->genreManager = manager;
    if (resultsTable != nullptr)
        resultsTable->setGenreManager (manager);
    if (leftPanel != nullptr && leftPanel->folderTree != nullptr)
        leftPanel->folderTree->genreManager = manager;
}

void ComponentIntegrator::installCenterPanelCallbacks()
{
    auto* panel = centerPanel;
    panel->onFileSelected = [this] (const MidiFileInfo& info, int row) { onFileSelected (info, row); };
    panel->onPlayButtonClicked = [this] (int row) { playButtonClicked (row); };

    // Restoring a layout moves and resizes columns, which raises the same callbacks as a user's
    // change. Without these two tests a half restored layout would be saved over the stored one.
    auto saveUnlessRestoring = [this] {
        if (resultsTable != nullptr && ! resultsTable->isRestoringLayout && ! layoutSaveSuppressed)
            saveLayoutSettings();
    };
    panel->onSortChanged = [saveUnlessRestoring] (int, bool) { saveUnlessRestoring(); };
    panel->onTableLayoutChanged = saveUnlessRestoring;

    panel->onAutoPlayChanged = [this] (bool enabled) {
        if (resultsTable != nullptr)
            resultsTable->setAutoPlayEnabled (enabled);
        // The configuration is written only when the value differs, so a callback that repeats the
        // current state causes no save.
        if (configManager != nullptr && configManager->getConfiguration().autoPlayEnabled != enabled)
        {
            configManager->getConfiguration().autoPlayEnabled = enabled;
            configManager->saveConfiguration (configManager->getConfiguration());
        }
    };
    panel->onSeekRequested = [this] (float position) {
        if (onSeek)
            onSeek (position);
    };
    panel->onSpeedChanged = [this] (double multiplier) {
        // The engine gets the new speed before playback is restarted below, so the restarted file
        // plays at it. The tempo callback that follows keeps the same order.
        if (playbackEngine != nullptr)
            playbackEngine->setSpeedMultiplier (multiplier);
        if (configManager != nullptr)
        {
            configManager->getConfiguration().speedMultiplier = multiplier;
            configManager->saveConfiguration (configManager->getConfiguration());
        }
        restartPlaybackIfPlaying();
    };
    panel->onMasterTempoChanged = [this] (bool enabled, double bpm) {
        if (playbackEngine != nullptr)
            playbackEngine->setMasterTempo (enabled, bpm);
        if (configManager != nullptr)
        {
            configManager->getConfiguration().masterTempoEnabled = enabled;
            configManager->getConfiguration().masterTempoBPM = bpm;
            configManager->saveConfiguration (configManager->getConfiguration());
        }
        restartPlaybackIfPlaying();
    };
    panel->onMidiFilesDropped = [this] (const juce::StringArray& files, const juce::File& target, bool move) {
        // While the collections tab is active, files dropped on the centre panel are ignored;
        // otherwise they take the same import path as files dropped on the folder tree.
        if (leftPanel != nullptr && leftPanel->isCollectionsTabActive)
            return;
        importMidiFiles (files, target, move);
    };

    if (configManager != nullptr)
    {
        const auto& config = configManager->getConfiguration();
        panel->restoreSpeedControls (config.speedMultiplier, config.masterTempoEnabled, config.masterTempoBPM);
    }
}

void ComponentIntegrator::restartPlaybackIfPlaying()
{
    // Has three outcomes. With only the engine playing, it is stopped and started. With the
    // plug-ins reached by its stop and a restart callback set, the engine is left alone and that
    // callback does the work. With the engine stopped, the callback is still called if there is
    // one, and nothing else happens.
    if (playbackEngine == nullptr)
        return;

    // While the plug-ins play, they are restarted once with the new file; a stop and
    // start of the engine would send them STOP, the file and PLAY a second time.
    const bool pluginsPlay = playbackEngine->stopReachesPlugins() && playbackEngine->onRestartPluginPlayback;

    if (playbackEngine->getPlayState() == PlaybackEngine::Playing && ! pluginsPlay)
    {
        playbackEngine->stop();
        playbackEngine->play();
    }

    // The engine only follows the plug-ins, so it may be stopped while they play.
    if (playbackEngine->onRestartPluginPlayback)
        playbackEngine->onRestartPluginPlayback();
}

// Background work that uses the library should start here rather than on a thread of its own,
// because the destructor waits for these jobs and no others. Each job should test shutdownFlag
// between its steps, or closing has to wait for all of it.
void ComponentIntegrator::launchJob (std::function<void()> work)
{
    jobs.launch (std::move (work));
}

//==============================================================================
// Play and selection

void ComponentIntegrator::onFileSelected (const MidiFileInfo& info, int row)
{
    // The row is not needed, since the file is identified by its path; a click on the map passes
    // -1.
    juce::ignoreUnused (row);

    if (rightPanel == nullptr)
        return;

    // While background work holds the library the list's copy is shown, which holds
    // every edit made meanwhile: the click is answered at once, not after that work.
    auto shown = info;
    // The library's record is preferred because it may be newer than the table's copy. If the
    // library has no such record, the table's copy is shown.
    if (database != nullptr && info.filePath.isNotEmpty() && ! database->isHeldByOtherWork())
        if (const auto record = database->getFileByPath (info.filePath))
        {
            shown = GlobalFileList::entryFromRecord (*record);
            unsavedEdits.applyTo (shown); // the library's copy lacks what it could not save
        }

    rightPanel->setSelectedFile (shown.id, shown);

    // The row stays; the user hears why nothing of it can be shown or played.
    if (const auto refusal = midiFileRefusal (juce::File (shown.filePath)); refusal.failed())
        noticeAboutFile (shown.filePath, refusal.getErrorMessage());
}

// Brings the table's selection in line with a file chosen elsewhere. The found entry's path is
// compared once more, and on any mismatch the selection is cleared rather than left on another
// file. Notifications are off, so the change is not reported as if the user had clicked the row.
void ComponentIntegrator::showSelectedFileInTable (const juce::String& path)
{
    if (resultsTable == nullptr)
        return;

    const int fileIndex = resultsTable->findFileIndexForPath (path, -1);
    const auto* info = resultsTable->getFileInfoForFileIndex (fileIndex);

    if (info != nullptr && info->filePath == path)
        resultsTable->selectFileIndices ({fileIndex}, juce::dontSendNotification);
    else
        resultsTable->setSelectedRows ({}, juce::dontSendNotification);
}

void ComponentIntegrator::playButtonClicked (int row)
{
    // The table reports each click to the centre panel and to us: one press, one action.
    // A stop while something is shown playing is never a repeat: the play since the last
    // stop may have come from the right panel or the map, which do not pass here.
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const bool stopWhilePlaying = row < 0 && ((rightPanel != nullptr && rightPanel->isPlaying) || (playbackEngine != nullptr && playbackEngine->getPlayState() == PlaybackEngine::Playing));
    // A report for row 5 at 1000 ms makes another for row 5 at 1120 ms a repeat, which is dropped,
    // while row 6 at 1120 ms goes through. A second stop within the window goes through as long as
    // something is playing.
    if (row == lastPlayClickRow && now - lastPlayClickTime < 200.0 && ! stopWhilePlaying)
        return;

    // Stored before the work starts, so a press that ends in a refusal is also protected from its
    // own second report.
    lastPlayClickRow = row;
    lastPlayClickTime = now;

    // A negative row stands for stop, whichever row was playing. The map uses it for a click on
    // the playing point.
    if (row < 0)
        return stopAndShowStopped();

    const auto* shown = shownFileAt (row);
    if (shown == nullptr)
        return;

    const auto path = shown->filePath;

    // The table already shows the row as playing; a file gone from the disk plays nothing.
    if (! fileCanBePlayed (path))
        return stopAndShowStopped();

    // Local playback and the plug-ins' copy both take the file's octave shift from the engine.
    if (playbackEngine != nullptr)
        playbackEngine->setTransposition (12 * (resultsTable != nullptr ? resultsTable->getOctaveShift (row) : shown->octaveOffset));

    // The active output sends the file to the plug-ins itself: one file and one play per press.
    if (onPlayFile && ! onPlayFile (path))
        return stopAndShowStopped();

    // One play state, shown by the row and by the right panel.
    if (resultsTable != nullptr)
        resultsTable->showFileAsPlaying (row);
    if (rightPanel != nullptr)
        rightPanel->showPlaying (true);

    // Reached only once the play was accepted, so a refused or missing file adds nothing to the
    // play count.
    recordPlay (path);

    // The second report of this press comes once the start is done, which may take
    // longer than the guard's window.
    lastPlayClickTime = juce::Time::getMillisecondCounterHiRes();
}

// Also the way out for a play that could not start, since the row may already look as if it were
// playing. onStopPlayback is called whether or not the engine was playing, because other outputs
// can play while the engine stands still. The row -1 means that no row is shown as playing.
void ComponentIntegrator::stopAndShowStopped()
{
    if (playbackEngine != nullptr && playbackEngine->getPlayState() == PlaybackEngine::Playing)
        playbackEngine->stop();
    if (onStopPlayback)
        onStopPlayback();
    if (resultsTable != nullptr)
        resultsTable->showFileAsPlaying (-1);
    if (rightPanel != nullptr)
        rightPanel->showPlaying (false);
}

// An empty path is refused. A path that is not absolute passes without a look at the disk. For an
// absolute path the answer depends on AwayPlaces: an empty reason means yes, and any other is
// logged and shown to the user.
bool ComponentIntegrator::fileCanBePlayed (const juce::String& path)
{
    // A file at an offline row's path is not the row's: nothing of it is played or counted.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return path.isNotEmpty();
    const auto refusal = AwayPlaces::refusalOf (path);
    if (refusal.isEmpty())
        return true;

    LogManager::info ("Not played, the row's file may not be read (" + refusal + "): " + path);
    noticeAboutFile (path, refusal + ": nothing was played");
    return false;
}

// The callback that takes the path is preferred, as it can say which file is meant. The general
// one gets the text alone, and with neither set the notice is dropped.
void ComponentIntegrator::noticeAboutFile (const juce::String& path, const juce::String& text)
{
    if (onFileNotice)
        onFileNotice (path, text);
    else if (onNotice)
        onNotice (text);
}

void ComponentIntegrator::recordPlay (const juce::String& path)
{
    if (database == nullptr || path.isEmpty())
        return;

    // Taken once, when the play begins, so the journal and an edit kept in memory carry the same
    // moment however late the job runs.
    const auto playedAt = juce::Time::currentTimeMillis();
    // Kept outside the library before the job runs: a kill meanwhile loses no play.
    if (const int at = globalFileList.indexOfPath (path); at >= 0 && userFieldJournal != nullptr)
        userFieldJournal->addPlay (path, globalFileList[at].playCount, playedAt, journalContentOf (path));
    // The job works with its own copy of the database pointer and does not follow the weak
    // reference, which belongs to the message thread. The pointer stays usable because the
    // destructor waits for the job.
    launchJob ([weak = juce::WeakReference<ComponentIntegrator> (this), flag = shutdownFlag, db = database, path, playedAt] {
        if (flag->load())
            return;
        bool refused = false;
        if (const auto record = db->getFileByPath (path))
            refused = ! db->updatePlaybackTracking (record->id);
        else
            refused = LibraryFileLife::of (*db).isLibraryFileLostInPlace(); // the row cannot be read, nor the play stored

        // The job ends without waiting for this message, so the destructor can be done before it
        // is delivered. That is why the flag and the weak reference are tested again here.
        juce::MessageManager::callAsync ([weak, flag, path, refused, playedAt] {
            if (flag->load() || weak == nullptr)
                return;
            // Counted in memory while the library file is missing, and saved with the other edits.
            if (refused && LibraryFileLife::of (*weak->database).isLibraryFileLost())
            {
                LogManager::info ("Kept in memory, not saved: a play of " + path);
                weak->unsavedEdits.keepPlay (path, playedAt);
            }
            // Runs whether or not the library took the play, so the table shows the new count in
            // both cases.
            weak->updatePlaybackTrackingAndRefresh (path);
        });
    });
}

void ComponentIntegrator::collectionEditRequested (const juce::String& name)
{
    if (mainComponent == nullptr)
        return;

    // The list names its entries; the editor preselects by id.
    juce::String id;
    // The first collection with this name wins. If none has it, the editor is opened with an empty
    // id.
    if (flexibleCollections != nullptr)
        for (const auto& collection : flexibleCollections->getAllCollections())
            if (collection.name == name)
            {
                id = collection.id;
                break;
            }
    mainComponent->showSmartCollectionEditor (id);
}

void ComponentIntegrator::genreEditRequested (const juce::String& name)
{
    if (mainComponent != nullptr)
        mainComponent->showGenreEditor (name);
}

//==============================================================================
// Table layout

void ComponentIntegrator::loadLayoutSettings()
{
    if (configManager == nullptr)
        return;

    // A copy, not a reference: the restore below runs from a later message and must see the values
    // as they are now, even if the live configuration changes in between.
    const auto config = configManager->getConfiguration();

    if (resultsTable != nullptr)
    {
        // Held from now until the queued restore has run. A header change in that gap would
        // otherwise save the table's default layout over the user's.
        layoutSaveSuppressed = true;
        juce::Component::SafePointer<SearchResultsTable> table (resultsTable);
        juce::MessageManager::callAsync (
            [weak = juce::WeakReference<ComponentIntegrator> (this), flag = shutdownFlag, table, config] {
                if (flag->load() || weak == nullptr)
                    return;
                if (table != nullptr)
                    restoreColumnLayout (*table, config);
                // Cleared even when the table has gone or nothing could be restored, as saving
                // would otherwise stay blocked for good.
                weak->layoutSaveSuppressed = false;
            });

        resultsTable->setAutoPlayEnabled (config.autoPlayEnabled);
    }

    if (centerPanel != nullptr && centerPanel->autoPlayToggle != nullptr)
        centerPanel->autoPlayToggle->setToggleState (config.autoPlayEnabled, juce::dontSendNotification);
}

// Returns true when the columns were restored, either by adjusting widths or by rebuilding the
// header. False means the columns were left as they are, though the sort column may already have
// been set, since that happens first.
bool ComponentIntegrator::restoreColumnLayout (SearchResultsTable& table,
                                               const ConfigurationManager::Configuration& config)
{
    // Puts the old value back on each of the return paths below, so no exit can leave the table
    // marked as restoring.
    const juce::ScopedValueSetter<bool> restoring (table.isRestoringLayout, true);
    table.layoutChangeCounter = 0;

    const auto& columns = table.getColumns();
    const auto findColumn = [&columns] (int id) -> const SearchResultsTable::ColumnInfo* {
        for (const auto& column : columns)
            if (column.id == id)
                return &column;
        return nullptr;
    };

    // The saved number is taken as a column id first. If no column has that id, it is read as a
    // position: a saved 0 in a table without a column 0 sorts by the first column in the list.
    if (findColumn (config.sortColumn) != nullptr)
        table.setSortColumnById (config.sortColumn, config.sortAscending);
    else if (config.sortColumn >= 0 && config.sortColumn < (int) columns.size())
        table.setSortColumnById (columns[(size_t) config.sortColumn].id, config.sortAscending);

    if (config.columnOrder.isEmpty() || config.columnWidths.isEmpty())
        return false;

    // Layouts saved before four of today's columns existed get them at their places, as
    // wide as a new table makes them.
    auto order = config.columnOrder;
    auto widths = config.columnWidths;
    // Each entry names a column and the one it follows. They are handled in order, and 20 must
    // come before 19, which is placed after it. A saved order 1, 5, 2, 8 becomes 1, 5, 17, 2, 18,
    // 8, 20, 19.
    const struct
    {
        const char* id;
        const char* after;
    } added[] = {{"17", "5"}, {"18", "2"}, {"20", "8"}, {"19", "20"}};

    for (const auto& column : added)
    {
        if (order.contains (column.id))
            continue;
        const auto* info = findColumn (juce::String (column.id).getIntValue());
        const int width = info != nullptr ? info->width : 80;
        const auto at = order.indexOf (column.after);
        if (at >= 0)
        {
            order.insert (at + 1, column.id);
            // The width goes in at the same place as the id, to keep the two lists in step. A
            // width list that is shorter than the order would put that place past its end, so the
            // index is limited to its size.
            widths.insert (juce::jmin (at + 1, widths.size()), width);
        }
        else
        {
            order.add (column.id);
            widths.add (width);
        }
    }

    auto& header = table.getHeader();

    // With the order unchanged it is enough to set the widths that differ, which avoids removing
    // and rebuilding the header.
    if (order == table.getColumnOrder())
    {
        bool changed = false;
        for (int i = 0; i < juce::jmin (order.size(), widths.size()); ++i)
        {
            const auto id = order[i].getIntValue();
            if (header.getColumnWidth (id) != widths[i])
            {
                header.setColumnWidth (id, widths[i]);
                changed = true;
            }
        }
        if (changed)
            LogManager::info ("Column widths updated without recreation");
        header.setVisible (true);
        header.resized();
        // Widths saved while a similarity list showed must not show its column now.
        table.applySimilarityColumnRule();
        table.repaint();
        return true;
    }

    // A layout that names columns this table no longer has, or lacks some of them (a
    // hidden column), still restores every column it names that exists.
    juce::StringArray known;
    // Ids the table does not know are dropped, and so are repeats, because the header expects each
    // column id once.
    for (const auto& id : order)
        if (findColumn (id.getIntValue()) != nullptr && ! known.contains (id))
            known.add (id);

    // Counts in the saved order, not in the completed one: the columns inserted above exist in the
    // table, so counting them would hide that nothing the user saved still matches.
    const auto savedKnown = std::count_if (config.columnOrder.begin(), config.columnOrder.end(),
                                           [&] (const juce::String& id) { return findColumn (id.getIntValue()) != nullptr; });
    if (savedKnown == 0)
    {
        LogManager::info ("Column layout not restored: no saved column matches this table");
        return false;
    }

    // Hidden while its columns are removed and added one by one, and shown again once the set is
    // complete.
    header.setVisible (false);
    header.removeAllColumns();

    for (const auto& id : known)
    {
        const auto* column = findColumn (id.getIntValue());
        // The place is looked up in the full order, because dropped ids shift the positions in the
        // filtered list. With order 3, 99, 7 and widths 100, 50, 120, where 99 is unknown, column
        // 7 is second in the filtered list but still gets 120.
        const auto savedAt = order.indexOf (id);
        // A width that is missing or negative falls back to the column's own default.
        const auto width = savedAt < widths.size() && widths[savedAt] >= 0 ? widths[savedAt] : column->width;
        auto flags = juce::TableHeaderComponent::visible | juce::TableHeaderComponent::resizable | juce::TableHeaderComponent::draggable | juce::TableHeaderComponent::appearsOnColumnMenu;
        if (column->sortable)
            flags |= juce::TableHeaderComponent::sortable;
        // Columns 4 and 13 may be dragged far wider than the rest, which stop at 400. In the call
        // below, column 18 is the one without the minimum of 80, so it can shrink to nothing.
        const auto maxWidth = column->id == 4 || column->id == 13 ? 10000 : 400;
        header.addColumn (column->name, column->id, width, column->id == 18 ? 0 : 80, maxWidth, flags);
    }

    table.layoutChangeCounter = 0;
    header.setVisible (true);
    header.resized();
    table.applySimilarityColumnRule();
    table.repaint();
    return true;
}

void ComponentIntegrator::saveLayoutSettings()
{
    // Posted as a message, so the table is read after the header change that asked for the save
    // has been dealt with.
    juce::MessageManager::callAsync ([weak = juce::WeakReference<ComponentIntegrator> (this), flag = shutdownFlag] {
        if (flag->load() || weak == nullptr || weak->resultsTable == nullptr || weak->configManager == nullptr)
            return;

        if (weak->layoutSaveSuppressed)
        {
            // A restore is still pending, so the request is tried again after 300 ms rather than
            // lost. This repeats until the suppression ends or the object goes.
            juce::Timer::callAfterDelay (300, [weak, flag] {
                if (! flag->load() && weak != nullptr)
                    weak->saveLayoutSettings();
            });
            return;
        }

        // Made at the first request and then reused, so that its throttling covers a whole run of
        // changes. The plain pointer is enough, since this object owns the timer and resets it in
        // its destructor.
        if (weak->layoutSave == nullptr)
            weak->layoutSave = std::make_unique<ThrottledSave> ([raw = weak.get()] { raw->writeLayoutIfChanged(); });
        weak->layoutSave->request();
    });
}

// Returns true when something was written. The table's order, widths and sort are compared with
// the stored ones first, so a column dragged away and back again costs no write to the disk.
bool ComponentIntegrator::writeLayoutIfChanged()
{
    if (configManager == nullptr || resultsTable == nullptr)
        return false;

    // A reference to the live configuration: the new values are in it before it is saved, and the
    // next comparison is made against them.
    auto& config = configManager->getConfiguration();
    const auto order = resultsTable->getColumnOrder();
    const auto widths = resultsTable->getColumnWidths();
    const auto sortColumn = resultsTable->getSortColumnId();
    const auto ascending = resultsTable->isSortedForwards();

    if (order == config.columnOrder && widths == config.columnWidths && sortColumn == config.sortColumn && ascending == config.sortAscending)
        return false;

    config.columnOrder = order;
    config.columnWidths = widths;
    config.sortColumn = sortColumn;
    config.sortAscending = ascending;
    configManager->saveConfiguration (config);
    return true;
}

//==============================================================================
// Galaxy

namespace
{
// The hover card of a point: the record's fields, and "drums" for a file kept in a drum folder.
GalaxyRenderer::TooltipInfo galaxyTooltipFor (SqliteDatabase* database, int fileId)
{
    // Returned empty when there is no database or the file's record has gone, which can happen
    // while the map still shows its point.
    GalaxyRenderer::TooltipInfo info;
    if (database == nullptr)
        return info;

    const auto record = database->getFileById (fileId);
    if (record == nullptr)
        return info;

    info.fileName = record->fileName;
    info.key = record->key;
    info.tempo = record->tempo;
    info.bars = record->duration;
    info.noteCount = record->noteCount;
    info.rating = record->rating;
    info.filePath = record->filePath;

    // The added slash makes the match end at a whole folder name: with "/Music/Drums" as the
    // folder, "/Music/Drums/a.mid" lies under it and "/Music/Drums2/a.mid" does not.
    const auto under = [&path = record->filePath] (const juce::String& folder) {
        return folder.isNotEmpty() && path.startsWith (folder + "/");
    };

    bool inDrumFolder = false;
    for (const auto& folder : database->getAllWatchedFolders())
        inDrumFolder = inDrumFolder || (folder.isDrum && under (folder.folderPath));

    // The marked subfolders are only read when no watched drum folder has matched already.
    if (! inDrumFolder)
        for (const auto& folder : database->getAllDrumSubfolderPaths())
            inDrumFolder = inDrumFolder || under (folder);

    // A classification that already mentions drums is kept with all its detail. Any other is
    // replaced by the plain word when the file lies in a drum folder.
    info.classification = inDrumFolder && ! record->midiClassification.contains ("drums") ? juce::String ("drums")
                                                                                          : record->midiClassification;
    return info;
}
} // namespace

void ComponentIntegrator::installGalaxyCallbacks()
{
    if (galaxyRenderer == nullptr)
        return;

    galaxyRenderer->onPointClicked = [this] (int fileId) {
        if (database == nullptr)
            return;

        const auto record = database->getFileById (fileId);

        // A click on the point that is playing stops it and changes nothing else.
        if (record != nullptr && playbackEngine != nullptr && playbackEngine->getPlayState() == PlaybackEngine::Playing && playbackEngine->currentFilePath == record->filePath)
        {
            // This goes through the guard against double clicks, which lets a stop pass while the
            // engine is playing.
            playButtonClicked (-1);
            return;
        }

        if (record == nullptr)
            return;

        // The file is selected before it is known whether it can be played, so its details appear
        // even when the play is refused below.
        onFileSelected (GlobalFileList::entryFromRecord (*record), -1);
        showSelectedFileInTable (record->filePath);

        if (! fileCanBePlayed (record->filePath))
            return;

        if (playbackEngine == nullptr)
            return;

        if (playbackEngine->getPlayState() == PlaybackEngine::Playing)
            playbackEngine->stop();

        const auto path = record->filePath;
        // Twelve semitones to the octave: an offset of -1 gives -12. It is set before the start so
        // that the file begins at the shifted pitch.
        playbackEngine->setTransposition (12 * record->octaveOffset);
        // When set, this callback starts the file and says whether it could; the engine is started
        // directly only without it. After a refusal nothing is shown as playing and no play is
        // recorded.
        if (onPlayFile)
        {
            if (! onPlayFile (path))
                return;
        }
        else
            playbackEngine->startPlayback (path);

        if (rightPanel != nullptr)
            rightPanel->showPlaying (true);

        recordPlay (path);

        if (galaxyRenderer != nullptr)
        {
            galaxyRenderer->playingFileId = fileId;
            galaxyRenderer->repaint();
            // The focus moves in a later message, after the current click has been handled, and
            // the safe pointer covers a renderer closed before then.
            juce::MessageManager::callAsync ([renderer = juce::Component::SafePointer<GalaxyRenderer> (galaxyRenderer)] {
                if (renderer != nullptr)
                    renderer->grabKeyboardFocus();
            });
        }
    };

    galaxyRenderer->onScopeChipCleared = [this] {
        scopeFileIds.clear();
        scopeFileIdsValid = false;
        syncGalaxyScopeUi();
    };

    installGalaxyPointCallbacks();

    galaxyRenderer->getTooltipInfo = [this] (int fileId) { return galaxyTooltipFor (database, fileId); };
}

void ComponentIntegrator::loadGalaxyIntoRenderer()
{
    if (galaxyRenderer == nullptr || database == nullptr)
        return;

    if (galaxyLoader == nullptr)
    {
        // The loader is made once, at the first load, and shares the shutdown flag, so it can tell
        // that this object is closing.
        galaxyLoader = std::make_unique<GalaxyMapLoader> (database, galaxyDbSuspend, shutdownFlag);
        galaxyLoader->onStatusMessage = [this] (const juce::String& text) {
            if (galaxyRenderer != nullptr)
                galaxyRenderer->setStatusMessage (text);
        };
        // No stored layout: the map shows its empty text instead of "Loading" for good, and
        // the upkeep lays it out once enough files have vectors.
        galaxyLoader->getUnstoredLayout = [this] {
            return layoutUpdater != nullptr ? layoutUpdater->getUnstoredLayout() : std::vector<GalaxyLayoutEngine::LayoutPoint>();
        };
        galaxyLoader->onEmptyLayout = [this] {
            if (galaxyRenderer != nullptr)
                galaxyRenderer->setPoints ({});
            if (vectorUpkeep != nullptr)
                vectorUpkeep->enrichGalaxyVectors();
        };
        galaxyLoader->onPointsLoaded = [this] (GalaxyMapLoader::Loaded& loaded) {
            // Only the newest load may fill the map. If a second load starts while the first is
            // running, the stored number is the second's, and the first one's points are dropped
            // when they arrive.
            if (galaxyRenderer == nullptr || loaded.generation != galaxyLoadGeneration.load())
                return;
            std::vector<GalaxyRenderer::PointData> points;
            points.reserve (loaded.points.size());
            for (const auto& point : loaded.points)
                points.push_back (GalaxyRenderer::PointData::fromMapPoint (point));
            galaxyRenderer->setPoints (std::move (points));
            galaxyRenderer->setStatusMessage ({});
            giveBackFreedMemory(); // the load's rows, and the points it handed over
            syncGalaxyScopeUi();
            // A grid that was asked for before the points arrived is settled here: stored grid
            // positions answer the request, otherwise they are computed now. If the map came back
            // empty, the request stays open for a later load.
            if (galaxyGridPending && loaded.hasGridPositions)
                galaxyGridPending = galaxyGridPendingByUser = false;
            else if (galaxyGridPending && ! galaxyRenderer->points.empty())
                computeEarthCoordsAsync (galaxyGridPendingByUser);
        };
    }

    galaxyRenderer->setStatusMessage (
        "Loading Galaxy - large libraries may take a moment (you can switch to List View meanwhile)");
    // Kept to be compared with the number that comes back with the points.
    galaxyLoadGeneration = galaxyLoader->startLoad();
    galaxyReloadPending = false;
}

void ComponentIntegrator::syncGalaxyScopeUi()
{
    if (galaxyRenderer == nullptr)
        return;

    // Gathers the current folder, the collections, the explicit scope and the library's ids, and
    // leaves the decision to GalaxyScope. Code that changes one of these has to call this method
    // for the map to follow.
    GalaxyScope::Input input;
    input.scopeActive = scopeFileIdsValid;
    input.scopeFileIds = scopeFileIds;
    input.currentFolderName = currentFolder.getFileName();
    input.currentCollection = currentCollectionName;
    input.selectedCollections = selectedCollections;
    input.severalCollections = multiCollectionMode;
    // Read by id alone: making each row's entry stopped the window for a long library.
    input.libraryFileIds.reserve ((size_t) globalFileList.size());
    for (int i = 0; i < globalFileList.size(); ++i)
        input.libraryFileIds.push_back (globalFileList.idAt (i));

    galaxyRenderer->applyScope (GalaxyScope::compute (input));
}

void ComponentIntegrator::invalidateSimilarityIndex()
{
    // All four are cleared together, because similarityIndexById holds positions into the two
    // lists and would point at the wrong entries if it outlived them.
    similarityIndexBuilt = false;
    similarityIndexIds.clear();
    similarityIndexVectors.clear();
    similarityIndexById.clear();
}

std::vector<int> ComponentIntegrator::findSimilarInGalaxy (int fileId, int count)
{
    // One index for every request, built from the stored vectors once and dropped
    // whenever the library changes.
    if (! similarityIndexBuilt && database != nullptr)
    {
        for (auto& [id, vector] : database->getAllGalaxyVectors (0))
        {
            // The size before the two additions is the position this entry is about to take: the
            // first id maps to 0, the next to 1. Swapping these lines would shift every position
            // by one.
            similarityIndexById[id] = similarityIndexIds.size();
            similarityIndexIds.push_back (id);
            similarityIndexVectors.push_back (std::move (vector));
        }
        // Set even when the library holds no vectors, so an empty result is not read again at each
        // request. Without a database it stays false, and a later call tries again.
        similarityIndexBuilt = true;
    }

    const auto source = similarityIndexById.find (fileId);
    // A file without a stored vector has nothing to be compared with, so the answer is an empty
    // list.
    if (source == similarityIndexById.end())
        return {};

    const auto& reference = similarityIndexVectors[source->second];
    std::vector<std::pair<float, int>> ranked;
    for (size_t i = 0; i < similarityIndexIds.size(); ++i)
    {
        // The file itself would win with a distance of 0. Vectors of another length cannot be
        // compared value by value and are left out.
        if (similarityIndexIds[i] == fileId || similarityIndexVectors[i].size() != reference.size())
            continue;
        // The sum of squared differences; the square root is left out because it would not change
        // the ranking. For (1, 2), the vector (4, 6) scores 9 + 16 = 25 and (1, 3) scores 1, so
        // the second is nearer.
        float distance = 0.0f;
        for (size_t d = 0; d < reference.size(); ++d)
            distance += (reference[d] - similarityIndexVectors[i][d]) * (reference[d] - similarityIndexVectors[i][d]);
        ranked.emplace_back (distance, similarityIndexIds[i]);
    }

    // A negative count becomes 0, and a count above the number of candidates is cut down: asking
    // for 10 among 4 gives 4.
    const auto kept = std::min (ranked.size(), (size_t) std::max (0, count));
    // Only the kept part is put in order, which is cheaper than sorting the whole library. Equal
    // distances are ordered by the lower id, so the same library gives the same answer each time.
    std::partial_sort (ranked.begin(), ranked.begin() + (std::ptrdiff_t) kept, ranked.end());
    std::vector<int> ids;
    for (size_t i = 0; i < kept; ++i)
        ids.push_back (ranked[i].second);
    return ids;
}
