/*
 * Brings up the main window's services and joins them: library, table and thumbnails, status bar,
 * plug-in link, audio output, playback routing and maintenance. The window owns these parts
 * through its members and lends out plain pointers, so a part must exist before the step that
 * passes it on. The library opens before the panels read it, and the link server exists before
 * progress, audio and routing receive it. Callbacks look members up when they run and mostly test
 * them for null, since a part may be absent at that moment. Work that can wait for the window is
 * posted to the message loop.
 */
#include "ComponentIntegrator.h"
#include "MainComponent.h"

#include "AppInfo.h"
#include "ConfigVersionRule.h"
#include "LargeLibraryTipDialog.h"
#include "UpdateChecker.h"
#include "UpdateNotificationDialog.h"

#include "config/LogManager.h"
#include "galaxy/GalaxyVectorUpkeep.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "library/scanning/FileScannerService.h"
#include "library/folders/FolderRemovalWorker.h"
#include "library/maintenance/MaintenanceCommands.h"
#include "modals/ToolWindows.h"
#include "playback/ActiveDrumMapping.h"
#include "playback/OutputTransforms.h"
#include "playback/PluginConnectionStatus.h"
#include "playback/PluginOutputRouter.h"
#include "thumbnails/ThumbnailManager.h"
#include "thumbnails/ThumbnailServiceRebuildTarget.h"
#include "library/maintenance/DatabaseOptimizer.h"
#include "library/libraryfile/LibraryStartup.h"
#include "library/lists/MidiFileStore.h"
#include "library/store/SqliteDatabase.h"
#include "library/folders/WatchedFolderStore.h"
#include "link/AppIPCServer.h"
#include "link/ProgressCoordinator.h"
#include "link/SafeLinkManager.h"
#include "panels/CenterPanel.h"
#include "panels/FolderTreeComponent.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "panels/StatusBarComponent.h"
#include "platform/AppPaths.h"
#include "playback/LoopRegionStore.h"
#include "playback/AudioOutputManager.h"
#include "playback/EnginePlaybackHost.h"
#include "playback/InternalSynthesizer.h"
#include "playback/LinkSessionHandlers.h"
#include "playback/EngineStopWatcher.h"
#include "playback/LoopRestartRelay.h"
#include "playback/PlaybackEngine.h"
#include "playback/PluginCommandSender.h"
#include "stack/MidiStackCoordinator.h"
#include "thumbnails/OnDemandThumbnailManager.h"
#include "table/FirstPaintReport.h"
#include "thumbnails/ThumbnailIntegrator.h"

namespace
{
// Gives lower-case hex digits without a prefix for the log; a null pointer reads "0".
juce::String hexAddress (const void* p)
{
    return juce::String::toHexString ((juce::pointer_sized_int) p);
}
} // namespace

//==============================================================================
void MainComponent::initializeDatabase()
{
    database = std::make_unique<SqliteDatabase>();
    // The keeper is built on references to the database and this window, so the database has to be
    // made first.
    libraryKeeper = std::make_unique<LibraryFileKeeper> (*database, *this);
    userFieldJournal = std::make_unique<UserFieldJournal> (AppPaths::getUserFieldJournalFile());
    // From the first write on: a folder a start adds (an older version's) is the user's too.
    database->journalWatchedFoldersIn (userFieldJournal.get());

    LibraryStartup::Options options;
    options.userFieldJournal = userFieldJournal.get();
    options.appDataFolder = AppPaths::getAppDataFolder();
    // The first save of this start-up has already dropped these groups from the file.
    options.legacyValues = ConfigurationManager::getLegacyValues();
    options.selfTestMode = isSelfTestRun();

    // A large library's index check would hold up the first drawn table.
    database->setFullTextCheckInBackground (true);
    database->setFullTextCheckWaitsForStart (true);
    // The database is fully prepared by now: journal attached and index check deferred. The result
    // is needed several times below, by the keeper as well as for the opened, cleared and
    // largeLibrary tests.
    const auto result = LibraryStartup::open (*database, options);
    FirstPaintReport::step ("library opened");
    // The fields kept in the journal come back, and the start's one notice is made.
    LibraryFileKeeper::StartContext start;
    // Derived from the same folder that was passed to the open, so both speak of the same library
    // file.
    start.libraryFile = LibraryStartup::getDatabaseFile (options.appDataFolder);
    start.lossRecordFile = AppPaths::getLibraryLossRecordFile();
    start.selfTestMode = options.selfTestMode;
    if (configurationManager != nullptr)
        start.settings = &configurationManager->getConfiguration();
    start.legacyValues = ConfigurationManager::getLegacyValues();
    start.backupsFolder = ConfigVersionRule::getBackupsFolder();
    // Called for a failed open too, as the result is passed on whole; the early return for an
    // unopened library comes after the notice.
    const auto opened = libraryKeeper->open (result, *userFieldJournal, start);
    // These two flags steer the loop regions later. journalIsHeld lets takeLoopRegionsBack skip
    // its work when the regions' own file exists; journalGivingBack puts that work off until
    // journalGivenBack is called.
    journalIsHeld = opened.journalHeld;
    journalGivingBack = opened.givingBack;
    // The window first: what the journal gives back, and takes of the library, waits
    // until it shows.
    if (result.opened && ! result.cleared)
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)] {
            // The message may run after the window has gone, in which case the SafePointer is
            // null; the members are tested as well because they can be released earlier than the
            // window.
            if (safe != nullptr && safe->libraryKeeper != nullptr && safe->userFieldJournal != nullptr)
                safe->libraryKeeper->startJournalUpkeep (*safe->userFieldJournal);
        });
    // Shown ahead of the return below, so a library that did not open is reported as well.
    if (opened.notice)
        showStartNotice (opened.notice->title, opened.notice->message);
    // The database object remains even though it is not open, so later steps have to ask isOpen()
    // and not just test the pointer.
    if (! result.opened)
        return;

    folderRemovalWorker = std::make_unique<FolderRemovalWorker> (database.get());
    leftPanel->setDatabase (database.get());

    // A reference to the live configuration, not a copy: setting the tip flag changes what the
    // rest of the program reads, and the save then writes the same record.
    auto& record = configurationManager->getConfiguration();

    if (result.largeLibrary && ! record.largeLibraryTipShown)
    {
        // Saved before the tip exists: it is offered once per configuration.
        record.largeLibraryTipShown = true;
        configurationManager->saveConfiguration (record);

        // Posted so that the tip is built once the running start-up step has returned to the
        // message loop.
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)] {
            if (safe != nullptr)
                safe->showLargeLibraryTip();
        });
    }
}

