/*
 * Carries out the window's menu, keyboard and dialog commands by passing them to the panels, the
 * playback engine and the maintenance service. Long jobs share one path: check that the needed
 * services exist, ask the user where there is a question, open a progress window, then start the
 * job with the handlers that window returned. Answers and results arrive later through callbacks,
 * which hold a SafePointer to the component and test it, and the service they need, again before
 * use. Panels and services may be absent, so the short commands test for null and then do nothing
 * or return a neutral value such as 0 or -1.
 */
#include "BuildInfo.h"
#include "ComponentIntegrator.h"
#include "EditorDialogLaunchers.h"
#include "MainComponent.h"
#include "MainWindow.h"
#include "RecentFilesCommand.h"
#include "UpdateChecker.h"
#include "ui/TessaroMessageDialog.h"

#include "collections/FlexibleCollectionManager.h"
#include "collections/SmartCollectionEditorModal.h"
#include "config/LogManager.h"
#include "galaxy/view/GalaxyRenderer.h"
#include "library/scanning/FileScannerService.h"
#include "library/libraryfile/LibraryStartup.h"
#include "library/maintenance/MaintenanceCommands.h"
#include "library/store/SqliteDatabase.h"
#include "link/AppIPCServer.h"
#include "modals/DiagnosticArchiveQuestion.h"
#include "modals/MaintenanceProgressDialog.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "platform/AppPaths.h"
#include "platform/SystemOpener.h"
#include "playback/AudioOutputManager.h"
#include "playback/OutputSegments.h"
#include "playback/PlaybackEngine.h"
#include "thumbnails/ThumbnailIntegrator.h"

namespace
{
// The quick and the full scan both pass this folder to foldersToScan, so they work from the same
// set of places.
juce::File generationsFolder()
{
    return AppPaths::getMusicFolder().getChildFile ("Tessaro-Generations");
}

/** An alert with the question icon whose buttons are (text, result) in order; the
    first answers Return, a result of 0 answers Escape. */
void askWithButtons (const juce::String& title, const juce::String& message,
                     std::initializer_list<std::pair<const char*, int>> buttons, std::function<void (int)> then)
{
    // Not deleted here: the last argument of enterModalState, true, makes the window delete itself
    // once it is dismissed.
    auto* window = new juce::AlertWindow (title, message, juce::MessageBoxIconType::QuestionIcon);
    bool first = true;

    for (const auto& [text, result] : buttons)
    {
        // Position is tested before the result, so a first button with result 0 would get Return
        // and leave Escape without a button. For Start Scan (1) and Cancel (0), Return gives 1 and
        // Escape gives 0. A middle button gets an empty key press and answers to the mouse.
        const auto key = first ? juce::KeyPress (juce::KeyPress::returnKey)
                               : (result == 0 ? juce::KeyPress (juce::KeyPress::escapeKey) : juce::KeyPress());
        window->addButton (text, result, key);
        first = false;
    }

    // Returns at once while the window stays open. The answer reaches the callback later, so
    // whatever it captures must still be valid then; an empty callback is skipped.
    window->enterModalState (true, juce::ModalCallbackFunction::create ([then = std::move (then)] (int result) {
                                 if (then)
                                     then (result);
                             }),
                             true);
}
} // namespace

//==============================================================================
// Menu bar and keys

juce::StringArray MainComponent::getMenuBarNames()
{
    return menuModel.getMenuBarNames();
}

juce::PopupMenu MainComponent::getMenuForIndex (int menuIndex, const juce::String& menuName)
{
    return menuModel.getMenuForIndex (menuIndex, menuName);
}

void MainComponent::menuItemSelected (int itemId, int menuIndex)
{
    // Done before the command runs, since a command that opens a dialog or works for a while would
    // otherwise leave the closed menu's picture on the screen.
    drawAwayClosedMenus();
    menuModel.menuItemSelected (itemId, menuIndex);
}

void MainComponent::drawAwayClosedMenus()
{
    auto* top = getTopLevelComponent();
    // A repaint only marks the area as dirty. The peer is then asked to draw at once instead of on
    // a later turn of the message loop. The top level component falls back to this one and is not
    // null, but it has no peer until it is on the desktop.
    top->repaint();
    if (auto* peer = top->getPeer())
        peer->performAnyPendingRepaintsNow();
}

