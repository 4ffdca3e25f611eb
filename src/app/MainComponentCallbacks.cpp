/*
 * Connects the left, centre and right panels, the status bar and the results table of the main
 * window to the library, search and playback objects behind them. createComponentIntegrator builds
 * the integrator and must run before installLibraryCallbacks, which returns without installing
 * anything if there is none. From then on a panel event runs a lambda that calls the integrator or
 * a playback object, and the integrator reports back through its own hooks to the status bar and
 * the list. The status bar's activity text is shared by timed notices, lasting notices and the
 * similarity search, so the code that clears it first checks that its own text is still there.
 */
#include "ComponentIntegrator.h"
#include "IntegratorHeldRows.h"
#include "MainComponent.h"
#include "controller/view/LearnPillsOverlay.h"
#include "ui/TessaroMessageDialog.h"

#include "collections/SmartCollectionsComponent.h"
#include "config/LogManager.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "library/drives/AwayPlaces.h"
#include "library/scanning/FileScannerService.h"
#include "library/folders/FolderRemovalWorker.h"
#include "library/lists/GlobalFileList.h"
#include "library/lists/RandomSetBuilder.h"
#include "library/lists/SimilarFilesFinder.h"
#include "library/lists/SimilarFilesSearch.h"
#include "library/store/SqliteDatabase.h"
#include "link/SafeLinkManager.h"
#include "modals/ToolOpeners.h"
#include "link/AppIPCServer.h"
#include "link/ProgressCoordinator.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "panels/StatusBarComponent.h"
#include "playback/AudioOutputManager.h"
#include "playback/InternalSynthesizer.h"
#include "playback/OutputSegments.h"
#include "playback/PlaybackEngine.h"
#include "playback/PluginConnectionStatus.h"
#include "playback/PluginOutputRouter.h"
#include "thumbnails/ThumbnailIntegrator.h"

namespace
{
// Gives the text after the last slash, used for log lines: "/Music/a.mid" becomes "a.mid". A path
// without a slash comes back whole.
juce::String fileNameOf (const juce::String& path)
{
    return path.fromLastOccurrenceOf ("/", false, false);
}
} // namespace

// Needs the left panel to exist already, since it is dereferenced here without a test. The other
// objects are handed over as raw pointers, so the integrator owns none of them.
void MainComponent::createComponentIntegrator()
{
    componentIntegrator = std::make_unique<ComponentIntegrator> (leftPanel.get(), centerPanel.get(), rightPanel.get(),
                                                                 configurationManager.get(), database.get());
    auto& ci = *componentIntegrator;
    // These fields are filled before setupIntegration runs, so whatever it sets up can already
    // find the table, the store and the managers.
    ci.resultsTable = resultsTable.get();
    ci.fileStore = midiFileStore.get();
    ci.flexibleCollections = flexibleCollectionManager.get();
    ci.setGenreManager (genreManager.get());
    ci.mainComponent = this;
    ci.userFieldJournal = userFieldJournal.get();

    ci.setupIntegration();
    // The held rows refer to the integrator, so they are made after it. The keeper only gets a raw
    // pointer; ownership stays with keeperRows.
    keeperRows = std::make_unique<IntegratorHeldRows> (ci);
    if (libraryKeeper != nullptr)
        libraryKeeper->setHeldRows (keeperRows.get());

    if (auto* collections = leftPanel->smartCollections.get())
    {
        collections->setFlexibleCollectionManager (flexibleCollectionManager.get());
        collections->rebuildDynamicCollections();
        collections->setGenreManager (genreManager.get());
        collections->rebuildDynamicCollections();
    }
}

//==============================================================================
void MainComponent::setScanning (bool scanning)
{
    // A call that changes nothing stops here. A second "scanning" report in the middle of a scan
    // therefore does not reset the counters or wipe the folder text already on show.
    if (statusBar == nullptr || statusBar->scanning == scanning)
        return;

    statusBar->scanning = scanning;
    // Only the start of a scan clears the counters and the text. Ending one leaves them as they
    // are, so a caller that wants them at zero has to do it, as onScanCompleted does.
    if (scanning)
    {
        statusBar->scanCurrent = 0;
        statusBar->scanTotal = 0;
        statusBar->currentScanFolder = {};
    }
    statusBar->updateLabels();
    statusBar->updateLayout();
}