void MainComponent::showLargeLibraryTip()
{
    largeLibraryTipDialog = std::make_unique<LargeLibraryTipDialog>();
    // The action is called from within the dialog, so destroying it here would delete an object
    // whose code is still running. Posting the reset lets that call return first.
    largeLibraryTipDialog->closeAction = [this] {
        juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)] {
            if (safe != nullptr)
                safe->largeLibraryTipDialog.reset();
        });
    };

    // Centres the dialog by halving the spare space: were the window 1000 wide and the dialog 400,
    // x would be 300. A window smaller than the dialog gives a negative offset, and the dialog
    // overhangs both edges equally.
    largeLibraryTipDialog->setBounds ((getWidth() - LargeLibraryTipDialog::dialogWidth) / 2,
                                      (getHeight() - LargeLibraryTipDialog::dialogHeight) / 2,
                                      LargeLibraryTipDialog::dialogWidth, LargeLibraryTipDialog::dialogHeight);
    // Adding a child does not pass ownership; the member keeps the dialog alive until the posted
    // reset.
    addAndMakeVisible (*largeLibraryTipDialog);
    largeLibraryTipDialog->setAlwaysOnTop (true);
    largeLibraryTipDialog->toFront (true);
}

//==============================================================================
void MainComponent::setupComponentIntegration()
{
    // All three panels are needed, so if one is missing no part of the integration is done.
    if (leftPanel == nullptr || centerPanel == nullptr || rightPanel == nullptr)
        return;

    // Comes before the library block, which calls the integrator to learn the mounted drives.
    createComponentIntegrator();
    FirstPaintReport::step ("integrator created");

    if (database != nullptr && database->isOpen())
    {
        // Only rows of folders that are no longer watched go; a disabled or unplugged
        // folder keeps its rows, and a failed read removes nothing.
        LibraryStartup::removeRowsOfRemovedFolders (*database);
        // A folder renamed away or unplugged since the last run shows offline from the start.
        DatabaseMaintenance::refreshFolderOnlineFlags (*database);
        // Before any scan, so that a library from any version knows its drives.
        componentIntegrator->learnMountedDrives();

        if (leftPanel->folderTree != nullptr)
            leftPanel->folderTree->setWatchedFolders (WatchedFolderStore (database.get()).enabledFolders());

        // The table gets the database after rows of removed folders are gone and the online flags
        // are fresh, so it starts from the tidied state.
        resultsTable->setDatabase (database.get());
    }

    FirstPaintReport::step ("watched folders and table");
    // Thumbnails are set up even when the library did not open; the code below hands the database
    // over in either case.
    setupThumbnails();
    FirstPaintReport::step ("thumbnails");

    rightPanel->setDatabase (database.get());
    // The regions go into the right panel's store, so this follows setDatabase. While the journal
    // is still giving back, journalGivenBack makes the call instead.
    if (! journalGivingBack)
        takeLoopRegionsBack();
    // Comes after the direct take-back above, so regions set again there are not journalled as new
    // edits.
    if (userFieldJournal != nullptr)
        LoopRegionStore::journalEditsIn (userFieldJournal.get());
    LogManager::debug ("MainComponent: About to set PlaybackEngine on RightPanel, ptr = " + hexAddress (playbackEngine.get()));
    rightPanel->setPlaybackEngine (playbackEngine.get());
    LogManager::debug ("MainComponent: PlaybackEngine set on RightPanel completed");

    installLibraryCallbacks();
}