// The key listener's entry. Characters from space (32) upwards without Command or Ctrl go to a
// focused text box that is showing and editable. A control character such as Return (13), or a
// Ctrl combination, goes on to the shortcuts, which are told whether a text editor has the focus
// so that they can hold back.
bool MainComponent::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    // A text box holds the focus, yet its typing reached the window (the window was
    // still taking the focus back from a pop-up menu): it belongs in the box, never
    // to the letter shortcuts.
    if (auto* editor = dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent());
        editor != nullptr && editor->isShowing() && ! editor->isReadOnly() && key.getTextCharacter() >= ' ' && ! key.getModifiers().isCommandDown() && ! key.getModifiers().isCtrlDown())
        return editor->keyPressed (key);

    return shortcuts.handleListenerKey (key, MainKeyShortcuts::isTextEditorFocused());
}

// The component's own key callback, separate from the listener one above; returning false lets
// JUCE offer the key to the parent component.
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    return shortcuts.handleComponentKey (key);
}

//==============================================================================
// Services and panels

ConfigurationManager* MainComponent::getConfigurationManager()
{
    return configurationManager.get();
}

void MainComponent::showMessage (const juce::String& title, const juce::String& message)
{
    TessaroMessageDialog::show (this, title, message, {});
}

void MainComponent::setLeftPanelVisible (bool shouldBeVisible)
{
    // With a panel, the layout comes from its callback; without one nothing would call back, so
    // resized() is called directly.
    leftPanelVisible = shouldBeVisible;

    // The panel stores its collapsed state and calls back, which lays the window out.
    if (leftPanel != nullptr)
        leftPanel->setCollapsed (! shouldBeVisible);
    else
        resized();
}

void MainComponent::setRightPanelVisible (bool shouldBeVisible)
{
    rightPanelVisible = shouldBeVisible;

    // Same split as for the left panel: the panel triggers the layout if it exists, otherwise it
    // is run here.
    if (rightPanel != nullptr)
        rightPanel->setCollapsed (! shouldBeVisible);
    else
        resized();
}

// Returns false when there is no tree to draw, so the caller can tell a request that was made from
// one that was dropped.
bool MainComponent::repaintFolderTree()
{
    if (leftPanel == nullptr || leftPanel->folderTree == nullptr)
        return false;

    leftPanel->folderTree->repaint();
    return true;
}

//==============================================================================
// Dialogs and long work

void MainComponent::showSmartCollectionEditor (const juce::String& collectionId)
{
    // Also opened from the collections' own menu.
    drawAwayClosedMenus();
    auto* editor = EditorDialogLaunchers::showSmartCollectionEditor (*this, flexibleCollectionManager.get(),
                                                                     configurationManager.get(), database.get(), collectionId,
                                                                     [safe = juce::Component::SafePointer<MainComponent> (this)] {
                                                                         // The editor may report its changes after this
                                                                         // component is gone, so the pointer is tested at the
                                                                         // time of the call.
                                                                         if (safe != nullptr)
                                                                             safe->refreshAfterCollectionsEdited();
                                                                     });
    if (editor == nullptr)
        return;

    // The editor's window belongs to the desktop: it may outlive this component.
    const auto integrator = [safe = juce::Component::SafePointer<MainComponent> (this)]() -> ComponentIntegrator* {
        return safe != nullptr ? safe->componentIntegrator.get() : nullptr;
    };
    // Both functions look the integrator up on each call instead of keeping its address. Once the
    // main component or its integrator is gone, the editor receives empty lists.
    editor->setHeldLibrary ({[integrator] {
                                 auto* ci = integrator();
                                 return ci != nullptr ? ci->heldRows() : std::vector<MidiFileRecord>();
                             },
                             [integrator] {
                                 auto* ci = integrator();
                                 return ci != nullptr ? ci->drumFolders() : std::vector<juce::String>();
                             }});
}