// Keeps the text at any time but redraws only during a scan. Since setScanning (true) empties this
// text when a scan starts, a caller has to switch scanning on first and set the text second.
void MainComponent::setScanText (const juce::String& text)
{
    if (statusBar == nullptr)
        return;

    statusBar->currentScanFolder = text;
    if (statusBar->scanning)
    {
        statusBar->updateLabels();
        statusBar->updateLayout();
    }
}

// Shows a text in the bar at once and remembers it as either the lasting or the passing notice. A
// passing one is taken down by a timer and uncovers the lasting one; a lasting one also discards
// the passing one, so nothing older can come back over it.
void MainComponent::showStatusNotice (const juce::String& text, bool lasting)
{
    (lasting ? lastingStatusNotice : passingStatusNotice) = text;
    // Every new notice starts as not being about a file. showFileNotice sets the flag again
    // afterwards.
    passingNoticeIsAboutAFile = false;
    if (lasting)
        passingStatusNotice = {};
    // The serial goes up even without a status bar, which makes timers of earlier notices
    // outdated. If notice A took serial 5 and B then took 6, A's timer finds 6 and leaves B alone.
    const int serial = ++statusNoticeSerial;
    if (statusBar == nullptr)
        return;

    statusBar->activityText = text;
    statusBar->updateLabels();
    statusBar->updateLayout();

    if (! lasting)
        endStatusNoticeLater (serial);
}

void MainComponent::showFileNotice (const juce::String& text)
{
    // The order matters: showStatusNotice clears the flag, so setting it before this call would
    // lose it and endFileNotice would then do nothing.
    showStatusNotice (text);
    passingNoticeIsAboutAFile = true;
}

// Returns true if the file must not be opened, having already told the user why; the caller then
// only has to stop. An empty refusal means the path may be opened.
bool MainComponent::refusesToOpen (const juce::String& path)
{
    const auto refusal = AwayPlaces::refusalOf (path);
    if (refusal.isEmpty())
        return false;
    LogManager::info ("Not opened, the row's file may not be read: " + path);
    showFileNotice (refusal + ": nothing was opened");
    return true;
}

// Ends a notice about a file ahead of its timer. Other passing notices are left to run their time.
void MainComponent::endFileNotice()
{
    if (! passingNoticeIsAboutAFile)
        return;
    passingNoticeIsAboutAFile = false;
    ++statusNoticeSerial; // its timer finds a newer serial and leaves the bar alone
    // The stored notice is emptied even when the bar now shows something else, such as the search
    // text. That other text stays, and the ended notice cannot return when it goes.
    const auto ended = std::exchange (passingStatusNotice, juce::String());
    if (statusBar == nullptr || statusBar->activityText != ended)
        return;
    statusBar->activityText = lastingStatusNotice;
    statusBar->updateLabels();
    statusBar->updateLayout();
}

void MainComponent::endStatusNoticeLater (int serial)
{
    // A passing notice gives way to the lasting one (or to nothing) after a while, unless a
    // newer one took its place meanwhile, even one of the same words.
    juce::Timer::callAfterDelay (statusNoticeDurationMs, [safe = juce::Component::SafePointer<MainComponent> (this), serial] {
        // The safe pointer covers a window closed during the delay. An outdated serial means that
        // a newer notice has a timer of its own, or that endFileNotice has already cleaned up.
        if (safe == nullptr || safe->statusNoticeSerial != serial || safe->statusBar == nullptr)
            return;
        // A scan's progress text covered it: it has not been read yet.
        if (safe->statusBar->scanning)
            return safe->endStatusNoticeLater (serial);

        // While a similarity search covers the notice, the texts differ and the bar is not
        // touched. The passing notice is gone all the same, so when the search ends the lasting
        // one is shown.
        const auto ended = std::exchange (safe->passingStatusNotice, juce::String());
        if (safe->statusBar->activityText != ended)
            return;
        safe->statusBar->activityText = safe->lastingStatusNotice;
        safe->statusBar->updateLabels();
        safe->statusBar->updateLayout();
    });
}