// Sets the loop regions kept in the journal again. It does nothing without a journal or a right
// panel, or when the journal was held and the regions' own file is there to be used.
void MainComponent::takeLoopRegionsBack()
{
    // The regions' own file was written whole at the end that recorded the journal held.
    if (userFieldJournal == nullptr || rightPanel == nullptr || (journalIsHeld && LoopRegionStore::getStoreFile().existsAsFile()))
        return;
    if (const int regions = rightPanel->getLoopRegions().getStore().takeBackFrom (*userFieldJournal); regions > 0)
    {
        LogManager::info ("MainComponent: " + juce::String (regions) + " loop region(s) kept in " + userFieldJournal->getFile().getFullPathName() + " were set again");
        // Written at once so that the regions are back in their own file; when none were taken
        // back, there is no save.
        rightPanel->getLoopRegions().getStore().saveNow();
    }
}

void MainComponent::journalGivenBack()
{
    FirstPaintReport::step ("journal given back");
    // The exchange reads the flag and clears it in one step, so a second call does not take the
    // regions back again.
    if (std::exchange (journalGivingBack, false))
        takeLoopRegionsBack();
}

// Order matters here: the integrator gets its limits before it is initialised, and the on-demand
// manager has its database and is started before the integrator learns of it.
void MainComponent::setupThumbnails()
{
    thumbnailIntegrator = std::make_unique<ThumbnailIntegrator>();

    ThumbnailIntegrator::Settings settings;
    settings.prefetchRows = 5;
    settings.maxCacheEntries = 200;
    settings.maxCacheMemoryMB = 100;
    settings.prefetchEnabled = true;
    thumbnailIntegrator->setSettings (settings);

    resultsTable->setThumbnailIntegrator (thumbnailIntegrator.get());
    thumbnailIntegrator->initialize();
    rightPanel->setThumbnailIntegrator (thumbnailIntegrator.get());

    onDemandThumbnails = std::make_unique<OnDemandThumbnailManager>();
    onDemandThumbnails->setDatabase (database.get());
    onDemandThumbnails->start();
    thumbnailIntegrator->setOnDemandManager (onDemandThumbnails.get());

    LogManager::debug ("MainComponent: OnDemandThumbnailManager initialized and connected");
}

//==============================================================================
void MainComponent::setupStatusBar()
{
    if (statusBar == nullptr)
        return;

    if (database != nullptr)
    {
        // A list read in the background counts the library when it lands, after the
        // first drawn table; until then the bar shows no count rather than a wrong one.
        if (componentIntegrator == nullptr || ! componentIntegrator->globalFileListLoading)
            refreshLibraryFileCount();

        // "Last scan" is the newest scan of any watched folder, from the last run too.
        juce::int64 lastScan = 0;
        // Keeps the largest time, starting from 0: folders last scanned at 0, 500 and 300 give
        // 500. With no folders, or none scanned yet, the result stays 0.
        for (const auto& folder : database->getAllWatchedFolders())
            lastScan = juce::jmax (lastScan, (juce::int64) folder.lastScan);
        // The bar is laid out again just when the time differs from what it already holds.
        if (lastScan != statusBar->lastScanTime)
            showLastScanTime (lastScan);
    }

    statusBar->onMissingFilesClicked = [this] { showMissingFiles(); };
    statusBar->onMakeNewLibraryFileClicked = [this] { makeNewLibraryFile(); };

    // Settings that changed without a word would look like a lost setup.
    if (const auto notice = ConfigurationManager::getKeptAsideNotice(); notice.isNotEmpty())
        showStatusNotice (notice, true);

    // Without its store the table draws no patterns at all: say which path is in the way.
    if (thumbnailIntegrator != nullptr && ! thumbnailIntegrator->isInitialized())
    {
        // The same path goes into the log and the notice, so the user can see which folder to look
        // at.
        const auto store = ThumbnailManager::getStoreRoot();
        LogManager::info ("MainComponent: the thumbnail folder cannot be made: " + store.getFullPathName());
        showStatusNotice ("Thumbnails cannot be stored: " + store.getFullPathName() + " is not a folder that can be written", true);
    }

    // An empty window would look like a lost library: say why it is empty and that the file stays.
    juce::String notOpened;
    if (database != nullptr && ! database->isOpen())
    {
        const auto error = database->getLastError();
        // The detail text is preferred, and the general message stands in when there is none. The
        // words are kept in notOpened because the settings folder notice further down repeats
        // them.
        notOpened = "The library could not be opened: " + (error.detail.isNotEmpty() ? error.detail : error.message) + ". Its file was left as it is";
        showStatusNotice (notOpened, true);
    }

    // Every edit would be lost at the next start: the window says so for as long as it is open.
    const bool libraryReadOnly = database != nullptr && LibraryStartup::isReadOnly (*database);
    if (libraryReadOnly)
    {
        LogManager::info ("MainComponent: the library is read-only: " + database->getDatabasePath());
        showStatusNotice ("The library is read-only: ratings, notes and scans cannot be saved", true);
    }

    // Settings and the layout live in that folder, and the library below it: the cause of
    // what cannot be saved, told before what became of the library.
    const auto settingsFolder = AppPaths::getAppDataFolder();
    // An empty answer means the folder takes writes; otherwise the answer is the reason, fitted
    // into the middle of the sentence below.
    if (const auto why = AppPaths::whyFolderTakesNoWrites (settingsFolder); why.isNotEmpty())
    {
        auto words = "The settings folder " + settingsFolder.getFullPathName() + " " + why + ": settings cannot be saved";
        // Joins both troubles in one notice. An unopened library adds its full sentence; a
        // read-only one extends the clause, giving "settings cannot be saved, nor ratings, notes
        // and scans". The first case wins if both hold.
        if (notOpened.isNotEmpty())
            words << ". " << notOpened;
        else if (libraryReadOnly)
            words << ", nor ratings, notes and scans";
        LogManager::info ("MainComponent: " + words);
        showStatusNotice (words, true);
    }

    // The keeper starts watching after the state found at start has been reported.
    libraryKeeper->watch();
}