void MainComponent::refreshAfterCollectionsEdited()
{
    // The list rebuilds its keyword and type entries from the manager the editor just wrote.
    if (leftPanel != nullptr)
    {
        // A default juce::File stands for no selected folder, and then there is no count to
        // refresh.
        if (leftPanel->folderTree != nullptr && leftPanel->selectedFolder != juce::File())
            leftPanel->folderTree->refreshFileCount (leftPanel->selectedFolder);
        if (leftPanel->smartCollections != nullptr)
            leftPanel->smartCollections->refreshCollections();
        leftPanel->repaint();
    }

    if (componentIntegrator != nullptr)
    {
        // The cache is emptied and its generation raised before the open collection is refreshed.
        // In the opposite order the refresh could be answered from an entry made before the edit.
        componentIntegrator->collectionCache.clear();
        ++componentIntegrator->collectionCacheGeneration;
        if (leftPanel != nullptr && leftPanel->selectedCollectionName.isNotEmpty())
            componentIntegrator->refreshCollection (leftPanel->selectedCollectionName);
    }
}

void MainComponent::showAudioSettings()
{
    // The callbacks are filled in before the dialog opens and hold SafePointers, so a dialog that
    // stays open longer than this component calls into nothing.
    EditorDialogLaunchers::AudioSettingsCallbacks callbacks;
    callbacks.onSettingsChanged = [safe = juce::Component::SafePointer<MainComponent> (this)] {
        LogManager::debug ("Audio settings changed - updating audio output manager");
        if (safe != nullptr)
            safe->updateAutoSelectFirstFile();
    };

    // The settings switch Link themselves; the right panel's switch and the status bar show the outcome.
    callbacks.onLinkStateChanged = [safe = juce::Component::SafePointer<MainComponent> (this)] {
        if (safe != nullptr)
            safe->showLinkState();
    };

    EditorDialogLaunchers::showAudioSettings (*this, audioOutputManager.get(), configurationManager.get(),
                                              linkManager.get(), callbacks);
}

void MainComponent::showAboutDialog()
{
    // Stays empty when there is no checker at this moment, and the dialog receives it that way. If
    // the checker disappears later, the launcher still answers with a could-not-connect result, so
    // a caller waiting for its callback is not left hanging.
    AboutDialogContent::UpdateLauncher launcher;

    // The panel may outlive this component: each check asks for the checker afresh.
    if (updateChecker != nullptr)
        launcher = [safe = juce::Component::SafePointer<MainComponent> (this)] (AboutDialogContent::ResultCallback done) {
            if (safe != nullptr && safe->updateChecker != nullptr)
                safe->updateChecker->checkForUpdate (std::move (done));
            else if (done)
                done ({false, {}, UpdateChecker::kCouldNotConnect});
        };

    EditorDialogLaunchers::showAboutDialog (EditorDialogLaunchers::aboutVersionText(), std::move (launcher));
}

void MainComponent::quitApplication()
{
    // Goes through the window's close button when there is a window, so quitting from the menu and
    // closing the window take the same path. The application is asked directly only if no
    // MainWindow is found among the parents.
    if (auto* window = findParentComponentOfClass<MainWindow>())
        window->closeButtonPressed();
    else if (auto* app = juce::JUCEApplication::getInstance())
        app->systemRequestedQuit();
}

// Opens the progress window and returns the handlers that connect it to a job. The job itself is
// not started here: callers pass the handlers to the matching maintenance method straight
// afterwards. The command must be the one they start, because the cancel button cancels by that
// value. The last argument receives the outcome and may be empty, as for shrinking the database.
MaintenanceCommands::Handlers MainComponent::showMaintenanceProgress (
    const juce::String& title, const juce::String& firstText, MaintenanceCommands::Command command,
    std::function<void (const MaintenanceCommands::Outcome&)> then)
{
    juce::Component::SafePointer<MainComponent> safe (this);

    return MaintenanceProgressDialog::show (
        this, title, firstText,
        [safe, command] {
            if (safe != nullptr && safe->maintenance != nullptr)
                safe->maintenance->cancel (command);
        },
        std::move (then));
}