void MainComponent::installLibraryCallbacks()
{
    // Without an integrator no hook is installed at all, not even those that need only the panels.
    // The three panels must exist at this point, as they are used without a test.
    if (componentIntegrator == nullptr)
        return;

    LogManager::debug ("MainComponent: Starting callbacks setup...");
    auto* ci = componentIntegrator.get();

    // Hooks that reach the integrator go through the member: it is gone before teardown
    // clears them.
    leftPanel->onFolderSelected = [this] (const juce::File& folder) {
        dropSimilarSearch();
        if (componentIntegrator != nullptr)
            componentIntegrator->onFolderSelected (folder);
    };
    leftPanel->onSmartCollectionSelected = [this] (const juce::String& name) {
        dropSimilarSearch();
        if (componentIntegrator != nullptr)
            componentIntegrator->onSmartCollectionSelected (name);
    };

    leftPanel->onWatchedFoldersChanged = [this] {
        LogManager::info ("MainWindow: onWatchedFoldersChanged callback triggered");
        // The work is put off until the message loop comes round again, after the panel's callback
        // has returned. The window may be gone by then, hence the safe pointer instead of the
        // captured this.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)] {
            if (safe == nullptr)
                return;
            if (safe->database == nullptr || safe->statusBar == nullptr)
            {
                LogManager::info ("MainWindow: WARNING - database or statusBar is null");
                return;
            }
            safe->refreshLibraryFileCount();
            if (safe->componentIntegrator != nullptr)
                safe->componentIntegrator->refreshFromWatchedFolders();
        });
    };

    leftPanel->onFolderScanRequested = [this] (const juce::File& folder) {
        LogManager::info ("MainWindow: onFolderScanRequested callback triggered for: " + folder.getFullPathName());
        // Scanning is switched on before the text is set, because the switch clears the text.
        setScanning (true);
        setScanText ("Scanning " + folder.getFileName() + "...");
        if (componentIntegrator != nullptr)
            componentIntegrator->performSynchronousScan (folder);
        LogManager::info ("MainWindow: performSynchronousScan() completed");
    };

    leftPanel->onFolderRemoved = [this] (const juce::String& path) { removeWatchedFolderRows (path); };

    centerPanel->onSearchQueryChanged = [this] (const juce::String& query) {
        dropSimilarSearch();
        if (componentIntegrator != nullptr)
            componentIntegrator->onSearchQueryChanged (query);
    };

    centerPanel->onGalaxyViewToggled = [this] (bool shown) {
        if (learnPillsOverlay != nullptr)
            learnPillsOverlay->updateVisibility();
        if (! shown || componentIntegrator == nullptr)
            return;

        auto& integrator = *componentIntegrator;
        // Takes the pending flag and clears it in one step, so a postponed reload happens once.
        // Without a pending reload the loaded galaxy is kept and only its scope display is brought
        // up to date.
        if (std::exchange (integrator.galaxyReloadPending, false))
        {
            // If the view turns out not to be active after all, the flag is put back. Otherwise
            // the reload would be lost and the next opening would show old data.
            if (centerPanel->isGalaxyViewActive())
                integrator.loadGalaxyIntoRenderer();
            else
                integrator.galaxyReloadPending = true;
        }
        else
        {
            integrator.syncGalaxyScopeUi();
        }
    };

    centerPanel->onColumnFiltersChanged = [this] {
        if (componentIntegrator != nullptr)
            componentIntegrator->syncGalaxyScopeUi();
    };
    centerPanel->onRatingChanged = [this] (int row, int stars) {
        if (componentIntegrator != nullptr)
            componentIntegrator->onFileRatingChanged (row, stars);
    };

    rightPanel->onRatingChanged = [this] (juce::String path, int stars) { storeRatingFromRightPanel (path, stars); };
    rightPanel->onDescriptionChanged = [this] (juce::String path, juce::String text) {
        storeNotesFromRightPanel (path, text);
    };

    // The count passed in is ignored; the displayed figure comes from refreshLibraryFileCount. The
    // keeper is told as well, because the rows it was given to hold may have changed.
    ci->onFileCountChanged = [this] (int) {
        refreshLibraryFileCount();
        if (libraryKeeper != nullptr)
            libraryKeeper->heldRowsChanged();
    };

    // The table's thumbnails are keyed by id: a file scanned again after an edit on disk
    // would keep its old picture in memory and in the store.
    ci->onFilesChangedOnDisk = [this] (const std::vector<int>& fileIds) {
        if (thumbnailIntegrator != nullptr)
            thumbnailIntegrator->forgetThumbnails (fileIds);
    };

    ci->onScanProgress = [this] (int current, int total) {
        if (statusBar == nullptr)
            return;
        // The counts are stored even outside a scan, but the bar is redrawn only during one, so a
        // late report does not disturb what it shows.
        statusBar->scanCurrent = current;
        statusBar->scanTotal = total;
        if (statusBar->scanning)
        {
            statusBar->updateLabels();
            statusBar->updateLayout();
        }
    };

    ci->onScanStateChanged = [this] (bool scanning) { setScanning (scanning); };
    // Status messages and notices take different ways: a message becomes the scan text and stays
    // until replaced, a notice goes to the activity text and ends by timer.
    ci->onStatusMessage = [this] (const juce::String& text) { setScanText (text); };
    ci->onNotice = [this] (const juce::String& text) { showStatusNotice (text); };
    ci->onEditRefusedByLoss = [this] {
        if (libraryKeeper != nullptr)
            libraryKeeper->editRefusedByLoss();
    };
    ci->onFileNotice = [this] (const juce::String&, const juce::String& text) { showFileNotice (text); };

    leftPanel->onFolderRemovalStarted = [this] {
        LogManager::info ("MainWindow: Folder removal started, updating status bar");
        // The hook itself is tested before the call because calling an empty std::function throws.
        if (componentIntegrator != nullptr && componentIntegrator->onStatusMessage)
            componentIntegrator->onStatusMessage ("Removing folder...");
    };

    leftPanel->onFolderRemovalCompleted = [this] {
        LogManager::info ("MainWindow: Folder removal completed, clearing status bar");
        if (componentIntegrator != nullptr && componentIntegrator->onStatusMessage)
            componentIntegrator->onStatusMessage ({});
    };

    ci->onScanCompleted = [this] (juce::Time time) {
        if (statusBar == nullptr)
            return;
        showLastScanTime (time.toMilliseconds());
        // Scanning ends before the counters go to zero, so the redraw inside setScanning no longer
        // belongs to a running scan. The database is saved before the file count is refreshed.
        setScanning (false);
        statusBar->scanCurrent = 0;
        statusBar->scanTotal = 0;
        if (database != nullptr)
        {
            database->saveToFile();
            refreshLibraryFileCount();
        }
    };

    ci->onStopPlayback = [this] { stopAllPlayback(); };
    ci->onSeek = [this] (float position) { seekProgress (position); };
    ci->onFindSimilar = [this] (int fileId, SqliteDatabase::SimilarityMode mode) { showSimilarFiles (fileId, mode); };
    ci->onRandomSet = [this] (int databaseId) { showRandomSet (databaseId); };

    LogManager::debug ("MainComponent: Callbacks setup completed");
}