// Stores the time and refreshes both text and layout, because a new label can need a different
// width.
void MainComponent::showLastScanTime (juce::int64 milliseconds)
{
    if (statusBar == nullptr)
        return;

    statusBar->lastScanTime = milliseconds;
    statusBar->updateLabels();
    statusBar->updateLayout();
}

// Counts the files of the enabled watched folders, or the rows in the window while the library
// file is lost, and passes the number to the centre panel and the bar. Without an open database
// the old count stays.
void MainComponent::refreshLibraryFileCount()
{
    if (statusBar == nullptr || database == nullptr || ! database->isOpen())
        return;

    // While the library file is lost the window's rows are the library: the file at the
    // path holds none of them, or another library's.
    const int count = isLibraryFileLost() && componentIntegrator != nullptr
                          ? componentIntegrator->globalFileList.size()
                          : database->getActiveFileCount (database->getEnabledWatchedFolders());

    // The centre panel is told on every pass, while the status bar below is touched just when the
    // number differs.
    if (centerPanel != nullptr)
        centerPanel->setLibraryFileCount (count);

    if (count != statusBar->libraryFileCount)
    {
        statusBar->libraryFileCount = count;
        statusBar->updateLabels();
        statusBar->updateLayout();
    }
}

//==============================================================================
void MainComponent::startPluginLinkServer()
{
    ipcServer = std::make_unique<AppIPCServer>();
    // The command object holds a reference to the server, so the server must be made first and
    // outlive it.
    pluginCommands = std::make_unique<AppIPCServerCommands> (*ipcServer);

    // The integrator's scan dialog keeps the plug-ins alive while it runs.
    if (componentIntegrator != nullptr)
        componentIntegrator->ipcServer = ipcServer.get();

    ipcServer->onPluginHandshake = [this] (const juce::String& pluginId) {
        ++pluginConnectionCount;
        LogManager::debug ("MainComponent: plug-in connected: " + pluginId);
        if (rightPanel != nullptr)
            rightPanel->updatePluginAvailability();
    };

    ipcServer->onPluginDisconnected = [this] (const juce::String& pluginId) {
        // Held at zero, so a disconnect with no counted handshake before it gives max(0, 0 - 1) =
        // 0 and the next handshake still counts to 1.
        pluginConnectionCount = juce::jmax (0, pluginConnectionCount - 1);
        LogManager::debug ("MainComponent: plug-in disconnected: " + pluginId);
        if (rightPanel != nullptr)
            rightPanel->updatePluginAvailability();
    };

    // A file the DAW refused: the stack says so itself; a file from the table is shown
    // stopped already where the DAW plays nothing, and the status bar says why.
    ipcServer->onFileRefused = [this] (juce::String pluginId, IpcProtocol::FileRefusedPayload refused) {
        // The stack is asked first. When it claims the refusal it returns true, and the general
        // notice is skipped so the user is not told twice.
        if (midiStackCoordinator != nullptr && midiStackCoordinator->handleFileRefused (pluginId, refused))
            return;
        showStatusNotice (IpcProtocol::describeRefusedLaunch (refused.reason, refused.playing));
    };

    // Fetches the current problem text from the server when the listening state changes, so the
    // bar follows both a failure and its end.
    ipcServer->onListeningChanged = [this] {
        if (statusBar == nullptr || ipcServer == nullptr)
            return;
        statusBar->pluginLinkProblem = ipcServer->getListenProblem();
        statusBar->updateLabels();
        statusBar->updateLayout();
    };

    ipcServer->onHandOverChanged = [this] {
        if (statusBar == nullptr || ipcServer == nullptr)
            return;
        statusBar->pluginHandOverProblem = ipcServer->getHandOverProblem();
        statusBar->updateLabels();
        statusBar->updateLayout();
    };

    // Started after the callbacks are in place, so that none of the first connections or listening
    // problems goes unreported.
    ipcServer->start();
}