void MainComponent::generateLibraryReport()
{
    // The question is answered later, when this component may already be gone, hence the
    // SafePointer in place of this.
    juce::Component::SafePointer<MainComponent> safe (this);

    TessaroMessageDialog::showOkCancel (this, MainMenuModel::libraryReportTitle, MainMenuModel::libraryReportQuestion (AppPaths::getDownloadsFolder()),
                                        "Generate", "Cancel", [safe] (bool ok) {
                                            if (ok && safe != nullptr)
                                                safe->startLibraryReport();
                                        });
}

void MainComponent::startLibraryReport()
{
    // Tested here because the report starts from a dialog's callback, some time after the menu
    // item was chosen.
    if (maintenance == nullptr || configurationManager == nullptr)
        return;

    const auto options =
        MaintenanceCommands::reportOptions (configurationManager->getConfiguration().reportChartLibraryUrl);
    auto handlers = showMaintenanceProgress ("Library Report", "Preparing report...",
                                             MaintenanceCommands::Command::libraryReport,
                                             [] (const MaintenanceCommands::Outcome& outcome) {
                                                 // The report is opened after a completed run whose
                                                 // file is really on disk; a cancelled or failed run
                                                 // opens nothing.
                                                 if (outcome.kind == MaintenanceCommands::Outcome::Kind::completed && outcome.file.existsAsFile())
                                                     SystemOpener::getInstance().openFile (outcome.file);
                                             });

    maintenance->generateLibraryReport (options, handlers);
}

void MainComponent::clearRecentFiles()
{
    juce::Component::SafePointer<MainComponent> safe (this);

    TessaroMessageDialog::showOkCancel (
        this, RecentFilesCommand::questionTitle, RecentFilesCommand::questionMessage, RecentFilesCommand::confirmText,
        RecentFilesCommand::cancelText, [safe] (bool ok) {
            if (safe == nullptr)
                return;

            // Cancel is passed on as well, as 0, so the outcome and not the button decides what
            // follows. The database pointer may be null here and is handed over as it is.
            const auto outcome = RecentFilesCommand::answer (ok ? 1 : 0, safe->database.get());

            if (outcome == RecentFilesCommand::Outcome::cleared && safe->componentIntegrator != nullptr)
                safe->componentIntegrator->refreshFromLibrary();

            if (outcome == RecentFilesCommand::Outcome::cleared && safe->leftPanel != nullptr)
            {
                // If the Recent collection is the open one, it is selected again because its
                // contents have just changed. Another open collection stays as it is.
                if (safe->leftPanel->selectedCollectionName == "Recent")
                    safe->leftPanel->selectSmartCollection ("Recent");
                safe->leftPanel->repaint();
            }

            // An empty title means that the outcome needs no message.
            if (auto dialog = RecentFilesCommand::dialogFor (outcome); dialog.title.isNotEmpty())
                TessaroMessageDialog::show (safe.getComponent(), dialog.title, dialog.message, {});
        });
}

void MainComponent::refreshAfterScan()
{
    if (componentIntegrator != nullptr)
        componentIntegrator->refreshFromLibrary();

    refreshLibraryFileCount();
}

// Stamps the watched folders that were part of the scan. If A and B were scanned while A and C are
// watched, only A gets the new time. A scanned folder that is not watched has no record to update.
// The time is shown even without a database.
void MainComponent::recordScanTime (const juce::Array<juce::File>& folders, juce::Time time)
{
    // Kept on the watched folders, so "Last scan" survives a restart.
    if (database != nullptr)
        for (auto folder : database->getAllWatchedFolders())
            if (folders.contains (juce::File (folder.folderPath)))
            {
                // The loop variable is a copy, so the new time has no effect until
                // updateWatchedFolder writes it back.
                folder.lastScan = time.toMilliseconds();
                database->updateWatchedFolder (folder);
            }

    showLastScanTime (time.toMilliseconds());
}