//==============================================================================
void MainComponent::removeWatchedFolderRows (const juce::String& path)
{
    // Works in two stages. The scan is cancelled and the view emptied right away; the remaining
    // rows are removed by the worker, whose completion callback refreshes the list, the galaxy and
    // the file count.
    LogManager::info ("MainWindow: onFolderRemoved callback triggered for: " + path);

    if (componentIntegrator != nullptr)
    {
        auto& ci = *componentIntegrator;

        if (auto* scanner = ci.getFileScanner())
        {
            if (ci.metadataExtractionRunning)
                ci.metadataCancelled = true;
            // The scan is cancelled before the worker starts further down. The state hook then
            // takes the bar out of scanning mode without waiting for the scanner to report.
            scanner->cancelScan();
            if (ci.onScanStateChanged)
                ci.onScanStateChanged (false);
        }

        LogManager::info ("MainWindow: Cancelled background scan due to folder removal");

        // "Folk" removed leaves "Folk2" shown: only the folder itself or one below it empties the view.
        if (GlobalFileList::isAtOrBelow (ci.currentFolder.getFullPathName(), path) && centerPanel != nullptr)
        {
            // The table gets a new empty list, not a cleared one, so another holder of the old
            // shared list keeps its contents.
            resultsTable->setDirectFileList (makeSharedFileList());
            centerPanel->clearFilter();
        }
    }

    // The left panel normally removed the folder row already; the worker removes what
    // is left under the path and never cleans up against an empty folder list.
    if (folderRemovalWorker == nullptr)
        return;

    folderRemovalWorker->start (path, [safe = juce::Component::SafePointer<MainComponent> (this)] (const FolderRemovalWorker::Outcome& outcome) {
        if (safe == nullptr)
            return;

        LogManager::info ("MainWindow: Updating UI after folder removal");
        // An error is only logged. The refresh below runs either way, since a removal that stopped
        // halfway may already have taken rows out.
        if (outcome.error.isNotEmpty())
            LogManager::info ("MainWindow: Folder removal stopped: " + outcome.error);

        // The galaxy is reloaded now only if it is on screen. Otherwise the flag leaves the work
        // to onGalaxyViewToggled, which loads it at the next opening.
        if (auto* ci = safe->componentIntegrator.get())
        {
            ci->refreshFromLibrary();
            if (safe->centerPanel != nullptr && safe->centerPanel->isGalaxyViewActive())
                ci->loadGalaxyIntoRenderer();
            else
                ci->galaxyReloadPending = true;
        }

        safe->refreshLibraryFileCount();
        LogManager::info ("MainWindow: Database saved after folder removal");
    });
}