// Makes the progress coordinator, the audio output and the helpers between them and the engine.
// The engine and the configuration must exist already, since both are dereferenced here; the link
// server's pointer is taken as it stands.
void MainComponent::createProgressAndAudio()
{
    progressCoordinator = std::make_unique<ProgressCoordinator>();
    progressCoordinator->setIPCServer (ipcServer.get());
    LogManager::debug ("MainComponent: ProgressCoordinator created and wired");

    if (rightPanel != nullptr)
    {
        rightPanel->setProgressCoordinator (progressCoordinator.get());
        LogManager::debug ("MainComponent: ProgressCoordinator connected to RightPanel");
    }

    audioOutputManager = std::make_unique<AudioOutputManager> (configurationManager.get());
    LogManager::debug ("MainComponent: AudioOutputManager created, ptr = " + hexAddress (audioOutputManager.get()));

    // The manager may already be initialised once constructed, and it is not initialised a second
    // time.
    if (! audioOutputManager->isInitialised())
        audioOutputManager->initialise();

    LogManager::debug ("MainComponent: AudioOutputManager initialized");
    audioOutputManager->setPlaybackEngine (playbackEngine.get());
    LogManager::debug ("MainComponent: PlaybackEngine connected to AudioOutputManager");
    audioOutputManager->addChangeListener (this);

    // The engine as the progress sources and the link server see it, with its output.
    playbackHost = std::make_unique<EnginePlaybackHost> (*playbackEngine, audioOutputManager.get(), configurationManager.get());
    // The coordinator sees the engine through the host, which also knows the audio output and the
    // configuration.
    progressCoordinator->setPlaybackEngine (playbackHost.get());
    // Built on references to the engine and the coordinator, so both must outlive the relay.
    loopRestartRelay = std::make_unique<LoopRestartRelay> (*playbackEngine, *progressCoordinator);
    // A tool window may stop the engine or play through it; the row and the panel then
    // no longer show a file as playing.
    engineStopWatcher = std::make_unique<EngineStopWatcher> (*playbackEngine, [this] {
        if (resultsTable != nullptr)
            resultsTable->showFileAsPlaying (-1);
        // The panel is changed just when it still shows playing, whereas the table's playing row
        // is cleared in any case; -1 stands for no row.
        if (rightPanel != nullptr && rightPanel->isPlaying)
            rightPanel->showPlaying (false);
    });

    const auto& c = configurationManager->getConfiguration();
    // A saved tempo of 128 is used as it is; 0 or a negative value falls back to 120, so the
    // session does not start without a usable tempo.
    linkManager = SafeLinkManager::create (c.masterTempoBPM > 0 ? c.masterTempoBPM : 120.0);
    LogManager::debug ("MainComponent: SafeLinkManager created");
    connectAbletonLink();

    if (rightPanel != nullptr)
    {
        LogManager::debug ("MainComponent: Connecting AudioOutputManager to RightPanel (after creation), ptr = " + hexAddress (audioOutputManager.get()));
        rightPanel->setAudioOutputManager (audioOutputManager.get());
        rightPanel->setAbletonLinkManager (linkManager.get());
    }
}

// The saved switches are restored before the right panel reads the session's state.
void MainComponent::connectAbletonLink()
{
    linkSessionHandlers = std::make_unique<LinkSessionHandlers> (linkManager, playbackEngine.get(), audioOutputManager.get(),
                                                                 progressCoordinator.get(), configurationManager.get());
    // The callbacks are set before restoreAndInstall, so that changes made while the saved
    // switches are restored can reach the bar and the panel.
    linkSessionHandlers->onPeersShown = [this] (bool enabled, int peers) {
        if (statusBar != nullptr)
            statusBar->setAbletonLinkStatus (enabled, peers);
    };
    linkSessionHandlers->onTempoShown = [this] {
        if (rightPanel != nullptr)
            rightPanel->updateTempoDisplay();
    };
    // 0 stands for no selected file, also when the right panel is absent.
    linkSessionHandlers->getSelectedFileId = [this] {
        return rightPanel != nullptr && rightPanel->hasSelectedFile ? rightPanel->selectedFileId : 0;
    };
    linkSessionHandlers->restoreAndInstall();

    // Writes the state once directly, so the bar is right even if the restore reported nothing.
    if (statusBar != nullptr)
        statusBar->setAbletonLinkStatus (linkManager->isEnabled(), (int) linkManager->getState().numPeers);
}

