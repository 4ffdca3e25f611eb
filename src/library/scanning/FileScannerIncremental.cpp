/*
 * Compares a folder on disk with the database so that only the differences have to be read, either
 * as a background check or as a direct scan. The background check analyses in a pool job and posts
 * its result to the message thread, while the direct scan analyses on the calling thread, removes
 * rows of vanished files and hands the rest to startFileScan. A background check holds an active
 * flag and a claim on its folder, and both outlive a successful job until the check is marked
 * complete or cancelled. A shared counter gives each check a number, so a result whose number is
 * no longer current is dropped.
 */
#include "FileScannerJobs.h"
#include "config/LogManager.h"
#include "platform/FileNameBytes.h"
#include "IncrementalScanner.h"
#include "library/store/SqliteDatabase.h"
#include "library/drives/VanishedFiles.h"

//==============================================================================
bool FileScannerService::scheduleBackgroundFolderScan (const juce::File& folder, BackgroundScanCallback callback)
{
    if (isScanning || backgroundScanActive)
        return false;

    auto claim = folderClaims.tryClaimForIdleCheck (folder.getFullPathName());
    if (claim == nullptr)
    {
        LogManager::info ("Background scan: " + folder.getFullPathName() + " waits for the scan that holds it");
        return false;
    }
    {
        const std::lock_guard<std::mutex> guard (idleCheckClaimLock);
        idleCheckClaim = std::move (claim);
    }

    // Must be set before the job is queued: runJob treats a cleared flag as a cancel and would
    // stop at once.
    backgroundScanActive = true;
    // Taking a new number makes earlier ones stale. If the counter goes from 4 to 5, this job
    // keeps 5; a cancel then moves it to 6, and the posted result finds 6 != 5 and is not
    // delivered.
    const int checkNumber = ++*currentBackgroundCheck;
    // The true hands ownership to the pool, which deletes the job once it has finished.
    pool.addJob (new BackgroundFolderScanJob (this, folder, std::move (callback), checkNumber), true);
    return true;
}

void FileScannerService::releaseIdleCheckClaim()
{
    // Declared before the guard so that it is destroyed after it: the claim is let go once the
    // mutex is already unlocked.
    FolderScanClaims::Held released;
    const std::lock_guard<std::mutex> guard (idleCheckClaimLock);
    released = std::move (idleCheckClaim);
}

void FileScannerService::cancelBackgroundScan()
{
    // Message thread, as the delivery: a result posted before this is dropped there.
    ++*currentBackgroundCheck;
    if (backgroundScanActive.exchange (false))
        LogManager::info ("Background scan: Cancelling active background scan");
    releaseIdleCheckClaim();
}

void FileScannerService::markBackgroundScanComplete()
{
    // Closes a check whose job succeeded, since runJob leaves the flag and claim in place on that
    // path. The counter is not moved.
    backgroundScanActive = false;
    releaseIdleCheckClaim();
    LogManager::info ("Background scan: Marked as complete");
}

// Copies the incremental scanner, so the job analyses with its own instance, and takes its own
// handles to the counter and shutdown flag, so it can test them without going through the service.
FileScannerService::BackgroundFolderScanJob::BackgroundFolderScanJob (FileScannerService* s, const juce::File& f,
                                                                      BackgroundScanCallback cb, int number)
    : juce::ThreadPoolJob ("BackgroundFolderScan"), scanner (s), folder (f), callback (std::move (cb)),
      checkNumber (number), currentCheck (s->currentBackgroundCheck),
      incremental (s->incrementalScanner != nullptr ? std::make_shared<IncrementalScanner> (*s->incrementalScanner) : nullptr),
      shutdown (s->shutdownFlag)
{
}

void FileScannerService::BackgroundFolderScanJob::endCheck()
{
    // A cancelled job must leave the flag and claim alone, as they may already belong to a newer
    // check. If check 5 is cancelled and 6 scheduled, 5 ending late would otherwise release the
    // claim of 6.
    if (isCancelled())
        return;
    scanner->backgroundScanActive = false;
    scanner->releaseIdleCheckClaim();
}