void MainComponent::storeRatingFromRightPanel (const juce::String& path, int stars)
{
    LogManager::info ("Rating changed: " + fileNameOf (path) + " set to " + juce::String (stars) + " stars");

    if (componentIntegrator != nullptr)
        componentIntegrator->setFileRating (path, stars);
}

void MainComponent::storeNotesFromRightPanel (const juce::String& path, const juce::String& text)
{
    if (componentIntegrator == nullptr)
        return;

    // Cached collections may have been built from the old notes, so they are dropped once the new
    // text is handed over. The raised generation number tells results from before the edit from
    // those after it.
    componentIntegrator->setFileNotes (path, text);
    componentIntegrator->collectionCache.clear();
    ++componentIntegrator->collectionCacheGeneration;
}

//==============================================================================
void MainComponent::stopAllPlayback()
{
    // Plug-in and local playback are stopped independently, because either may be running. With
    // both present the progress coordinator is stopped twice in one call.
    if (ipcServer != nullptr && ipcServer->getConnectedPluginCount() > 0)
    {
        ipcServer->sendStopCommand();
        if (progressCoordinator != nullptr)
            progressCoordinator->stopPlayback();
        if (audioOutputManager != nullptr)
            audioOutputManager->pluginPlaybackActive = false;
    }

    if (playbackEngine != nullptr)
    {
        playbackEngine->stop();
        if (progressCoordinator != nullptr)
            progressCoordinator->stopPlayback();
        playbackEngine->pluginFollowMode = false;
    }

    if (thumbnailIntegrator != nullptr)
        thumbnailIntegrator->setCurrentPlayingFile ({});
}

// Limits the position to the range 0 to 1 before passing it on: 1.3 becomes 1.0 and -0.2 becomes
// 0.0.
void MainComponent::seekProgress (float position)
{
    if (progressCoordinator != nullptr)
        progressCoordinator->handleSeek (juce::jlimit (0.0f, 1.0f, position));
}

//==============================================================================
void MainComponent::showFileList (const std::vector<MidiFileRecord>& records,
                                  const std::unordered_map<int, float>& scores, const juce::String& query,
                                  bool randomSet)
{
    if (centerPanel == nullptr)
        return;

    // Files and row numbers grow together, so each row points at its own file: three records give
    // the rows 0, 1 and 2, and the filter hides nothing.
    juce::Array<MidiFileInfo> files;
    juce::Array<int> rows;
    for (const auto& record : records)
    {
        rows.add (files.size());
        files.add (GlobalFileList::entryFromRecord (record));
    }

    // The centre panel must take the files first, because the next line fetches the shared list
    // from it. In the other order the table would pair the new row numbers with the previous list.
    centerPanel->setDisplayOnlyResults (files);
    resultsTable->setDirectFileListAndFilter (centerPanel->getSharedFileList(), rows, true); // one list for both
    resultsTable->randomSetMode = randomSet;
    // In a random set the first record is the reference, so its row is 0. An ordinary list or an
    // empty set gets -1, which matches no row.
    resultsTable->randomSetReferenceRow = randomSet && ! files.isEmpty() ? 0 : -1;
    resultsTable->setSimilarityScores (scores);
    resultsTable->applySimilarityColumnRule();
    resultsTable->repaint();
    centerPanel->setSearchQueryDisplayOnly (query);
    // The status bar keeps the library count: a result list is not the library.
}

void MainComponent::checkAndShowFingerprintReminder()
{
    // The flag is tested first, so the library is not queried again once the reminder has been
    // shown. While fingerprints are found the flag stays false and the next request checks again.
    if (fingerprintReminderShown || database == nullptr || ! SimilarFilesFinder::libraryLacksFingerprints (*database))
        return;

    fingerprintReminderShown = true;
    TessaroMessageDialog::show (this, "Fingerprint Database Empty",
                                "For accurate similarity search and random set generation, MIDI files need fingerprints.\n\n"
                                "To generate fingerprints:\n"
                                "- Rescan folders: Menu > Advanced > Full Scan\n"
                                "- Or remove and re-add your folders\n\n"
                                "This is a one-time process after upgrading to v1.3.",
                                {});
}