void MainComponent::performQuickScan()
{
    LogManager::info ("Quick Scan: Starting");

    // Everything is checked before the progress window opens, because a window without a running
    // job would have nothing to finish it.
    if (componentIntegrator == nullptr || configurationManager == nullptr || database == nullptr || maintenance == nullptr)
    {
        LogManager::info ("Quick Scan: Missing required components");
        return;
    }

    // Nothing to scan opens no progress window: it would wait for a worker never started.
    auto folders = MaintenanceCommands::foldersToScan (*database, generationsFolder());
    if (folders.isEmpty())
    {
        TessaroMessageDialog::show (this, "No Folders to Scan", MaintenanceCommands::noFoldersToScanText (*database), {});
        return;
    }

    juce::Component::SafePointer<MainComponent> safe (this);
    auto handlers = showMaintenanceProgress ("Quick Scan", "Scanning for changes...",
                                             MaintenanceCommands::Command::quickScan,
                                             [safe, folders] (const MaintenanceCommands::Outcome& outcome) {
                                                 if (safe == nullptr)
                                                     return;
                                                 // The time is recorded for a completed scan alone,
                                                 // whereas the refresh below runs for any outcome,
                                                 // since a scan that stopped early may already have
                                                 // changed the library.
                                                 if (outcome.kind == MaintenanceCommands::Outcome::Kind::completed)
                                                     safe->recordScanTime (folders, juce::Time::getCurrentTime());
                                                 safe->refreshAfterScan();
                                             });

    // The callback above holds its own copy of the folders, so the list can be moved out here.
    // Moving it before that lambda was made would leave the callback with an empty list.
    maintenance->quickScan (std::move (folders), handlers);
}

void MainComponent::clearAndRebuildThumbnailCache()
{
    LogManager::info ("MainComponent: Clear and rebuild thumbnail cache requested");
    juce::Component::SafePointer<MainComponent> safe (this);

    askWithButtons ("Clear Thumbnail Cache", "This will delete all cached thumbnail images.\n\nChoose an option:",
                    {{"Clear and Rebuild All", 1}, {"Clear Only", 2}, {"Cancel", 0}}, [safe] (int answer) {
                        // Only 1 and 2 go on; Cancel gives 0 and ends here. The maintenance
                        // service is looked up now because it may have gone while the question was
                        // open.
                        if (safe == nullptr || safe->maintenance == nullptr || (answer != 1 && answer != 2))
                            return;

                        LogManager::info ("MainComponent: User chose option " + juce::String (answer));
                        auto handlers = safe->showMaintenanceProgress (
                            "Rebuilding Thumbnails", "Preparing to rebuild thumbnails...",
                            MaintenanceCommands::Command::thumbnailRebuild, [safe] (const auto&) {
                                // The table is redrawn whatever the outcome, as thumbnails may
                                // already have been deleted when a run is stopped.
                                if (safe != nullptr && safe->resultsTable != nullptr)
                                    safe->resultsTable->repaint();
                            });
                        // Answer 1 passes true and rebuilds after clearing; answer 2 passes false
                        // and only clears.
                        safe->maintenance->clearThumbnails (answer == 1, handlers);
                    });
}

void MainComponent::shrinkDatabase()
{
    LogManager::info ("MainComponent: Shrink database requested");

    // Without an open library there is no maintenance to run: say so rather than nothing.
    if (database == nullptr || maintenance == nullptr)
    {
        TessaroMessageDialog::show (this, "Database Not Available", "Unable to access the database.", {});
        return;
    }

    const auto file = LibraryStartup::getDatabaseFile (AppPaths::getAppDataFolder());
    // The size is for the wording of the question. A database that is not open counts as 0 bytes,
    // even if its file exists.
    const auto bytes = database->isOpen() ? file.getSize() : (juce::int64) 0;
    juce::Component::SafePointer<MainComponent> safe (this);

    TessaroMessageDialog::showOkCancel (this, "Shrink Database", MainMenuModel::shrinkDatabaseQuestion (bytes),
                                        "Optimize", "Cancel", [safe] (bool ok) {
                                            if (! ok || safe == nullptr || safe->maintenance == nullptr)
                                                return;

                                            // Opened only after the user agrees, so declining
                                            // leaves no progress window behind. The empty last
                                            // argument means that nothing further happens here
                                            // when the job ends.
                                            auto handlers = safe->showMaintenanceProgress (
                                                "Shrink Database", "Optimizing database...",
                                                MaintenanceCommands::Command::optimiseDatabase, {});
                                            safe->maintenance->optimiseDatabase (handlers);
                                        });
}

