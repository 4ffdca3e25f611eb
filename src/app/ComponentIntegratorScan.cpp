/*
 * Brings the library into line with the files on disk: by a scan shown in a dialog, by a quick
 * check of one folder, and by idle steps that the timer drives. Each of these queues a folder for
 * metadata extraction when its files need analysis, and the extraction works through the queued
 * folders one after another. Slow work runs in the scanner or in launchJob, and its results come
 * back to the message thread through callAsync. Those callbacks carry a weak reference and the
 * shutdown flag, and do nothing once either shows that the integrator is going or gone.
 */
#include "ComponentIntegrator.h"

#include "ScanProgressDialog.h"
#include "collections/CollectionFileFilter.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "galaxy/GalaxyLayoutUpdater.h"
#include "galaxy/GalaxyVectorUpkeep.h"
#include "library/scanning/FileScannerService.h"
#include "library/lists/GlobalFileList.h"
#include "library/scanning/IncrementalFolderCheck.h"
#include "library/drives/VanishedFiles.h"
#include "library/scanning/LibraryFileOperations.h"
#include "library/scanning/ScanResultProcessor.h"
#include "panels/CenterPanel.h"
#include "panels/LeftPanel.h"
#include "panels/RightPanel.h"
#include "platform/FileNameBytes.h"
#include "playback/PlaybackEngine.h"

#include <algorithm>

namespace
{
// Wall-clock milliseconds, passed to the functions that store scan results. The timeouts and idle
// gaps below use the high-resolution counter instead, which does not follow changes of the system
// clock.
int64_t nowMs()
{
    return juce::Time::currentTimeMillis();
}

// isAChildOf is false for the folder itself, so the equal path is tested as well. That test
// ignores case on every platform: /Midi/Jazz and /midi/jazz count as the same folder.
bool isAtOrInside (const juce::File& candidate, const juce::File& folder)
{
    return candidate.getFullPathName().equalsIgnoreCase (folder.getFullPathName()) || candidate.isAChildOf (folder);
}
} // namespace

//==============================================================================
// The foreground scan of a folder

void ComponentIntegrator::performSynchronousScan (const juce::File& folder)
{
    // Despite the name, the call returns once the dialog's thread is started. Everything after
    // that happens in the three callbacks given to the dialog.
    LogManager::info ("ComponentIntegrator::performSynchronousScan called for: " + folder.getFullPathName());

    if (fileScanner != nullptr)
        fileScanner->cancelBackgroundScan();

    // runIdleStep reports this flag to the scheduler as a running scan. Every way out of the
    // dialog has to clear it: Cancel, the close button, and the delayed closing after a finished
    // scan.
    manualScanActive = true;
    {
        // timerCallback drops these entries again after five seconds and takes the same lock. The
        // times are in milliseconds.
        const juce::ScopedLock sl (folderStateLock);
        recentScanStarts[folder.getFullPathName()] = juce::Time::getMillisecondCounterHiRes();
    }

    currentFolder = folder;
    if (rightPanel != nullptr)
        rightPanel->clearSelection();
    // The rows of the folder shown before must not stand under the new one while the scan runs, so
    // an empty list takes their place.
    currentFolderFiles = makeSharedFileList();
    currentFilesReplaced();

    if (fileScanner != nullptr)
    {
        fileScanner->resetStatistics();
        fileScanner->clearSkipList();
        fileScanner->clearCorruptedFiles();
    }

    if (onScanStateChanged)
        onScanStateChanged (true);

    LogManager::info ("ComponentIntegrator: Creating progress dialog for folder scan");
    auto* dialog = new ScanProgressDialog (folder, this);
    // The window owns the dialog from setOwned on and may delete it at any time. The callbacks
    // therefore hold a SafePointer, which turns null when the component is deleted.
    juce::Component::SafePointer<ScanProgressDialog> safeDialog (dialog);
    const juce::WeakReference<ComponentIntegrator> weak (this);

    dialog->onCancelled = [weak, safeDialog] {
        LogManager::info ("ComponentIntegrator: Scan cancelled by user");
        // The window is closed before the integrator is looked at, so that it does not stay open
        // when the integrator is already gone.
        if (safeDialog != nullptr)
            if (auto* window = safeDialog->findParentComponentOfClass<juce::DialogWindow>())
                window->exitModalState (0);
        if (weak == nullptr)
            return;
        weak->manualScanActive = false;
        // One of one reads as finished, so a progress display is not left standing partway after a
        // cancelled scan.
        if (weak->onScanProgress)
            weak->onScanProgress (1, 1);
        if (weak->onScanStateChanged)
            weak->onScanStateChanged (false);
    };

    // The window's own close button deletes the dialog without Cancel: the scan is over
    // all the same, and later scans must not wait for it.
    dialog->onDismissed = [weak] {
        if (weak == nullptr)
            return;
        LogManager::info ("ComponentIntegrator: Scan window closed before the scan finished");
        weak->manualScanActive = false;
        if (weak->onScanStateChanged)
            weak->onScanStateChanged (false);
    };

    dialog->onResultsReady = [weak, safeDialog, folder] (const juce::Array<MidiFileInfo>& results,
                                                         const FolderWalk::Result& walk) {
        if (weak == nullptr)
            return;
        LogManager::info ("ComponentIntegrator: Scan completed with " + juce::String (results.size()) + " files");
        // getComponent gives null when the window has gone in the meantime. The results are stored
        // all the same, only without the final step being shown.
        weak->finishSynchronousScan (folder, results, walk, safeDialog.getComponent());
    };

    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = "Scanning Folder";
    options.content.setOwned (dialog);
    options.escapeKeyTriggersCloseButton = false;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.launchAsync();

    // The thread starts last: the callbacks are set and the window owns the dialog by then, so
    // even a scan that finishes at once finds someone to report to.
    dialog->startThread();
}