void MainComponent::showSimilarFiles (int fileId, SqliteDatabase::SimilarityMode mode)
{
    if (database == nullptr)
        return;

    checkAndShowFingerprintReminder();

    // The search object is made on first use and then kept. Its finder holds a raw database
    // pointer, so the database has to outlive it.
    if (similarSearch == nullptr)
        similarSearch = std::make_unique<SimilarFilesSearch> ([db = database.get()] (int id, SqliteDatabase::SimilarityMode m) {
            return SimilarFilesFinder::findSimilar (*db, id, m); // it logs the request and its outcome
        });

    // The search takes seconds on a large library: the window goes on drawing meanwhile.
    similarSearch->request (fileId, mode, [this] (SimilarFilesFinder::Result result) {
        // The activity text is removed whatever the outcome. A search that found nothing leaves
        // the present list in place, and the test for empty files also protects the front() call.
        showSimilarSearchActivity (false);
        if (result.found && ! result.files.empty())
            showFileList (result.files, result.scores, "Similar to: " + result.files.front().fileName, false);
    });
    showSimilarSearchActivity (true);
}

void MainComponent::dropSimilarSearch()
{
    // The user went on to another list: a result arriving now would replace it.
    if (similarSearch == nullptr || ! similarSearch->isSearching())
        return;
    similarSearch->cancel();
    showSimilarSearchActivity (false);
}

void MainComponent::showSimilarSearchActivity (bool searching)
{
    static const juce::String searchingText ("Searching for similar files...");
    // When a search ends, the bar is changed only if it still shows the search text. A notice that
    // came up meanwhile stays.
    if (statusBar == nullptr || (! searching && statusBar->activityText != searchingText))
        return;

    // After a search the bar goes back to the passing notice if its timer has not ended it yet,
    // otherwise to the lasting one, which may be empty.
    statusBar->activityText = searching                          ? searchingText
                              : passingStatusNotice.isNotEmpty() ? passingStatusNotice
                                                                 : lastingStatusNotice;
    statusBar->updateLabels();
    statusBar->updateLayout();
}

void MainComponent::showRandomSet (int referenceId)
{
    if (database == nullptr)
        return;

    // A similarity result still on its way would replace the random set, so that search is dropped
    // first. This holds even if no set can be built afterwards.
    dropSimilarSearch();

    checkAndShowFingerprintReminder();
    const auto result = RandomSetBuilder::build (*database, referenceId);
    if (! result.found || result.files.empty())
        return;

    showFileList (result.files, result.scores, "Random Set by: " + result.files.front().fileName, true);
    if (centerPanel != nullptr)
    {
        // The set's description is written after showFileList, so nothing in that call can
        // overwrite it.
        centerPanel->displayText = result.describe();
        centerPanel->updateResultsLabel();
    }
}

//==============================================================================
void MainComponent::installRightPanelCallbacks()
{
    if (rightPanel == nullptr)
        return;

    auto& panel = *rightPanel;

    panel.isPluginAvailable = [this] { return ipcServer != nullptr && ipcServer->getConnectedPluginCount() > 0; };

    // A press counts as a play of the library file, whichever copy of it is played;
    // a move to another output replays through playFromRightPanel and counts nothing.
    panel.onPlayButtonClicked = [this] (int fileId, juce::String path) {
        // The tests run from left to right: a refused play returns false and is not counted. What
        // is recorded is the panel's current library file, not necessarily the path that was
        // played.
        if (playFromRightPanel (fileId, path) && componentIntegrator != nullptr && rightPanel->currentFileInfo != nullptr)
            componentIntegrator->recordPlay (rightPanel->currentFileInfo->filePath);
    };
    panel.onStopRequested = [this] { stopFromRightPanel(); };
    panel.onThumbnailSeek = [this] (double position) { seekFromRightPanel (position); };

    panel.onLoopRegionChanged = [this] {
        if (pluginOutputRouter != nullptr)
            pluginOutputRouter->syncLoopRegion ({});
    };

    panel.onAudioModeChanged = [this] (int segment) { applyOutputSegment (segment); };

    panel.onSynthPresetChanged = [this] (int preset) {
        if (audioOutputManager != nullptr)
            if (auto* synth = audioOutputManager->getInternalSynth())
                synth->setCurrentPreset (preset);
    };

    panel.onAbletonLinkToggled = [this] (bool enabled) { toggleAbletonLink (enabled); };

    panel.onDawSyncChanged = [this] (bool enabled) {
        if (ipcServer != nullptr)
            ipcServer->sendDawSyncUpdate (enabled);
    };

    // The panel stored the switch already; an armed file is loaded when a plug-in asks.
    panel.onAutoFollowDawTransportChanged = [this] (bool enabled) {
        // Runs for both positions of the switch, while loading a file makes sense only when
        // following has just been turned on.
        updateAutoSelectFirstFile();
        if (enabled && pluginConnectionStatus != nullptr)
            pluginConnectionStatus->ensureAutoFollowFileLoaded();
    };

    panel.onForceSyncRequested = [this] {
        if (pluginOutputRouter != nullptr)
            pluginOutputRouter->forceSync();
    };

    // Until a tool editor exists its factory stays unset and nothing opens.
    panel.onDrumMappingEditorRequested = [this] {
        if (auto* openers = getToolOpeners())
            openers->openDrumMapping();
    };
    panel.onKeyShiftRequested = [this] {
        if (auto* openers = getToolOpeners())
            openers->openKeyShift (&rightPanel->getKeyShiftButton());
    };
    panel.onVivarOraRequested = [this] {
        if (auto* openers = getToolOpeners())
            openers->openChordFit();
    };

    panel.onSplitMidiRequested = [this] (juce::String path) { openMultitrackSplitter (path); };

    panel.onNextFileRequested = [this] { stepResultsSelection (1); };
    panel.onPreviousFileRequested = [this] { stepResultsSelection (-1); };
    installVariationsCallbacks();
}