void MainComponent::showRecalculateGalaxyDialog()
{
    juce::Component::SafePointer<MainComponent> safe (this);

    TessaroMessageDialog::showOkCancel (this, MainMenuModel::recalculateGalaxyTitle,
                                        MainMenuModel::recalculateGalaxyQuestion, "Calculate", "Cancel",
                                        [safe] (bool ok) {
                                            // Unlike the other jobs, this one is started without
                                            // handlers and without a progress window from here.
                                            if (ok && safe != nullptr && safe->maintenance != nullptr)
                                                safe->maintenance->recalculateGalaxy();
                                        });
}

void MainComponent::createDiagnosticLog()
{
    if (maintenance == nullptr)
        return;

    // Collected before the question is asked. The callback keeps copies of the context, the plan
    // and the target folder, so the archive is written from the same plan the user agreed to, even
    // if panels or plugins change in the meantime.
    DiagnosticArchive::Context context;
    context.appDataFolder = AppPaths::getAppDataFolder();
    context.version = EditorDialogLaunchers::aboutVersionText();
    context.build = BuildInfo::description();
    context.connectedPlugins = getConnectedPluginCount();
    context.linkServerRunning = ipcServer != nullptr;
    context.leftPanelVisible = leftPanelVisible;
    context.rightPanelVisible = rightPanelVisible;
    // A missing manager is recorded as -1, to keep it apart from a manager that holds 0
    // collections.
    context.smartCollections =
        flexibleCollectionManager != nullptr ? (int) flexibleCollectionManager->getAllCollections().size() : -1;

    const auto plan = DiagnosticArchive::planContents (context, juce::Time::getCurrentTime());
    const auto downloads = AppPaths::getDownloadsFolder();
    juce::Component::SafePointer<MainComponent> safe (this);

    DiagnosticArchiveQuestion::ask (this, plan, downloads, [safe, context, plan, downloads] {
        if (safe == nullptr || safe->maintenance == nullptr)
            return;

        auto handlers = safe->showMaintenanceProgress ("Diagnostic Log", "Collecting files...",
                                                       MaintenanceCommands::Command::diagnosticArchive, {});
        safe->maintenance->writeDiagnosticArchive (context, plan, downloads, handlers);
    });
}

bool MainComponent::canStartFullScan() const
{
    return componentIntegrator != nullptr && configurationManager != nullptr && database != nullptr;
}

// A scan can be known in two places: as the full scan command of the maintenance service, or in
// the integrator's own scanner. Either one is enough, and with neither present the answer is no.
bool MainComponent::isScanInProgress() const
{
    if (maintenance != nullptr && maintenance->isRunning (MaintenanceCommands::Command::fullScan))
        return true;

    auto* scanner = componentIntegrator != nullptr ? componentIntegrator->getFileScanner() : nullptr;
    // The flag is an atomic, so it can be read while another thread is scanning.
    return scanner != nullptr && scanner->isScanning.load();
}

// Only asks. The method returns while the question is open, and the scan starts from its callback
// if the answer is 1.
void MainComponent::showFullSpeedScanDialog()
{
    LogManager::info ("MainComponent::showFullSpeedScanDialog called");
    juce::Component::SafePointer<MainComponent> safe (this);

    askWithButtons ("Full Scan",
                    "This will perform a full scan of all added folders.\n\n- Uses maximum CPU for fastest scanning\n- "
                    "Shows progress in a dialog window\n- You must wait for completion\n- Cannot use the app during "
                    "scanning\n- Gives summary at the end and creates a file with a list of corrupted MIDI "
                    "files\n\nThis is recommended for initial library setup.\n\nStart full scan?",
                    {{"Start Scan", 1}, {"Cancel", 0}}, [safe] (int result) {
                        LogManager::info ("Full Speed Scan dialog callback - result: " + juce::String (result));

                        if (safe == nullptr)
                            LogManager::info ("ERROR: MainComponent was destroyed before dialog callback");
                        else if (result == 1)
                            safe->performScanAndWait();
                    });
}