// Stores what the walk found, takes vanished files out of the lists in memory, reloads from the
// library, and 200 ms later closes the dialog and queues the folder for extraction. The dialog may
// be null.
void ComponentIntegrator::finishSynchronousScan (const juce::File& folder, const juce::Array<MidiFileInfo>& results,
                                                 const FolderWalk::Result& walk, ScanProgressDialog* dialog)
{
    // Only what the walk saw can be called gone: an unreachable path removes nothing.
    // The rows of files gone leave before the new rows come: a folder emptied by moving
    // its files is seen as those moves.
    auto listedBelow = globalFileList.entriesBelow (folder.getFullPathName());
    juce::StringArray removed;
    if (database != nullptr)
    {
        const auto stored = ScanResultProcessor::storeFolderScan (*database, folder, walk, results, listedBelow, nowMs(), quickVectorWriter());
        noteStoredScanResults (folder, stored.outcome);
        removed = stored.removed;
    }
    if (! removed.isEmpty())
    {
        LibraryFileOperations::removeEntriesWithPaths (globalFileList, removed);
        LogManager::info ("performSynchronousScan: Removed " + juce::String (removed.size()) + " deleted files");
        // The shown folder has its own list beside the global one, so each removed path has to
        // leave both.
        for (const auto& path : removed)
            GlobalFileList::removeDeleted (currentFilesToChange(), path);
        currentFilesReplaced();
        collectionCache.clear();
        // Clearing the cache is not enough: a warm-up job may still be computing rows from the old
        // list. It carries the generation it started with, and storeCollectionWarmUpResult drops
        // its result when the number has moved on.
        ++collectionCacheGeneration;
        invalidateSimilarityIndex();
    }

    if (dialog != nullptr)
        dialog->showFinalStep (0.95, "Loading files into memory...");

    refreshFromLibrary();

    // The scanned folder was chosen before it had rows: it is shown as a folder now.
    const bool searchEmpty = centerPanel == nullptr || centerPanel->getSearchQuery().isEmpty();
    // After a scan of /midi/jazz the list is loaded again when /midi/jazz or /midi/jazz/solo is
    // shown, but not when /midi is. With text in the search field the list is left alone, since it
    // shows search results rather than a folder. Without a center panel there is no search to
    // protect.
    if (isAtOrInside (currentFolder, folder) && searchEmpty)
    {
        currentFolderFiles = makeSharedFileList();
        currentFilesReplaced();
        onFolderSelected (currentFolder);

        // The tree still highlights the folder shown before, and a click on a highlighted
        // row changes nothing: it highlights the folder the list shows now.
        if (leftPanel != nullptr)
            leftPanel->selectFolder (currentFolder);
    }

    juce::Component::SafePointer<ScanProgressDialog> safeDialog (dialog);
    // The delay leaves the last message readable for a moment. If the user closes the window
    // within it, safeDialog is null but the rest still runs, so the folder is queued for
    // extraction either way. The flag is cleared before the queueing, which may start the
    // extraction within this same call.
    juce::Timer::callAfterDelay (200, [weak = juce::WeakReference<ComponentIntegrator> (this), safeDialog, folder] {
        if (safeDialog != nullptr)
            if (auto* window = safeDialog->findParentComponentOfClass<juce::DialogWindow>())
                window->exitModalState (0);
        if (weak == nullptr || weak->shutdownFlag->load())
            return;
        weak->manualScanActive = false;
        if (weak->onScanStateChanged)
            weak->onScanStateChanged (false);
        weak->queueMetadataExtraction (folder);
    });
}