// Applies the saved output device, sample rate and buffer size over the current setup, and reopens
// the device just when one of them differs. Without a saved device name the saved rate and buffer
// size are not applied either.
void MainComponent::restoreSavedAudioDevice()
{
    if (configurationManager == nullptr || audioOutputManager == nullptr)
        return;

    const auto& c = configurationManager->getConfiguration();
    auto* devices = audioOutputManager->getDeviceManager();

    if (c.deviceName.isEmpty() || devices == nullptr)
        return;

    // Starting from the current setup keeps the fields that are not changed here, such as the
    // input device.
    auto setup = devices->getAudioDeviceSetup();
    bool changed = false;

    if (setup.outputDeviceName != c.deviceName)
    {
        setup.outputDeviceName = c.deviceName;
        changed = true;
    }

    // A saved rate of 0 means none was stored. With 48000 saved and 44100 in use the rate is
    // changed; the comparison is approximate because both are floating-point values.
    if (c.sampleRate > 0 && ! juce::approximatelyEqual (setup.sampleRate, c.sampleRate))
    {
        setup.sampleRate = c.sampleRate;
        changed = true;
    }

    if (c.bufferSize > 0 && setup.bufferSize != c.bufferSize)
    {
        setup.bufferSize = c.bufferSize;
        changed = true;
    }

    // Setting an identical setup could interrupt the running device for nothing.
    if (! changed)
        return;

    // A device that is gone leaves the default one; nothing to tell the user.
    const auto error = devices->setAudioDeviceSetup (setup, true);

    // An empty error string means success. The synth is prepared with what the device really runs
    // at, which can differ from the rate and buffer size asked for.
    if (error.isEmpty())
        if (auto* synth = audioOutputManager->getInternalSynth())
            if (auto* device = devices->getCurrentAudioDevice())
                synth->prepareToPlay (device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

// Gives the engine, the link server and the audio output pointers to one another. It follows the
// making of the server, the command object, the playback host and the audio output; the first and
// last of these are dereferenced here untested.
void MainComponent::handOverServices()
{
    playbackEngine->setMidiFileStore (midiFileStore.get());
    playbackEngine->database = database.get();
    playbackEngine->setAudioOutputManager (audioOutputManager.get());
    playbackEngine->setLinkManager (linkManager);
    // Despite the field's name, the engine gets the command object that wraps the server, not the
    // server itself.
    playbackEngine->ipcServer = pluginCommands.get();
    playbackEngine->configManager = configurationManager.get();

    ipcServer->setPlaybackServices (playbackHost.get(), progressCoordinator.get(), configurationManager.get());
    audioOutputManager->setPluginCommandSender (pluginCommands.get());

    const auto& c = configurationManager->getConfiguration();
    // Set before the speed and tempo below, so that a change they cause can refresh the panel. The
    // tempo passed in is ignored because the panel updates its display by itself.
    playbackEngine->onTempoDisplayChanged = [this] (double) {
        if (rightPanel != nullptr)
            rightPanel->updateTempoDisplay();
    };
    playbackEngine->setSpeedMultiplier (c.speedMultiplier);
    playbackEngine->setMasterTempo (c.masterTempoEnabled, c.masterTempoBPM);

    if (componentIntegrator != nullptr)
        componentIntegrator->setPlaybackEngine (playbackEngine.get());

    if (thumbnailIntegrator != nullptr)
    {
        thumbnailIntegrator->setPlaybackEngine (playbackEngine.get());
        thumbnailIntegrator->setProgressCoordinator (progressCoordinator.get());
        LogManager::debug ("MainWindow: ThumbnailIntegrator connected to ProgressCoordinator");
    }
}

// Lets the engine ask for a stop or a start as if the user had pressed the panel's button, so the
// window's state changes along the same path in both cases.
void MainComponent::installPlaybackCallbacks()
{
    playbackEngine->onStopRequested = [this] {
        LogManager::debug ("[MainWindow] PlaybackEngine requested stop button click");
        if (rightPanel != nullptr && rightPanel->onStopRequested)
            rightPanel->onStopRequested();
    };

    playbackEngine->onPlayRequested = [this] (const juce::String& path) {
        LogManager::debug ("[MainWindow] PlaybackEngine requested play button click for: " + path);
        // The handler is tested as a sign that the panel is wired up, but the play goes through
        // playFromRightPanel. The engine knows just the path, so -1 is passed in place of a file
        // id.
        if (rightPanel != nullptr && rightPanel->onPlayButtonClicked)
            playFromRightPanel (-1, path);
    };
}

void MainComponent::scheduleUpdateCheck()
{
    // Made before the server test, so the checker exists even when the start does not ask for
    // updates.
    updateChecker = std::make_unique<UpdateChecker>();

    // Without a server set there is nobody to ask: the start contacts nothing.
    if (! UpdateChecker::hasServer())
        return;

    // Waits three seconds to keep the request out of the start itself. The timer, the server's
    // answer and the dialog's button each come later, so the window is tested again at each of
    // them.
    juce::Timer::callAfterDelay (3000, [safe = juce::Component::SafePointer<MainComponent> (this)] {
        if (safe == nullptr || safe->updateChecker == nullptr || safe->configurationManager == nullptr)
            return;

        safe->updateChecker->checkForUpdate ([safe] (UpdateChecker::Result result) {
            if (safe == nullptr || safe->configurationManager == nullptr)
                return;

            // A failed check goes to the log alone; the user is not interrupted for it.
            if (result.error.isNotEmpty())
            {
                juce::Logger::writeToLog ("Update check failed: " + result.error);
                return;
            }

            // Dismissing silences one version: the same version string stays quiet at later
            // starts, and a different one is offered again.
            if (! result.updateAvailable || result.latestVersion == safe->configurationManager->getConfiguration().dismissedUpdateVersion)
                return;

            UpdateNotificationDialog::show (
                safe.getComponent(), result.latestVersion, AppInfo::version,
                [safe] (const juce::String& version) {
                    if (safe == nullptr || safe->configurationManager == nullptr)
                        return;
                    auto& record = safe->configurationManager->getConfiguration();
                    // Kept in the configuration so that the comparison above still holds after a
                    // restart.
                    record.dismissedUpdateVersion = version;
                    safe->configurationManager->saveConfiguration (record);
                },
                {});
        });
    });
}

//==============================================================================
void MainComponent::createPluginRouting()
{
    // The mapping's callbacks are installed first and apply() runs after them, so the saved
    // mapping reaches the table and the status bar on the first pass.
    activeDrumMapping = std::make_unique<ActiveDrumMapping> (configurationManager.get(), playbackEngine.get());
    activeDrumMapping->onTableMapChanged = [this] (const DrumMappingParser::PlaybackMap& map, bool octaveEquivalence) {
        if (resultsTable != nullptr)
        {
            resultsTable->drumNoteMap = map;
            resultsTable->drumOctaveEquivalence = octaveEquivalence;
        }
    };
    if (resultsTable != nullptr)
        resultsTable->getChordFit = [this] {
            return playbackEngine != nullptr ? playbackEngine->getTransformSettings() : OutputTransforms::Settings();
        };
    activeDrumMapping->onTableMappingEnabled = [this] (bool on) {
        if (resultsTable != nullptr)
            resultsTable->drumMappingEnabled = on;
    };
    activeDrumMapping->onStatusChanged = [this] (bool on, const juce::String& name) {
        if (statusBar != nullptr)
            statusBar->setDrumMappingStatus (on, name);
    };
    activeDrumMapping->apply();

    pluginOutputRouter = std::make_unique<PluginOutputRouter> (playbackEngine.get(), audioOutputManager.get(), ipcServer.get(),
                                                               progressCoordinator.get(), configurationManager.get());
    // A file that plays makes what the bar said about one that could not old news.
    pluginOutputRouter->onPluginPlayingFile = [this] (const juce::String& path, double seconds) {
        endFileNotice();
        if (thumbnailIntegrator != nullptr)
            thumbnailIntegrator->setPluginPlayingFile (path, seconds);
    };
    pluginOutputRouter->onLocalPlayingFile = [this] (const juce::String& path) {
        endFileNotice();
        if (thumbnailIntegrator != nullptr)
            thumbnailIntegrator->setCurrentPlayingFile (path);
    };

    if (rightPanel != nullptr)
        rightPanel->onDrumMappingToggled = [this] (bool on) { activeDrumMapping->handleToggle (on); };

    // A default-constructed SelectedFile means nothing is selected. The file info is tested as
    // well as the flag, because the path is read from it.
    pluginOutputRouter->getSelectedFile = [this] {
        PluginOutputRouter::SelectedFile selected;
        if (rightPanel == nullptr || ! rightPanel->hasSelectedFile || rightPanel->currentFileInfo == nullptr)
            return selected;
        selected.fileId = rightPanel->selectedFileId;
        selected.path = rightPanel->currentFileInfo->filePath;
        // storedLoop stays empty when the file has no stored region, which keeps that case apart
        // from a loop over the whole file.
        if (const auto region = rightPanel->getLoopRegions().get (selected.fileId))
            selected.storedLoop = PluginOutputRouter::LoopSpan{region->startNormalized, region->endNormalized};
        return selected;
    };
    pluginOutputRouter->getSelectedFileLoopFallback = [this]() -> std::optional<PluginOutputRouter::LoopSpan> {
        // Start and end are fractions of the file, so 0 to 1 is its whole length; the panel
        // overwrites them when it has a region, otherwise the caller gets no value.
        float start = 0.0f, end = 1.0f;
        if (rightPanel != nullptr && rightPanel->getSelectedFileLoopRegionNormalized (start, end))
            return PluginOutputRouter::LoopSpan{start, end};
        return std::nullopt;
    };
    pluginOutputRouter->getOctaveShiftForPath = [this] (const juce::String& path) {
        return componentIntegrator != nullptr ? componentIntegrator->octaveShiftOf (path) : 0;
    };
    // The engine is older than the router, so the router is looked up when the restart is asked
    // for.
    playbackEngine->onRestartPluginPlayback = [this] {
        if (pluginOutputRouter != nullptr)
            pluginOutputRouter->restartPluginPlayback();
    };
    // Nothing plays: the row and the panel stop showing it as playing, and the user hears why.
    pluginOutputRouter->onNothingPlayed = [this] (const juce::String&, const juce::String& reason) {
        if (resultsTable != nullptr)
            resultsTable->stopAllPlayback();
        if (rightPanel != nullptr)
            rightPanel->showPlaying (false);
        // Without a reason the notice reads "The file could not be read: nothing was played"; with
        // one, the reason takes the place of the first half.
        showFileNotice ((reason.isNotEmpty() ? reason : juce::String ("The file could not be read")) + ": nothing was played");
    };
    pluginOutputRouter->onLocalFileLoaded = [this] {
        if (rightPanel != nullptr)
            rightPanel->syncSelectedFileLoopRegionToPlaybackEngine (true);
    };

    // Comes after the router has been made, because the connection status takes its pointer.
    createPluginConnectionStatus();
    installRightPanelCallbacks();

    if (componentIntegrator != nullptr)
    {
        // The router's own answer is handed back, so the integrator learns how the play request
        // went.
        componentIntegrator->onPlayFile = [this] (const juce::String& path) { return pluginOutputRouter->playFile (path); };
        componentIntegrator->onLiveTransposition = [this] (const juce::String& path, int semitones) {
            pluginOutputRouter->liveTranspose (path, semitones);
        };
    }
}

// Creates the object that reports on connected plug-ins and on playback in the DAW, and routes its
// reports to the status bar, the panel, the table and the thumbnails.
void MainComponent::createPluginConnectionStatus()
{
    pluginConnectionStatus = std::make_unique<PluginConnectionStatus> (playbackEngine.get(), audioOutputManager.get(), ipcServer.get(),
                                                                       progressCoordinator.get(), configurationManager.get(),
                                                                       pluginOutputRouter.get());
    auto& status = *pluginConnectionStatus;

    status.onConnectionsChanged = [this] (const std::vector<PluginConnectionStatus::Plugin>& plugins) {
        if (statusBar == nullptr)
            return;
        // The list is rebuilt whole from each report, so a plug-in that has gone drops out without
        // being searched for.
        statusBar->pluginConnections.clear();
        for (const auto& plugin : plugins)
            statusBar->pluginConnections.push_back ({plugin.pluginId, plugin.dawName});
        statusBar->updateLabels();
        statusBar->updateLayout();
    };

    status.onPluginAvailabilityChanged = [this] {
        if (rightPanel != nullptr)
            rightPanel->updatePluginAvailability();
    };

    status.getSelectedFileId = [this] { return rightPanel != nullptr && rightPanel->hasSelectedFile ? rightPanel->selectedFileId : 0; };
    status.getSelectedFilePath = [this] {
        return rightPanel != nullptr && rightPanel->hasSelectedFile && rightPanel->currentFileInfo != nullptr
                   ? rightPanel->currentFileInfo->filePath
                   : juce::String();
    };

    // Local to this method, so the start and stop callbacks below take it by value; a reference
    // would dangle once the method returns.
    const auto showPanelPlaying = [this] (bool playing) {
        if (rightPanel == nullptr)
            return;
        rightPanel->showPlaying (playing);
    };
    // The table's play cell follows a start from the DAW too; on a stop it is cleared,
    // so that no row keeps showing a file that no longer plays.
    status.onDawStarted = [this, showPanelPlaying] (const juce::String& path) {
        showPanelPlaying (true);
        if (resultsTable == nullptr)
            return;
        // The store's index is a hint for the table's search by path; -1 says there is no hint,
        // for instance when the file is not in the store.
        const int likely = midiFileStore != nullptr ? midiFileStore->indexOfPath (path) : -1;
        resultsTable->showFileAsPlaying (resultsTable->findFileIndexForPath (path, likely));
    };
    status.onDawStopped = [this, showPanelPlaying] {
        showPanelPlaying (false);
        if (resultsTable != nullptr)
            resultsTable->showFileAsPlaying (-1);
    };

    status.onPluginPlayingFile = [this] (const juce::String& path, double seconds) {
        if (thumbnailIntegrator != nullptr)
            thumbnailIntegrator->setPluginPlayingFile (path, seconds);
    };
    status.onPluginPlaybackCleared = [this] {
        if (thumbnailIntegrator != nullptr)
            thumbnailIntegrator->clearPluginPlayback();
    };

    // Installed last, with all callbacks set, so that the first reports already have somewhere to
    // go.
    status.install();
}

void MainComponent::createMaintenance()
{
    // Made before the test below, so the tool windows exist even when the library did not open.
    toolWindows = std::make_unique<ToolWindows>();

    // Any of these missing leaves maintenance null, which the genre callback tests before use.
    if (database == nullptr || ! database->isOpen() || componentIntegrator == nullptr || thumbnailIntegrator == nullptr)
        return;

    // Refers to the thumbnail integrator without owning it, and is kept in a member because the
    // maintenance commands receive a plain pointer to it.
    thumbnailRebuildTarget = std::make_unique<ThumbnailServiceRebuildTarget> (*thumbnailIntegrator);

    MaintenanceCommands::Services services;
    services.database = database.get();
    services.scanner = componentIntegrator->getFileScanner();
    services.thumbnails = thumbnailRebuildTarget.get();
    services.recalculateGalaxy = [this] {
        if (componentIntegrator != nullptr)
            componentIntegrator->recalculateGalaxy();
    };
    maintenance = std::make_unique<MaintenanceCommands> (services);

    // A folder pinned to a genre can be applied at once; the lists show the new genres after.
    componentIntegrator->onGenreRedetectRequested = [this] {
        // The genre manager is tested when the request comes, not at set-up, so it may be created
        // later than this callback.
        if (maintenance == nullptr || genreManager == nullptr)
            return;
        MaintenanceCommands::Handlers handlers;
        // The lists are read again after the run has finished, since before that the new genres
        // are not yet complete.
        handlers.onFinished = [this] (const MaintenanceCommands::Outcome&) {
            if (componentIntegrator != nullptr)
                componentIntegrator->refreshFromLibrary();
        };
        maintenance->redetectGenres (genreManager->getAllGenres(), std::move (handlers));
    };
}