void MainComponent::performScanAndWait()
{
    LogManager::info ("performScanAndWait called");

    if (maintenance == nullptr || database == nullptr)
        return;

    // Worked out again for each scan, so folders added or removed since the last one are taken
    // into account. The list is kept const because the callback copies it and the scan below still
    // needs it.
    const auto folders = MaintenanceCommands::foldersToScan (*database, generationsFolder());

    if (folders.isEmpty())
    {
        showMessage ("No Folders to Scan", MaintenanceCommands::noFoldersToScanText (*database));
        return;
    }

    juce::Component::SafePointer<MainComponent> safe (this);
    auto handlers = showMaintenanceProgress ("Scanning MIDI Files", "Preparing to scan...",
                                             MaintenanceCommands::Command::fullScan,
                                             [safe, folders] (const MaintenanceCommands::Outcome& outcome) {
                                                 if (safe == nullptr)
                                                     return;
                                                 // The time is taken when the scan finishes, not when
                                                 // it starts, and a cancelled or failed scan keeps
                                                 // the earlier one.
                                                 if (outcome.kind == MaintenanceCommands::Outcome::Kind::completed)
                                                     safe->recordScanTime (folders, juce::Time::getCurrentTime());
                                                 safe->refreshAfterScan();
                                             });

    maintenance->fullScan (folders, AppPaths::getDownloadsFolder(), handlers);
}

void MainComponent::setBackgroundFolderScanEnabled (bool enabled)
{
    if (componentIntegrator != nullptr)
        componentIntegrator->setBackgroundScanEnabled (enabled);
}

//==============================================================================
// Keyboard: focus and playback

bool MainComponent::isModalActive() const
{
    // Asks JUCE for the modal component of the whole application, so a dialog opened by another
    // window counts too.
    return juce::Component::getCurrentlyModalComponent() != nullptr;
}

bool MainComponent::isPlaying() const
{
    // A sequence without events does not count as playing, even if the engine's state says
    // Playing.
    return playbackEngine != nullptr && playbackEngine->sequence.getNumEvents() > 0 && playbackEngine->getPlayState() == PlaybackEngine::Playing;
}

double MainComponent::getPlaybackLengthSeconds() const
{
    // 0.0 stands both for no engine and for an engine whose duration is zero, so callers that
    // divide by the length must check it first.
    return playbackEngine != nullptr ? playbackEngine->duration.load() : 0.0;
}

double MainComponent::getPlaybackPositionSeconds() const
{
    return playbackEngine != nullptr ? playbackEngine->getCurrentPositionSeconds() : 0.0;
}

void MainComponent::seekPlayback (double positionSeconds, double fraction)
{
    if (playbackEngine == nullptr)
        return;

    // The engine takes seconds, while the display takes a fraction from 0 to 1. With a known
    // duration the fraction is worked out by the engine. With a duration of 0 the caller's own
    // fraction is used: 0.25 puts the display at a quarter.
    playbackEngine->setPosition (positionSeconds);
    // The progress display stands on the picture, where the file's tempo map puts a second.
    seekProgress ((float) (playbackEngine->duration.load() > 0.0 ? playbackEngine->fractionAtPosition (positionSeconds) : fraction));
}

// The engine and the output manager are silenced independently, so one of them missing does not
// stop the other.
void MainComponent::panic()
{
    if (playbackEngine != nullptr)
        playbackEngine->panic();

    if (audioOutputManager != nullptr)
        audioOutputManager->panic();
}

bool MainComponent::isGalaxyViewActive() const
{
    return centerPanel != nullptr && centerPanel->isGalaxyViewActive();
}

void MainComponent::setGalaxyViewActive (bool shouldBeActive)
{
    if (centerPanel != nullptr)
        centerPanel->setGalaxyViewActive (shouldBeActive);
}

void MainComponent::stopPlaybackFromGalaxy()
{
    // Passes -1, the value used for no file elsewhere in this class, since the galaxy has no table
    // row to name.
    if (componentIntegrator != nullptr)
        componentIntegrator->playButtonClicked (-1);
}