void ComponentIntegrator::noteStoredScanResults (const juce::File& folder, const ScanResultProcessor::Outcome& outcome)
{
    // Returning here also skips onScanCompleted, so a scan whose results were not stored is not
    // announced as completed.
    if (outcome.readFailed)
    {
        LogManager::info ("ComponentIntegrator: stored rows of " + folder.getFullPathName() + " could not be read; scan results not stored");
        return;
    }

    LogManager::info ("ComponentIntegrator: Scan results stored - " + juce::String (outcome.newCount) + " new, " + juce::String (outcome.modifiedCount) + " modified, " + juce::String (outcome.unchangedCount) + " unchanged");

    if (outcome.anyChanged())
    {
        collectionCache.clear();
        ++collectionCacheGeneration;
        invalidateSimilarityIndex();
        updateGalaxyLayout ("[Galaxy] Scan results changed vectors; recomputing layout");
    }

    // Reached also when nothing changed: the caches and the layout then stay as they are, but
    // listeners still learn that a scan has completed.
    if (onScanCompleted)
        onScanCompleted (juce::Time::getCurrentTime());
}

// The returned function holds the database pointer and not this, because jobs call it away from
// the message thread and may outlast the integrator. Without a database it does nothing.
ScanResultProcessor::FingerprintStored ComponentIntegrator::quickVectorWriter() const
{
    return [db = database] (int32_t fileId, const MidiFileInfo& info, const LibraryFingerprint& fingerprint) {
        if (db != nullptr)
            GalaxyVectorUpkeep::storeScannedVector (*db, fileId, info, fingerprint);
    };
}

void ComponentIntegrator::updateGalaxyLayout (const juce::String& logLine)
{
    // A request that arrives while a vector job or an enrichment runs is dropped, not kept for
    // later. Without a vectorUpkeep there is nothing to wait for and the layout is computed.
    if (layoutUpdater == nullptr || (vectorUpkeep != nullptr && (vectorUpkeep->isVectorJobRunning() || vectorUpkeep->isEnrichmentRunning())))
        return;

    LogManager::info (logLine);
    layoutUpdater->computeGalaxyLayout (false);
}

//==============================================================================
// Background metadata extraction

void ComponentIntegrator::queueMetadataExtraction (const juce::File& folder)
{
    // The queue decides whether the folder starts now or waits. A waiting folder is also noted in
    // an array and in a set of paths, which are kept as a pair: both ignore a folder asked for
    // twice, and startNextQueuedMetadataExtraction takes it out of both.
    if (extractionQueue.request (folder) == MetadataExtractionQueue::Request::startNow)
    {
        startMetadataExtraction (folder);
        return;
    }

    pendingMetadataFolders.addIfNotAlreadyThere (folder);
    pendingMetadataFolderPaths.insert (folder.getFullPathName());
}

// Called when an extraction ends and when a stalled one is given up, so each folder leads to the
// next until the queue is empty.
void ComponentIntegrator::startNextQueuedMetadataExtraction()
{
    if (const auto next = extractionQueue.takeNext())
    {
        pendingMetadataFolders.removeFirstMatchingValue (*next);
        pendingMetadataFolderPaths.erase (next->getFullPathName());
        startMetadataExtraction (*next);
    }
}