// Creates the openers on first use and keeps ownership; callers get a borrowed pointer. It is null
// as long as there are no tool windows, and a later call tries again.
ToolOpeners* MainComponent::getToolOpeners()
{
    if (toolOpeners == nullptr && toolWindows != nullptr)
    {
        toolOpeners = std::make_unique<ToolOpeners> (*toolWindows, configurationManager.get(), *this);
        installChordFitTools (*toolOpeners);
    }
    return toolOpeners.get();
}

// Returns whether the play was accepted, which decides if it is counted. A file that cannot be
// played is turned away before the table or the panel changes.
bool MainComponent::playFromRightPanel (int fileId, const juce::String& path)
{
    juce::Logger::writeToLog ("MainComponent: Play button clicked - fileId=" + juce::String (fileId) + ", path=" + path);

    if (componentIntegrator != nullptr && ! componentIntegrator->fileCanBePlayed (path))
        return false;

    if (resultsTable != nullptr)
    {
        // The table's old play state is ended before the new row is marked; afterwards this call
        // could take the new mark away again.
        resultsTable->stopAllPlayback();
        // The row of the file shows the same play state as the panel.
        const int fileIndex = resultsTable->findFileIndexForPath (path, -1);
        // The path is compared once more, so that a failed lookup (-1) or an entry for another
        // file never marks the wrong row.
        if (const auto* info = resultsTable->getFileInfoForFileIndex (fileIndex); info != nullptr && info->filePath == path)
            resultsTable->showFileAsPlaying (fileIndex);
    }

    if (rightPanel != nullptr)
        rightPanel->showPlaying (true);

    if (pluginOutputRouter != nullptr)
        return pluginOutputRouter->playFromPanel (fileId, path);
    return true;
}

void MainComponent::stopFromRightPanel()
{
    // With an integrator the stop goes through its play button handling. Without one the table and
    // the engine are stopped directly, the engine only if it is playing. The panel shows the
    // stopped state in both cases.
    if (componentIntegrator != nullptr)
    {
        componentIntegrator->playButtonClicked (-1);
    }
    else
    {
        if (resultsTable != nullptr)
            resultsTable->stopAllPlayback();
        if (playbackEngine != nullptr && playbackEngine->getPlayState() == PlaybackEngine::Playing)
            playbackEngine->stop();
    }

    if (rightPanel != nullptr)
        rightPanel->showPlaying (false);
}

void MainComponent::seekFromRightPanel (double position)
{
    if (pluginOutputRouter != nullptr)
        pluginOutputRouter->seek (position);
}