int MainComponent::getFirstSelectedFileIndex() const
{
    if (resultsTable == nullptr)
        return -1;

    const auto rows = resultsTable->getSelectedRows();
    // Selection is kept by row, but the rest of the class works with file indices, so the row is
    // translated. The result is -1 without a table or a selection.
    return rows.isEmpty() ? -1 : resultsTable->getFileIndexForRow (rows.getFirst());
}

void MainComponent::reportPlayClick (int fileIndex)
{
    // Drops the -1 that getFirstSelectedFileIndex returns for no selection.
    if (resultsTable != nullptr && fileIndex >= 0)
        resultsTable->notifyPlayButtonClicked (fileIndex);
}

//==============================================================================
// Keyboard: output, panels, search

int MainComponent::getConnectedPluginCount() const
{
    return ipcServer != nullptr ? ipcServer->getConnectedPluginCount() : 0;
}

void MainComponent::setOutputMode (int mode)
{
    // The range is tested before the cast, because an int outside the enum would otherwise pass
    // through unnoticed. The test relies on Plugin being the lowest value and SystemSynth the
    // highest; a mode added beyond either end is refused until this line is changed.
    if (audioOutputManager == nullptr || mode < AudioOutputManager::Plugin || mode > AudioOutputManager::SystemSynth)
        return;

    audioOutputManager->setOutputMode ((AudioOutputManager::OutputMode) mode);

    if (rightPanel != nullptr)
        rightPanel->updateAudioModeSelection (mode);
}

void MainComponent::explainUnavailableOutput (int mode)
{
    // The right panel counts in segments of its output switch, not in modes, so the number has to
    // be converted.
    if (rightPanel != nullptr)
        rightPanel->explainUnavailableOutput (OutputSegments::modeToSegment (mode));
}

void MainComponent::focusSearchField()
{
    // The focus is left where it is while the box is hidden, as typing would otherwise have no
    // visible target.
    if (centerPanel != nullptr && centerPanel->searchBox != nullptr && centerPanel->searchBox->isShowing())
        centerPanel->searchBox->grabKeyboardFocus();
}

void MainComponent::clearSearch()
{
    if (centerPanel != nullptr)
        centerPanel->clearSearch();

    // The highlight of similar files belongs to the galaxy picture, not to the search box, so it
    // is cleared separately and needs a repaint to disappear.
    if (galaxyRenderer != nullptr && isGalaxyViewActive())
    {
        galaxyRenderer->clearSimilarHighlight();
        galaxyRenderer->repaint();
    }
}

void MainComponent::findNext()
{
    if (centerPanel != nullptr)
        centerPanel->findNext();
}

void MainComponent::showLeftPanelTab (bool collections)
{
    // Tab 1 holds the collections and tab 0 is the other one; changing the order of the tabs means
    // changing this line.
    if (leftPanel != nullptr && leftPanel->tabs != nullptr)
        leftPanel->tabs->setCurrentTabIndex (collections ? 1 : 0);
}

void MainComponent::focusLeftPanel()
{
    if (leftPanel != nullptr && leftPanel->isShowing())
        leftPanel->grabKeyboardFocus();
}

void MainComponent::focusCenterPanel()
{
    // The table is preferred because it takes the arrow keys for the list. When it is hidden the
    // centre panel gets the focus instead, and if neither is showing the focus stays put.
    if (resultsTable != nullptr && resultsTable->isShowing())
        resultsTable->grabKeyboardFocus();
    else if (centerPanel != nullptr && centerPanel->isShowing())
        centerPanel->grabKeyboardFocus();
}

void MainComponent::startQuickRatingMode()
{
    if (rightPanel != nullptr)
        rightPanel->startQuickRatingMode();
}

void MainComponent::startQuickTagMode()
{
    if (rightPanel != nullptr)
        rightPanel->startQuickTagMode();
}

bool MainComponent::hasThumbnailIntegrator() const
{
    // Lets a caller find out beforehand whether clearAllThumbnails will do anything, since that
    // method gives no sign when the integrator is missing.
    return thumbnailIntegrator != nullptr;
}

void MainComponent::clearAllThumbnails()
{
    if (thumbnailIntegrator != nullptr)
        thumbnailIntegrator->clearAllThumbnails();
}