// Works in two passes: files that differ from their rows are analysed again and stored, then
// extractMissingMetadata handles rows without an analysis or with an outdated one. When no file
// has changed, the second pass starts directly.
void ComponentIntegrator::startMetadataExtraction (const juce::File& folder)
{
    if (database == nullptr || fileScanner == nullptr)
        return;

    // In seconds, because timerCallback hands isStalled its time in seconds too: a counter of
    // 90500 ms becomes 90.5.
    const auto now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    extractionQueue.begin (folder.getFullPathName(), now);
    metadataExtractionRunning = true;
    metadataFolderPath = folder.getFullPathName();
    metadataStartTime = now;
    metadataCancelled = false;

    // Files edited since they were stored keep their rows (and every user field) and
    // only take the new analysis; rows that never had one are filled in below.
    const auto changed = changedFilesUnder (folder);
    if (changed.isEmpty())
    {
        extractMissingMetadata (folder);
        return;
    }

    LogManager::info ("Re-analysing " + juce::String (changed.size()) + " changed file(s) in " + folder.getFileName());
    // Shared by the callback that fills it, the completion callback and the storing job, since
    // this function has long returned when they run.
    auto analysed = std::make_shared<juce::Array<MidiFileInfo>>();
    const juce::WeakReference<ComponentIntegrator> weak (this);
    fileScanner->scanFilesAsync (
        changed, [analysed] (const MidiFileInfo& info, int, int) { analysed->add (info); },
        [weak, analysed, folder, flag = shutdownFlag] (int, int) {
            if (flag->load() || weak == nullptr)
                return;
            weak->extractionQueue.setPhase (MetadataExtractionQueue::Phase::secondPass);
            weak->launchJob ([weak, analysed, folder, flag, db = weak->database, writer = weak->quickVectorWriter()] {
                if (flag->load())
                    return;
                juce::Array<MidiFileInfo> results;
                // A placeholder carries no real analysis. Left out here, it cannot replace what
                // the row already holds.
                for (const auto& info : *analysed)
                    if (! ScanResultProcessor::isPlaceholder (info))
                        results.add (info);
                // The results hold just the changed files, and someFiles says so: the other files
                // of the folder are absent because they were not looked at, not because they are
                // gone.
                ScanResultProcessor::process (*db, folder, results, nowMs(), writer, ScanResultProcessor::Coverage::someFiles);
                juce::MessageManager::callAsync ([weak, folder, flag] {
                    if (flag->load() || weak == nullptr)
                        return;
                    // The next pass hands work to the scanner again, so the phase goes back from
                    // secondPass before it starts.
                    weak->extractionQueue.setPhase (MetadataExtractionQueue::Phase::analysing);
                    // changedFilesUnder compares the disk with the list in memory. Until that list
                    // has taken in the newly stored sizes and times, the same files would count as
                    // changed again.
                    weak->refreshFromLibrary();
                    weak->extractMissingMetadata (folder);
                });
            });
        });
}

// Finds the files at or below the folder whose size or modification time on disk differs from the
// row in memory. No file content is read.
juce::Array<juce::File> ComponentIntegrator::changedFilesUnder (const juce::File& folder) const
{
    juce::Array<juce::File> changed;
    // What another drive at an away drive's place holds is no change of the rows there.
    const auto offline = VanishedFiles (database).offlineFoldersThere (folder);
    for (const auto& entry : globalFileList)
    {
        // Without a stored time there is nothing to compare with, so such a row is never reported
        // as changed.
        if (entry.lastModified <= 0 || ! GlobalFileList::isAtOrBelow (entry.filePath, folder.getFullPathName()) || VanishedFiles::liesIn (entry.filePath, offline))
            continue;
        // By the bytes of the name: to juce::File a Latin-1 name is no file, never changed.
        const auto& path = entry.filePath;
        // Any difference counts, also a time that went back, as when an older copy is put in
        // place. A row of 4096 bytes and time 2000 is changed by a file of 4096 bytes and time
        // 1000. A file that no longer exists fails isFile and is not reported here.
        if (FileNameBytes::isFile (path) && (FileNameBytes::fileSize (path) != entry.fileSize || FileNameBytes::modificationTimeMs (path) != entry.lastModified))
            changed.add (juce::File (path));
    }
    return changed;
}

void ComponentIntegrator::extractMissingMetadata (const juce::File& folder)
{
    if (database == nullptr || fileScanner == nullptr)
        return;

    // One snapshot serves the whole run: it selects the files here and goes to forget at the end,
    // so that marks added while the run works can be told from those it began with.
    const auto outdated = outdatedAnalyses.current();
    std::shared_ptr<MetadataExtractionRun> run (
        MetadataExtractionRun::prepare (*database, folder, unreadableMarks, OutdatedAnalyses::pathsOf (outdated)));

    // An empty run still has to go through endMetadataExtraction, which frees the queue and starts
    // the next folder. Passing false skips the reload and the completion message.
    if (run == nullptr || run->getFiles().isEmpty())
    {
        endMetadataExtraction (folder, false);
        return;
    }

    run->fingerprintStored = quickVectorWriter();
    const auto total = run->getFiles().size();
    LogManager::info ("Background metadata extraction: " + juce::String (total) + " files in " + folder.getFullPathName());

    if (onScanStateChanged)
        onScanStateChanged (true);

    const juce::WeakReference<ComponentIntegrator> weak (this);
    fileScanner->scanFilesAsync (
        run->getFiles(),
        // Shared: the scanner hands each file to its own copy of this callback.
        [weak, run, marks = std::make_shared<ProgressPostMarks>()] (const MidiFileInfo& info, int current, int count) {
            // The run gets each file before the progress check is made: that check holds back
            // messages, never results.
            run->fileAnalysed (info);
            if (weak == nullptr || ! shouldPostExtractionProgress (*marks, juce::Time::currentTimeMillis(), current, count))
                return;
            if (weak->onScanProgress)
                weak->onScanProgress (current, count);
            if (weak->onStatusMessage)
                weak->onStatusMessage ("Extracting metadata: " + info.fileName);
        },
        [weak, run, folder, outdated, flag = shutdownFlag] (int, int) {
            if (flag->load() || weak == nullptr)
                return;
            // The batches are written off the message thread; the run is busy, not stalled.
            weak->extractionQueue.setPhase (MetadataExtractionQueue::Phase::secondPass);
            weak->launchJob ([weak, run, folder, outdated, flag] {
                if (flag->load() || weak == nullptr)
                    return;
                run->finish (weak->unreadableMarks);
                // The marks and the queue are handled on the message thread, and only after finish
                // has returned, so the reload in endMetadataExtraction sees all that the run has
                // written.
                juce::MessageManager::callAsync ([weak, folder, outdated, files = run->getFiles(), flag] {
                    if (flag->load() || weak == nullptr)
                        return;
                    weak->outdatedAnalyses.forget (files, outdated);
                    weak->endMetadataExtraction (folder, true);
                });
            });
        },
        folder.getFullPathName());
}