void MainComponent::applyOutputSegment (int segment)
{
    if (audioOutputManager == nullptr)
        return;

    // A segment without a known mode gives a negative number and falls back to the internal synth,
    // so the cast never receives it.
    const int known = OutputSegments::segmentToMode (segment);
    const auto mode = known >= 0 ? (AudioOutputManager::OutputMode) known : AudioOutputManager::InternalSynth;
    // A System Synth still loading switches later; choosing again cancels it.
    const auto before = audioOutputManager->getOutputMode();
    if (before != mode || audioOutputManager->isSystemSynthLoading())
        audioOutputManager->setOutputMode (mode);
    // The mode is read back because the request may not take effect at once. While a System Synth
    // is loading the old mode is still reported, so changed is false and nothing is rerouted here.
    const bool changed = audioOutputManager->getOutputMode() != before;

    if (playbackEngine != nullptr)
        PluginOutputRouter::applyFollowAndLoop (*playbackEngine, playbackEngine->pluginFollowMode);

    // Segment 0 is treated as the plug-in output: the first argument is then false and the master
    // tempo is unavailable whatever Link does.
    updateMasterTempoAvailability (segment != 0, linkManager != nullptr && linkManager->isEnabled());
    updateAutoSelectFirstFile();

    // What plays moves to the new output.
    if (changed && pluginOutputRouter != nullptr)
        pluginOutputRouter->rerouteForOutputMode();
}

void MainComponent::toggleAbletonLink (bool enabled)
{
    LogManager::debug ("MainComponent: Ableton Link toggled from RightPanel to " + juce::String (enabled ? "enabled" : "disabled"));

    if (linkManager == nullptr)
        return;

    linkManager->enable (enabled);
    // The session refuses outside a local output: show and keep what it did, not the wish.
    const bool on = linkManager->isEnabled();

    if (configurationManager != nullptr)
    {
        // The whole configuration is read, one field changed and all of it saved, so the other
        // settings survive.
        auto record = configurationManager->getConfiguration();
        record.abletonLinkEnabled = on;
        configurationManager->saveConfiguration (record);
    }

    // Only a refused switch-on comes here: the toggle is set back and the bar gives the reason.
    // Switching off, or on with success, shows the normal state with the number of peers.
    if (enabled && ! on)
    {
        if (rightPanel != nullptr)
            rightPanel->updateAbletonLinkToggle (false);
        if (statusBar != nullptr)
            statusBar->setAbletonLinkRefused ("needs Internal Synth, System Synth or Drumkit output");
    }
    else if (statusBar != nullptr)
    {
        statusBar->setAbletonLinkStatus (on, (int) linkManager->getState().numPeers);
    }

    if (rightPanel != nullptr)
    {
        rightPanel->updateTempoDisplay();
        LogManager::debug ("MainComponent: Updated tempo display after Link toggle");
    }

    // Without an output manager the output counts as not being a plug-in, so Link alone decides on
    // the master tempo.
    const bool notPlugin = audioOutputManager == nullptr || audioOutputManager->getOutputMode() != AudioOutputManager::Plugin;
    updateMasterTempoAvailability (notPlugin, on);
}

// Brings the displays in line with the present Link state. Unlike toggleAbletonLink it neither
// switches Link nor saves the setting.
void MainComponent::showLinkState()
{
    if (linkManager == nullptr)
        return;

    const bool on = linkManager->isEnabled();
    if (rightPanel != nullptr)
    {
        rightPanel->updateTempoDisplay();
        rightPanel->updateAbletonLinkToggle (on);
        LogManager::debug ("Updated Right Panel Link toggle to: " + juce::String (on ? "enabled" : "disabled"));
    }
    if (statusBar != nullptr)
        statusBar->setAbletonLinkStatus (on, (int) linkManager->getState().numPeers);

    const bool notPlugin = audioOutputManager == nullptr || audioOutputManager->getOutputMode() != AudioOutputManager::Plugin;
    updateMasterTempoAvailability (notPlugin, on);
}

// The master tempo can be used only with a non-plug-in output and Link off. Internal synth without
// Link gives true; the same output with Link on gives false.
void MainComponent::updateMasterTempoAvailability (bool notPlugin, bool linkOn)
{
    if (centerPanel != nullptr)
        centerPanel->setMasterTempoAvailable (notPlugin && ! linkOn);
}

void MainComponent::stepResultsSelection (int delta)
{
    if (resultsTable == nullptr)
        return;

    const auto selected = resultsTable->getSelectedRows();
    if (selected.isEmpty())
        return;

    // Steps from the first selected row and stops at the ends without wrapping. With 10 rows and
    // row 9 selected, a step of 1 gives 10 and the selection stays.
    const int row = selected.getFirst() + delta;
    if (row < 0 || row >= resultsTable->getNumRows())
        return;

    resultsTable->selectRow (row);
}