juce::ThreadPoolJob::JobStatus FileScannerService::BackgroundFolderScanJob::runJob()
{
    LogManager::info ("Background scan job: Starting analysis of " + folder.getFullPathName());

    if (isCancelled() || ! scanner->backgroundScanActive || shouldExit())
    {
        LogManager::info ("Background scan job: Cancelled before starting");
        endCheck();
        return jobHasFinished;
    }

    if (incremental == nullptr)
    {
        LogManager::info ("Background scan job: IncrementalScanner not available");
        endCheck();
        return jobHasFinished;
    }

    const auto stop = [this] { return shouldExit() || shutdown->load() || isCancelled(); };
    // A stop can cut this short, so the result counts only after the shutdown and cancel tests
    // below have passed.
    const auto result = incremental->analyzeFolderChanges (folder, nullptr, stop);
    // Read here, off the message thread: the new rows are written knowing their bytes.
    const FoundMoves moves (result.deletedContent, result.newFiles, stop);

    // The service is going: it waits for this job, which must end without touching it.
    if (shutdown->load())
    {
        LogManager::info ("Background scan job: Cancelled during analysis");
        return jobHasFinished;
    }

    if (isCancelled() || ! scanner->backgroundScanActive || shouldExit())
    {
        LogManager::info ("Background scan job: Cancelled during analysis");
        endCheck();
        return jobHasFinished;
    }

    LogManager::info ("Background scan job: Analysis complete - " + juce::String (result.newFiles.size()) + " new, " +
                      juce::String (result.modifiedFiles.size()) + " modified, " + juce::String (result.deletedPaths.size()) +
                      " deleted files");

    // Asked again where the result is handled: a cancel may come while it waits there.
    // A row older than an analysis column is read again like a changed file.
    auto toRead = result.modifiedFiles;
    toRead.addArray (result.outdatedFiles);
    if (callback)
        juce::MessageManager::callAsync ([cb = callback, result, toRead, moves, current = currentCheck, number = checkNumber] {
            // Cancelling happens on this same thread, so no cancel can slip in between the test
            // and the callback.
            if (current->load() == number)
                cb (result.newFiles, toRead, result.deletedPaths, moves);
        });

    // No endCheck here: the folder stays claimed while the result is being handled.
    LogManager::info ("Background scan job: Analysis complete, file parsing scheduled");
    return jobHasFinished;
}

//==============================================================================
void FileScannerService::scanDirectoryIncremental (const juce::File& folder, ProgressCallback progress,
                                                   CompletionCallback completion)
{
    // The caller hears the end exactly once, whether the scan completes or is cancelled.
    auto delivered = std::make_shared<std::atomic<bool>> (false);
    // Copies of this function share one flag through the pointer. The first call gets false from
    // exchange and passes; later ones get true and do nothing.
    CompletionCallback once = [delivered, completion] (int processed, int failed) {
        if (! delivered->exchange (true) && completion)
            completion (processed, failed);
    };

    if (incrementalScanner == nullptr || database == nullptr)
    {
        startDirectoryScan (folder, std::move (progress), once, once);
        return;
    }

    if (isScanning)
        cancelScan();

    const auto changes = incrementalScanner->analyzeFolderChanges (folder, nullptr);

    if (changes.newFiles.isEmpty() && changes.modifiedFiles.isEmpty() && changes.outdatedFiles.isEmpty() && changes.deletedPaths.isEmpty())
    {
        once (0, 0);
        return;
    }

    // Paths are filtered through stillGone first, and only those it returns lose their rows. A
    // negative result is logged and the scan goes on.
    if (database->removeFilesByPath (VanishedFiles (database).stillGone (folder, changes.deletedPaths)) < 0)
        LogManager::info ("Incremental scan: could not remove the rows of deleted files in " + folder.getFullPathName());

    auto files = changes.newFiles;
    files.addArray (changes.modifiedFiles);
    files.addArray (changes.outdatedFiles);

    // Reached when deletions were the only change: nothing is left to read, but the caller must
    // still hear the end.
    if (files.isEmpty())
    {
        once (0, 0);
        return;
    }

    auto* db = database;
    // Passed as the completion only; a cancel gets the plain once, so a cancelled scan stamps
    // nothing here.
    auto stampThenComplete = [db, files, once] (int processed, int failed) {
        // Stamping the rows makes the next analysis treat these files as unchanged.
        // Only the time is written: a row read and written back whole here would undo
        // an edit the user made while the scan ran.
        std::vector<std::pair<juce::String, int64_t>> stamps;
        stamps.reserve ((size_t) files.size());
        for (const auto& file : files)
            stamps.emplace_back (file.getFullPathName(), FileNameBytes::modificationTimeMs (file.getFullPathName()));
        db->stampLastModified (stamps);

        once (processed, failed);
    };

    startFileScan (files, std::move (progress), std::move (stampThenComplete), once, folder.getFullPathName());
}