// Closes the bookkeeping of one extraction. With changed set, it also reloads the library, asks
// for a new layout and reports a completed scan.
void ComponentIntegrator::endMetadataExtraction (const juce::File& folder, bool changed)
{
    extractionQueue.finish();
    metadataExtractionRunning = false;
    metadataFolderPath = {};
    metadataStartTime = 0.0;
    metadataCancelled = false;

    if (changed)
    {
        extractionQueue.setPhase (MetadataExtractionQueue::Phase::idle);
        refreshFromLibrary();
        updateGalaxyLayout ("[Galaxy] Scan results changed vectors; recomputing layout");
    }

    if (onScanStateChanged)
        onScanStateChanged (false);
    if (onScanCompleted && changed)
        onScanCompleted (juce::Time::getCurrentTime());

    // Must stay last. The next folder may start within this call, setting the fields cleared above
    // and reporting true; done earlier, this ending would wipe its state and report false over it.
    startNextQueuedMetadataExtraction();
}

//==============================================================================
// The quick check of one folder

void ComponentIntegrator::runIncrementalFolderCheck (const juce::File& folder)
{
    if (database == nullptr)
        return;

    const juce::WeakReference<ComponentIntegrator> weak (this);
    launchJob ([weak, flag = shutdownFlag, db = database, folder] {
        if (flag->load())
            return;
        // Runs in the job. The function passed last lets the check ask for the shutdown flag while
        // it is under way, not just before it begins.
        const auto counts = IncrementalFolderCheck::run (*db, folder, nowMs(), [flag] { return flag->load(); });
        if (! counts.any() && ! counts.offline)
            return;

        juce::MessageManager::callAsync ([weak, flag, folder, counts] {
            if (flag->load() || weak == nullptr)
                return;
            // Offline and changed are reported independently, so one check can give both the
            // notice and the counts.
            if (counts.offline)
            {
                LogManager::info ("Folder check of " + folder.getFullPathName() + ": the folder is offline, its files are kept");
                if (weak->onNotice)
                    weak->onNotice ("\"" + folder.getFileName() + "\" is offline (drive unplugged?): its files stay in the library");
            }
            if (! counts.any())
                return;
            LogManager::info ("Folder check of " + folder.getFileName() + ": " + juce::String (counts.added) + " added, " + juce::String (counts.modified) + " modified, " + juce::String (counts.removed) + " removed");
            weak->refreshFromLibrary();
            // The check reads no file: the changed ones are analysed by the extraction.
            weak->outdatedAnalyses.add (counts.changedPaths);
            // Removed files need no analysis: 0 added, 0 modified and 3 removed reload the list
            // but queue nothing. The outdated paths are added before this call because the
            // extraction may start inside it and then takes its snapshot of them.
            if (counts.added > 0 || counts.modified > 0)
                weak->queueMetadataExtraction (folder);
        });
    });
}

//==============================================================================
// Idle work

void ComponentIntegrator::setIdleClock (IdleRescanScheduler::Clock clock, IdleRescanScheduler::ActivitySource activity)
{
    // A new scheduler takes over the saved switch, position and completion state, so exchanging
    // the clock does not send the folder checks back to the beginning.
    idleScheduler = std::make_unique<IdleRescanScheduler> (std::move (clock), std::move (activity));
    idleScheduler->enabled = backgroundScanEnabled;
    idleScheduler->folderIndex = backgroundScanFolderIndex;
    idleScheduler->complete = backgroundScanComplete;
}

// The scheduler's values, if there is one, replace the members first, and the members then go into
// the configuration. Without a configuration manager the members are still brought up to date.
void ComponentIntegrator::saveBackgroundScanCheckpoint()
{
    if (idleScheduler != nullptr)
    {
        backgroundScanEnabled = idleScheduler->enabled;
        backgroundScanFolderIndex = idleScheduler->folderIndex;
        backgroundScanComplete = idleScheduler->complete;
    }

    if (configManager == nullptr)
        return;

    auto& config = configManager->getConfiguration();
    config.backgroundScanEnabled = backgroundScanEnabled;
    config.backgroundScanFolderIndex = backgroundScanFolderIndex;
    config.backgroundScanComplete = backgroundScanComplete;
    configManager->saveConfiguration (config);
}

void ComponentIntegrator::learnMountedDrives()
{
    // The job captures the database and the flag but not this, so it does not depend on the
    // integrator still being there.
    if (database != nullptr)
        launchJob ([db = database, flag = shutdownFlag] {
            if (! flag->load())
                VanishedFiles (db).learnMountedDrives();
        });
}

void ComponentIntegrator::setBackgroundScanEnabled (bool enabled)
{
    // Both copies: the checkpoint saved from the scheduler must not bring the old one back.
    backgroundScanEnabled = enabled;
    if (enabled)
    {
        backgroundScanFolderIndex = 0;
        backgroundScanComplete = false;
    }
    if (idleScheduler != nullptr)
    {
        idleScheduler->enabled = enabled;
        if (enabled)
        {
            idleScheduler->folderIndex = 0;
            idleScheduler->complete = false;
        }
    }

    // exchange reads and clears the flag in one step, so the scan is cancelled and its end
    // reported only if an idle check was really running. When switching on, the test stops at the
    // first condition and the flag keeps its value.
    if (! enabled && std::exchange (idleCheckRunning, false))
    {
        if (fileScanner != nullptr)
            fileScanner->cancelBackgroundScan();
        if (onScanStateChanged)
            onScanStateChanged (false);
    }
    LogManager::info (enabled ? "Background scan: switched on, the folders are checked from the first one at the next idle moment"
                              : "Background scan: switched off, no folder is checked");
}

void ComponentIntegrator::noteUserActivity()
{
    lastActivityTime = juce::Time::getMillisecondCounterHiRes() / 1000.0;
}

void ComponentIntegrator::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();

    {
        const juce::ScopedLock sl (folderStateLock);
        // erase returns the entry after the one removed, which keeps the loop valid while the map
        // shrinks. A scan noted at 12000 ms leaves once the counter passes 17000.
        for (auto it = recentScanStarts.begin(); it != recentScanStarts.end();)
            it = now - it->second > 5000.0 ? recentScanStarts.erase (it) : std::next (it);
    }

    // A scanner still at work is reported along with the time, so that isStalled can tell a long
    // extraction from one that has stopped.
    const bool scannerBusy = fileScanner != nullptr && fileScanner->isScanning.load();
    if (extractionQueue.isStalled (now / 1000.0, scannerBusy))
    {
        LogManager::info ("ComponentIntegrator: Recovering stale metadata extraction for folder: " + (metadataFolderPath.isNotEmpty() ? metadataFolderPath : juce::String ("<unknown>")));
        extractionQueue.recoverStalled();
        // Cleared before the next folder starts, because that start fills the same fields again.
        metadataExtractionRunning = false;
        metadataFolderPath = {};
        metadataStartTime = 0.0;
        startNextQueuedMetadataExtraction();
    }

    runIdleStep();
}

// One tick does at most one piece of library work: a collection is warmed up, and only when none
// is left is a watched folder checked. Giving back memory comes before both and does not use up
// the step.
void ComponentIntegrator::runIdleStep()
{
    // The default clock and activity source are made only when setIdleClock has not supplied
    // others before. The second lambda can capture this because the scheduler is a member and goes
    // when the integrator goes.
    if (idleScheduler == nullptr)
        setIdleClock ([] { return juce::Time::getMillisecondCounterHiRes() / 1000.0; },
                      [this] {
                          IdleRescanScheduler::Activity activity;
                          auto& desktop = juce::Desktop::getInstance();
                          activity.clicks = desktop.getMouseButtonClickCounter();
                          activity.wheels = desktop.getMouseWheelMoveCounter();
                          activity.playing = playbackEngine != nullptr && playbackEngine->getPlayState() == PlaybackEngine::Playing;
                          return activity;
                      });

    IdleRescanScheduler::Busy busy;
    busy.scanning = manualScanActive.load() || (fileScanner != nullptr && fileScanner->isScanning.load());
    busy.heavyWork = galaxyMigrationRunning.load() || galaxyEnrichmentRunning.load();

    if (! idleScheduler->idleWorkAllowed (busy) || database == nullptr)
        return;

    // At least idleMemoryLookSeconds pass between two looks, however often the timer fires.
    if (const auto now = juce::Time::getMillisecondCounterHiRes() / 1000.0; now - lastIdleMemoryLook >= idleMemoryLookSeconds)
    {
        lastIdleMemoryLook = now;
        giveBackFreedMemory (idleMemoryGiveBackFrom);
    }

    // No first click is waited for: an application driven only from a host, never
    // touched, still warms its collections and then rescans its folders.
    if (runCollectionWarmUpStep())
        return;

    const auto decision = idleScheduler->rescanStep (collectionScanPending, metadataExtractionRunning, busy.heavyWork,
                                                     database->getEnabledWatchedFolders());

    switch (decision.action)
    {
    case IdleRescanScheduler::Action::none:
        return;

    // There is no folder to look into in these two cases, but the step is spent and the
    // scheduler's state is saved at once.
    case IdleRescanScheduler::Action::skipOffline:
    case IdleRescanScheduler::Action::runComplete:
        idleScheduler->idleStepTaken();
        saveBackgroundScanCheckpoint();
        return;

    case IdleRescanScheduler::Action::checkFolder:
        break;
    }

    idleScheduler->idleStepTaken();
    // A Quick or Full Scan of the folder runs: the check comes back to it afterwards.
    if (fileScanner != nullptr && fileScanner->getFolderClaims().isClaimedByScan (decision.folder.folderPath))
        return;

    const juce::File folder (decision.folder.folderPath);
    LogManager::info ("Background scan: checking " + folder.getFullPathName());

    // Zero of one step reads "Background scan of folder: " and the name in the status bar.
    if (onScanStateChanged)
        onScanStateChanged (true);
    if (onScanProgress)
        onScanProgress (0, 1);
    if (onStatusMessage)
        onStatusMessage (folder.getFileName());

    // When this callback is set it stands in for the scanner's check. The empty lists add and
    // remove nothing; the call is made so that the state is reported as over, the cycle is
    // finished and the checkpoint is saved.
    if (onIdleRescan)
    {
        onIdleRescan (folder);
        applyBackgroundScanResult (folder, {}, {}, {}, {});
        return;
    }

    if (fileScanner == nullptr)
        return;

    // From here until applyBackgroundScanResult, switching the background scan off cancels this
    // check. If the scanner declines the folder, the flag is taken back below.
    idleCheckRunning = true;

    const juce::WeakReference<ComponentIntegrator> weak (this);
    const bool started = fileScanner->scheduleBackgroundFolderScan (
        folder, [weak, folder, flag = shutdownFlag] (const juce::Array<juce::File>& added,
                                                     const juce::Array<juce::File>& modified,
                                                     const juce::StringArray& deleted, const FoundMoves& moves) {
            // The lists arrive as references that need not outlive the scanner's call, so the
            // message holds copies.
            juce::MessageManager::callAsync ([weak, folder, flag, added, modified, deleted, moves] {
                if (flag->load() || weak == nullptr)
                    return;
                weak->applyBackgroundScanResult (folder, added, modified, deleted, moves);
            });
        });

    // A Quick or Full Scan of the folder runs: the check comes back to it later.
    if (! started)
    {
        idleCheckRunning = false;
        if (onScanStateChanged)
            onScanStateChanged (false);
    }
}

// True means that the step was used or that the warm-up has to wait, and runIdleStep goes no
// further. False lets it go on to the folders: either there is no collections panel, or every
// collection has been dealt with. With 5 names, the indexes 0 to 4 give true and 5 gives false. An
// empty list of names also gives true, so the folder checks wait.
bool ComponentIntegrator::runCollectionWarmUpStep()
{
    if (leftPanel == nullptr || leftPanel->smartCollections == nullptr)
        return false;

    const auto names = leftPanel->smartCollections->getCollectionNames();
    if (names.isEmpty())
        return true;

    if (collectionScanIndex < names.size())
    {
        // Only one count job runs at a time. The index moves on when its result arrives, so a
        // second job now would compute the same collection again.
        if (idleCountJobRunning.load())
            return true;

        const auto name = names[collectionScanIndex];
        idleScheduler->idleStepTaken();

        // Already computed, for instance by a click on it. Moving the index on is all that this
        // step does.
        if (collectionCache.count (name) > 0)
        {
            ++collectionScanIndex;
            return true;
        }

        idleCountJobRunning.exchange (true);
        // The captures are evaluated here, before the job runs: list, inputs and generation belong
        // to the same moment, which is what makes the later comparison of generations meaningful.
        launchJob ([weak = juce::WeakReference<ComponentIntegrator> (this), flag = shutdownFlag, files = listForWorkers(),
                    inputs = gatherCollectionInputs(), generation = collectionCacheGeneration.load(), name] {
            if (flag->load())
                return;
            CachedCollection warmed{::collectionRows (*files, name, inputs.drumFolders, inputs.flexible, inputs.genreNames), files->layout()};
            juce::MessageManager::callAsync ([weak, flag, name, generation, warmed = std::move (warmed)]() mutable {
                if (! flag->load() && weak != nullptr)
                    weak->storeCollectionWarmUpResult (name, std::move (warmed), generation);
            });
        });
        return true;
    }

    if (collectionScanPending)
    {
        LogManager::debug ("Collection scan: COMPLETE");
        collectionScanPending = false;
    }
    return false;
}

// A result that comes too late is dropped without moving the index. Started at generation 7 and
// arriving at 8, it leaves the collection uncached, and a later idle step computes it again from
// the current list.
void ComponentIntegrator::storeCollectionWarmUpResult (const juce::String& name, CachedCollection collection, int generation)
{
    // A result computed before the lists changed describes a library that is gone.
    if (generation == collectionCacheGeneration.load())
    {
        // Read before the move below, after which the rows can no longer be counted on.
        const auto count = (int) collection.rows.size();
        collectionCache.insert_or_assign (name, std::move (collection));
        ++collectionScanIndex;
        // The count is known now: the list need not wait for a click to show it.
        if (leftPanel != nullptr && leftPanel->smartCollections != nullptr)
            leftPanel->smartCollections->setCollectionCount (name, count);
    }
    // Cleared for dropped results as well: left set, it would hold back every further warm-up and
    // the folder checks behind it.
    idleCountJobRunning.store (false);
}

void ComponentIntegrator::applyBackgroundScanResult (const juce::File& folder, const juce::Array<juce::File>& added,
                                                     const juce::Array<juce::File>& modified,
                                                     const juce::StringArray& deleted, const FoundMoves& moves)
{
    idleCheckRunning = false;
    // The rows of files gone leave first, then the new files get rows (those found
    // moved with their bytes, so that they take the fields the rows gone left); the
    // extraction below fills them in, as it does for the rows a folder scan adds.
    ScanResultProcessor::FoundChangesStored stored;
    // Modified files alone store nothing here. They keep their rows, and the extraction queued
    // below finds them by comparing size and time.
    if (database != nullptr && (! added.isEmpty() || ! deleted.isEmpty()))
        stored = ScanResultProcessor::storeFoundChanges (*database, folder, added, deleted, moves, nowMs());
    const int removed = stored.removed.size();
    // Only rows really taken out count as removed. With 5 files reported gone and 3 rows removed,
    // the log names the 2 that were kept.
    if (removed < deleted.size())
        LogManager::info ("Background scan: " + juce::String (deleted.size() - removed) + " files of " + folder.getFileName() + " not found, kept: their folder is offline or they are back");
    if (stored.notStored > 0)
        LogManager::info ("Background scan: " + juce::String (stored.notStored) + " new files in " + folder.getFileName() + " could not be stored");

    // Reloaded before the extraction is queued, because its first pass works from the list in
    // memory.
    if (removed > 0 || stored.added > 0)
        refreshFromLibrary();

    // The folder's check is over; an extraction of its changes reports on its own.
    if (onScanStateChanged)
        onScanStateChanged (false);

    if (! added.isEmpty() || ! modified.isEmpty())
        queueMetadataExtraction (folder);
    if (removed > 0)
        LogManager::info ("Background scan: " + juce::String (removed) + " deleted files removed from " + folder.getFileName());
    else if (added.isEmpty() && modified.isEmpty())
        LogManager::info ("Background scan: No changes in " + folder.getFileName());

    // The cycle is finished before the checkpoint is saved, so that the saved state already
    // includes this folder's check.
    if (idleScheduler != nullptr)
        idleScheduler->finishCycle();
    saveBackgroundScanCheckpoint();

    if (fileScanner != nullptr)
        fileScanner->markBackgroundScanComplete();
}

// Lets a message through when more than 100 ms have passed since the last one, when 50 more files
// are done, or for the final file, so the end is always shown. After a post at 1000 ms with file
// 20, file 45 at 1060 ms is held back, file 70 at 1060 ms is posted, and so is file 21 at 1101 ms.
// The marks move only when a message is posted, so files held back still count toward the 50.
bool ComponentIntegrator::shouldPostExtractionProgress (ProgressPostMarks& marks, juce::int64 nowMs, int current, int total)
{
    if (nowMs - marks.lastMs <= 100 && current != total && current < marks.lastCount + 50)
        return false;
    marks.lastMs = nowMs;
    marks.lastCount = current;
    return true;
}
