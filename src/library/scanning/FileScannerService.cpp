/*
 * Runs scans on a thread pool and tells the caller about them on the message thread. Starting a
 * scan cancels a running one, registers a context with the callbacks and counters, then hands
 * files to workers directly or through a discovery job. The last worker to finish posts the
 * completion, which delivers the counts and removes the context. Contexts are guarded by
 * contextLock, and the lists and readers have locks of their own. Messages that use the service
 * hold the shared shutdown flag and test it first, since they may arrive after the service is
 * gone.
 */
#include "FileScannerService.h"
#include "FileScannerJobs.h"
#include "IncrementalScanner.h"
#include "UnreadableFiles.h"
#include "library/store/SqliteDatabase.h"
#include "library/drives/VanishedFiles.h"
#include "config/LogManager.h"
#include "platform/AppPaths.h"
#include "platform/FileNameBytes.h"

#include <mutex>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#if defined(__linux__)
#include <sched.h>
#endif

namespace
{
// Scans of up to this many files report every file, failed ones too, as it is done.
constexpr int singleJobLimit = 1000;

/** The cores this process may run on: an affinity mask (taskset, a container's CPU
    set) narrows them below the machine's count.
*/
int usableCores()
{
#if defined(__linux__)
    // If the affinity call fails, for instance because the machine has more CPUs than the set can
    // hold, the code falls through to JUCE's count. Both paths give at least 1.
    cpu_set_t set;
    CPU_ZERO (&set);

    if (sched_getaffinity (0, sizeof (set), &set) == 0)
        return juce::jmax (1, CPU_COUNT (&set));
#endif
    return juce::jmax (1, juce::SystemStats::getNumCpus());
}
} // namespace

//==============================================================================
void FileScannerService::ScanContext::setLastFilePath (const juce::String& path)
{
    // Workers of one scan write this from several threads, and a string cannot be assigned to by
    // two at once.
    const std::lock_guard<std::mutex> lock (lastFileLock);
    lastFilePath = path;
}

//==============================================================================
FileScannerService::FileScannerService()
{
    keepFreedMemoryForReuse();
}

void FileScannerService::keepFreedMemoryForReuse()
{
#if defined(__GLIBC__)
    // Parsing a file allocates and frees thousands of small blocks. By default the
    // C library hands the freed top of the heap back to the system after nearly
    // every file, and each hand-back flushes page tables on every core: scans ran
    // at a fraction of their speed. Keep up to 64 MB free per heap for reuse.
    static std::once_flag once;
    // mallopt changes the whole process, so one call serves however many services are created.
    std::call_once (once, [] {
        mallopt (M_TRIM_THRESHOLD, 64 * 1024 * 1024);
        // Blocks below this size come from the heap instead of their own mapping. A mapped block
        // returns to the system when freed and would gain nothing from the trim threshold.
        mallopt (M_MMAP_THRESHOLD, 8 * 1024 * 1024);
    });
#endif
}

FileScannerService::~FileScannerService()
{
    hardStopAllScans();
}

// Stops everything and blocks until the pool is empty. Unlike cancelScan it also raises the
// shutdown flag, which silences completions still waiting in the message queue.
void FileScannerService::hardStopAllScans()
{
    // Raised before anything else, so that a completion message running from now on returns
    // without using the service.
    shutdownFlag->store (true);
    LogManager::info ("FileScannerService::hardStopAllScans() called - forcing immediate stop");

    stopRequested = true;
    isScanning = false;

    // Must come before the wait: the workers look at their context's flag between files, and would
    // otherwise carry on until the pool's own exit signal reached them.
    cancelAllContexts();

    // Workers give up hung reads at once when told to stop and every read has its own
    // limit, so this wait ends; a worker killed mid-file could leave the library half written.
    pool.removeAllJobs (true, -1);

    // Cleared only once the pool is empty, since a running worker would count on top of the zeros.
    totalFiles = 0;
    processedFiles = 0;
    failedFiles = 0;
    LogManager::info ("FileScannerService: All scans forcefully stopped");
}

//==============================================================================
void FileScannerService::setDatabase (SqliteDatabase* newDatabase)
{
    // A null database is allowed: it removes the incremental scanner and empties the list of
    // unreadable files.
    database = newDatabase;
    incrementalScanner = newDatabase != nullptr ? std::make_unique<IncrementalScanner> (newDatabase, rejectedFiles) : nullptr;

    // Read before the lock is taken, so that threads asking about a path do not wait for the
    // query.
    auto files = newDatabase != nullptr ? UnreadableFiles (*newDatabase).getAll() : std::unordered_map<juce::String, juce::String>();
    const std::lock_guard<std::mutex> lock (unreadableLock);
    unreadableInLibrary = std::move (files);
}

void FileScannerService::setMidiReader (MidiReader reader)
{
    const std::lock_guard<std::mutex> lock (readerLock);
    midiReader = std::move (reader);
}

FileScannerService::MidiReader FileScannerService::getMidiReader()
{
    // Returned by value, so the caller runs its reader without the lock and a replacement set
    // meanwhile affects later calls only.
    const std::lock_guard<std::mutex> lock (readerLock);
    return midiReader;
}

void FileScannerService::setByteReader (ByteReader reader)
{
    const std::lock_guard<std::mutex> lock (readerLock);
    byteReader = std::move (reader);
}

FileScannerService::ByteReader FileScannerService::getByteReader()
{
    const std::lock_guard<std::mutex> lock (readerLock);
    return byteReader;
}

void FileScannerService::setAnalysisStep (AnalysisStep step)
{
    const std::lock_guard<std::mutex> lock (readerLock);
    analysisStep = std::move (step);
}

FileScannerService::AnalysisStep FileScannerService::getAnalysisStep()
{
    const std::lock_guard<std::mutex> lock (readerLock);
    return analysisStep;
}

void FileScannerService::readDrumFolders()
{
    // The new marks are built completely before the lock is taken, then swapped in. A thread still
    // holding the previous ones keeps them alive through its shared pointer.
    auto marks = std::make_shared<const DrumFolderMarks> (database != nullptr ? DrumFolderMarks::read (*database)
                                                                              : DrumFolderMarks());
    const std::lock_guard<std::mutex> lock (readerLock);
    drumFolders = std::move (marks);
}

std::shared_ptr<const DrumFolderMarks> FileScannerService::getDrumFolders()
{
    {
        // This lock has its own scope because readDrumFolders takes the same mutex, which is not
        // recursive; calling it with the lock held would deadlock.
        const std::lock_guard<std::mutex> lock (readerLock);
        if (drumFolders != nullptr)
            return drumFolders;
    }
    // Two threads can both get here on first use. Each reads a full set and the later one stays,
    // which costs a second read but nothing else.
    readDrumFolders();
    const std::lock_guard<std::mutex> lock (readerLock);
    return drumFolders;
}

void FileScannerService::setReadTimeLimits (int localMs, int externalVolumeMs)
{
    // Zero and negative limits become 1 ms, so a read always has some positive limit.
    localReadLimitMs = juce::jmax (1, localMs);
    externalReadLimitMs = juce::jmax (1, externalVolumeMs);
}

int FileScannerService::getReadTimeLimitForPath (const juce::String& path) const
{
    return AppPaths::isExternalVolumePath (path) ? externalReadLimitMs.load() : localReadLimitMs.load();
}

//==============================================================================
// Starting scans

void FileScannerService::scanDirectoryAsync (juce::File folder, ProgressCallback progress,
                                             CompletionCallback completion)
{
    // With no cancel callback, a cancelled scan posts no cancel message.
    startDirectoryScan (std::move (folder), std::move (progress), std::move (completion), nullptr);
}

void FileScannerService::scanFilesAsync (juce::Array<juce::File> files, ProgressCallback progress,
                                         CompletionCallback completion, const juce::String& folderPath)
{
    startFileScan (std::move (files), std::move (progress), std::move (completion), nullptr, folderPath);
}

void FileScannerService::startDirectoryScan (juce::File folder, ProgressCallback progress,
                                             CompletionCallback completion, CompletionCallback onCancel)
{
    // cancelScan waits for the pool to empty, so the counters reset in beginScan cannot be touched
    // by the old scan's workers.
    if (isScanning)
        cancelScan();

    const auto scanId = createNewScanContext (std::move (progress), std::move (completion));

    {
        // Path and cancel callback have to be in place before the job is added, because the pool
        // may start it at once.
        const std::lock_guard<std::recursive_mutex> lock (contextLock);
        if (auto it = scanContexts.find (scanId); it != scanContexts.end())
        {
            it->second->rootPath = folder.getFullPathName();
            it->second->cancelCallback = std::move (onCancel);
        }
    }

    // The total is 0 because the number of files is unknown until the folder has been walked.
    beginScan (scanId, 0);
    pool.addJob (new FileDiscoveryJob (*this, folder, scanId, {}), true);
}

void FileScannerService::startFileScan (juce::Array<juce::File> files, ProgressCallback progress,
                                        CompletionCallback completion, CompletionCallback onCancel,
                                        const juce::String& folderPath)
{
    if (isScanning)
        cancelScan();

    const auto scanId = createNewScanContext (std::move (progress), std::move (completion));
    beginScan (scanId, files.size());

    // The context holds this scan's own total beside the service-wide one. It is filled before the
    // hand-off, which copies rootPath into the queue for the workers.
    if (auto* context = findContext (scanId))
    {
        context->totalFiles = files.size();
        context->cancelCallback = std::move (onCancel);
        context->rootPath = folderPath;
    }

    // No job is making this call, so the hand-off tests stopRequested instead of a job's exit
    // signal.
    handOffFiles (files, scanId, nullptr);
}

void FileScannerService::beginScan (int scanId, int initialTotal)
{
    juce::ignoreUnused (scanId);
    isScanning = true;
    // cancelScan leaves this set. Without the reset, handOffFiles would refuse the files of a scan
    // started right after a cancel.
    stopRequested = false;
    totalFiles = initialTotal;
    processedFiles = 0;
    failedFiles = 0;
    resetStatistics();
    // The skip list lasts for one scan: a path put on it earlier gets a new try in this one.
    clearSkipList();
}

// Clears the error counts that the completion summary prints; unreadableFiles and offlineFiles are
// not among them.
void FileScannerService::resetStatistics()
{
    parseErrors = 0;
    accessErrors = 0;
    timeouts = 0;
    totalSkipped = 0;
    invalidExt = 0;
    invalidSize = 0;
}

void FileScannerService::handOffFiles (const juce::Array<juce::File>& files, int scanId,
                                       const juce::ThreadPoolJob* caller)
{
    // Completed here, because the completion otherwise comes from the last worker and an empty
    // list starts none.
    if (files.isEmpty())
    {
        notifyCompletion (scanId);
        return;
    }

    auto* context = findContext (scanId);

    // Returns without a completion. Whoever cancelled the scan has already had its cancel callback
    // posted.
    if (caller != nullptr ? shouldStop (context, caller) : (context == nullptr || stopRequested.load()))
        return;

    startWorkers (scanId, *context, files);
}

void FileScannerService::startWorkers (int scanId, ScanContext& context, const juce::Array<juce::File>& files)
{
    // A worker per core keeps every core busy without threads queueing for them; two
    // more cover the workers waiting for a slow read, so that a file whose read hangs
    // until its limit leaves the cores working.
    const auto workers = juce::jmin (files.size(), juce::jlimit (2, maxWorkers, usableCores() + 2));
    // Exactly 1000 files still report one by one; 1001 are batched. With 4 usable cores and room
    // under maxWorkers there are 6 workers, but 3 files get only 3.
    context.queue = std::make_shared<FileQueue> (files, files.size() <= singleJobLimit, context.rootPath, workers);

    if (files.size() > singleJobLimit)
        LogManager::info ("Scanning " + juce::String (files.size()) + " files on " + juce::String (workers) +
                          " workers");

    // Counted before any starts, so that the first to end cannot think it the last.
    context.runningWorkers = workers;

    // The index matters during playback: in a large scan worker 0 continues slowly while the
    // others wait.
    for (int i = 0; i < workers; ++i)
        pool.addJob (new ScanWorkerJob (*this, context.queue, i, scanId), true);
}

void FileScannerService::workerFinished (int scanId, ScanContext& context)
{
    // The decrement is atomic and its result is tested directly, so exactly one worker sees zero
    // and goes on to complete the scan.
    if (--context.runningWorkers > 0)
        return;

    if (context.cancelled || shutdownFlag->load())
    {
        LogManager::info ("ScanWorker: skipping notification for cancelled scan " + juce::String (scanId));
        return;
    }

    // Posted, not called, so that notifyCompletion runs on the message thread and the worker can
    // return.
    postCompletionFromJob (scanId);
}

//==============================================================================
// Contexts and notifications

int FileScannerService::createNewScanContext (ProgressCallback progress, CompletionCallback completion)
{
    // Ids only grow, which lets notifyCompletion recognise the newest scan by comparing with
    // lastScanId.
    const auto scanId = ++lastScanId;
    auto context = std::make_unique<ScanContext>();
    context->scanId = scanId;
    context->progressCallback = std::move (progress);
    context->completionCallback = std::move (completion);

    // The context is filled before it enters the map, so another thread cannot find it without its
    // callbacks.
    const std::lock_guard<std::recursive_mutex> lock (contextLock);
    scanContexts[scanId] = std::move (context);
    return scanId;
}

// The pointer is used after the lock is released. The map owns contexts through unique pointers,
// so adding another scan does not move this one; it stays valid until its entry is erased.
FileScannerService::ScanContext* FileScannerService::findContext (int scanId) const
{
    const std::lock_guard<std::recursive_mutex> lock (contextLock);
    auto it = scanContexts.find (scanId);
    return it != scanContexts.end() ? it->second.get() : nullptr;
}

bool FileScannerService::shouldStop (const ScanContext* context, const juce::ThreadPoolJob* job) const
{
    // A missing context counts as a reason to stop, so callers may pass the result of findContext
    // unchecked.
    return context == nullptr || context->cancelled.load() || (job != nullptr && job->shouldExit());
}

FileScannerService::ProgressCallback FileScannerService::progressCallbackOf (int scanId) const
{
    const std::lock_guard<std::recursive_mutex> lock (contextLock);
    auto it = scanContexts.find (scanId);

    // An empty callback means that there is nobody to tell: the scan is gone or cancelled.
    if (it == scanContexts.end() || it->second->cancelled)
        return {};

    // Returned by value, so it can be moved into a message and outlive the context.
    return it->second->progressCallback;
}

void FileScannerService::notifyProgress (MidiFileInfo info, int current, int total, int scanId)
{
    auto callback = progressCallbackOf (scanId);

    // The cancel test is made when posting; a message already in the queue is still delivered. It
    // uses nothing of the service and so needs no shutdown flag.
    if (! callback)
        return;

    // Moved, not copied: the fingerprint vectors make a copy per file show in profiles.
    juce::MessageManager::callAsync ([callback = std::move (callback), info = std::move (info), current, total] {
        callback (info, current, total);
    });
}

void FileScannerService::notifyProgress (std::vector<MidiFileInfo> infos, int current, int total, int scanId)
{
    auto callback = progressCallbackOf (scanId);

    if (! callback)
        return;

    // Every file in the batch gets the same count, the one reached when it was posted: a first
    // batch of 100 from a lone worker reports 100 a hundred times, not 1 to 100.
    juce::MessageManager::callAsync ([callback = std::move (callback), infos = std::move (infos), current, total] {
        for (const auto& info : infos)
            callback (info, current, total);
    });
}

void FileScannerService::postCompletionFromJob (int scanId)
{
    // The message may arrive after destruction; the shared flag tells it not to touch us.
    juce::MessageManager::callAsync (
        [this, flag = shutdownFlag, scanId] {
            // A scan cancelled while this message waited never completes.
            if (! flag->load() && ! isCancelled (scanId))
                notifyCompletion (scanId);
        });
}

bool FileScannerService::isCancelled (int scanId) const
{
    const std::lock_guard<std::recursive_mutex> lock (contextLock);
    auto it = scanContexts.find (scanId);
    // A context already removed counts as cancelled, so a late message does not complete a scan
    // twice.
    return it == scanContexts.end() || it->second->cancelled;
}

// Works in two steps: it takes the counts and callback now, then posts a message that removes the
// context and calls back. A cancel between the two is caught in the second step.
void FileScannerService::notifyCompletion (int scanId)
{
    CompletionCallback callback;
    int processed = 0, failed = 0;
    bool deliverWhenCancelled = false;

    {
        const std::lock_guard<std::recursive_mutex> lock (contextLock);
        auto it = scanContexts.find (scanId);

        if (it == scanContexts.end())
        {
            LogManager::info ("FileScannerService::notifyCompletion - scan " + juce::String (scanId) +
                              " context not found");
            return;
        }

        // Called for a cancelled scan only by discovery, which still completes it;
        // a scan cancelled later, while the completion is on its way, does not.
        deliverWhenCancelled = it->second->cancelled;

        // Only the newest scan says whether a scan is running.
        if (scanId == lastScanId.load())
        {
            isScanning = false;
            stopRequested = false;
        }

        // Copied under the lock, so the message carries fixed numbers and needs nothing from the
        // context but its cancelled flag.
        processed = it->second->processedFiles;
        failed = it->second->failedFiles;
        callback = it->second->completionCallback;
    }

    // totalSkipped belongs to the service and failed to this scan; either one above zero replaces
    // the success line with the debug summary.
    if (totalSkipped > 0 || failed > 0)
    {
        if (LogManager::isDebugEnabled())
        {
            LogManager::debug ("=== SCAN COMPLETED ===");
            LogManager::debug ("Processed: " + juce::String (processed) + " files");
            LogManager::debug (juce::String::formatted ("Parse errors: %d, Access errors: %d, Timeouts: %d, Invalid "
                                                        "ext: %d, Invalid size: %d, Total skipped: %d",
                                                        parseErrors.load(), accessErrors.load(), timeouts.load(),
                                                        invalidExt.load(), invalidSize.load(), totalSkipped.load()));
            LogManager::debug ("Session skip-list size: " + juce::String (getSkipListSize()));
            LogManager::debug ("===================================");
        }
    }
    else
    {
        LogManager::info ("Scan completed successfully: " + juce::String (processed) + " files processed");
    }

    // The context stays until the callback is delivered, so a cancel meanwhile can stop it.
    juce::MessageManager::callAsync (
        [this, flag = shutdownFlag, scanId, callback, processed, failed, deliverWhenCancelled] {
            // Tested before any member is used, because the service may have been destroyed while
            // the message waited.
            if (flag->load())
                return;

            {
                const std::lock_guard<std::recursive_mutex> lock (contextLock);
                auto it = scanContexts.find (scanId);

                if (it == scanContexts.end())
                    return;

                // Read before the erase destroys the context. Cancelled now but not when posted
                // means dropped; cancelled already when posted means delivered.
                const auto dropped = it->second->cancelled && ! deliverWhenCancelled;
                scanContexts.erase (it);

                if (dropped)
                    return;
            }

            // Called after the lock is released, so the callback may start another scan without
            // holding up threads that look for their context.
            if (callback)
                callback (processed, failed);
        });
}

//==============================================================================
void FileScannerService::cancelAllContexts()
{
    const std::lock_guard<std::recursive_mutex> lock (contextLock);

    for (auto& entry : scanContexts)
    {
        auto& context = *entry.second;

        // exchange returns the previous value, so a scan cancelled twice posts its cancel callback
        // only once.
        if (context.cancelled.exchange (true) || ! context.cancelCallback)
            continue;

        // Callback and counts are copied into the message, which therefore stays usable after the
        // context or the service is gone. The counts are those at the moment of cancelling.
        juce::MessageManager::callAsync ([callback = context.cancelCallback, processed = context.processedFiles.load(),
                                          failed = context.failedFiles.load()] { callback (processed, failed); });
    }
}

// Blocks the caller until the jobs have returned. The contexts are flagged first so that workers
// stop at their next check and the wait is short.
void FileScannerService::cancelScan()
{
    stopRequested = true;

    cancelAllContexts();

    // Until the last worker has returned, a new scan would share the pool with the old one.
    pool.removeAllJobs (true, -1);

    // Lowered only after the wait, so the scan counts as running while any worker might still be.
    isScanning = false;
}

//==============================================================================
// Skip list and corrupted-file list

void FileScannerService::addPathToSkipList (const juce::String& path)
{
    const std::lock_guard<std::mutex> lock (skipListLock);
    skipList.insert (path.toStdString());
}

bool FileScannerService::isPathInSkipList (const juce::String& path) const
{
    // Converted before locking to keep the lock short, since every worker shares it.
    const auto key = path.toStdString();
    const std::lock_guard<std::mutex> lock (skipListLock);
    return skipList.count (key) > 0;
}

int FileScannerService::getSkipListSize() const
{
    const std::lock_guard<std::mutex> lock (skipListLock);
    return (int) skipList.size();
}

void FileScannerService::clearSkipList()
{
    const std::lock_guard<std::mutex> lock (skipListLock);
    skipList.clear();
}

// The session list takes every kind, the log only damaged files, and the library all but those
// that are not regular files. Without a database the list and log are still written.
void FileScannerService::recordCorruptedFile (const juce::String& path, const juce::String& reason,
                                              CorruptedFileInfo::Kind kind)
{
    {
        const std::lock_guard<std::mutex> lock (corruptedFilesLock);
        corruptedFiles.add ({path, reason, kind});
        // Written under the lock so the log lines keep the list's order. A file only too
        // large is no corrupted one.
        if (kind == CorruptedFileInfo::Kind::damaged)
            LogManager::info ("Corrupted MIDI file: " + path + " - Reason: " + reason);
    }

    // The library report lists it from the library, whichever scan or session met it,
    // until it is read: a file skipped for its size too, with the limit it passed.
    if (kind == CorruptedFileInfo::Kind::notRegularFile || database == nullptr)
        return;

    // The map mirrors the library, so it changes only after the library has accepted the record.
    // The list's lock is released by now and does not cover the database write.
    if (UnreadableFiles (*database).record (path, reason))
    {
        const std::lock_guard<std::mutex> lock (unreadableLock);
        unreadableInLibrary[path] = reason;
    }
    else
    {
        LogManager::info ("Could not keep " + path + " in the library as unreadable");
    }
}

// Removes a path from the library's unreadable files, and from the map that mirrors them.
void FileScannerService::forgetUnreadable (const juce::String& path)
{
    juce::String reason;
    {
        const std::lock_guard<std::mutex> lock (unreadableLock);
        const auto found = unreadableInLibrary.find (path);
        // A path never recorded costs one lookup and no database call.
        if (found == unreadableInLibrary.end())
            return;
        reason = found->second;
        unreadableInLibrary.erase (found);
    }

    if (database == nullptr || UnreadableFiles (*database).forget ({path}) < 0)
    {
        // Kept as one still: the next read tries again.
        const std::lock_guard<std::mutex> lock (unreadableLock);
        // emplace leaves an existing entry alone, so a newer reason recorded while the database
        // was being asked is not overwritten by the old one.
        unreadableInLibrary.emplace (path, reason);
    }
}

juce::String FileScannerService::whyUnreadable (const juce::String& path) const
{
    const std::lock_guard<std::mutex> lock (unreadableLock);
    const auto found = unreadableInLibrary.find (path);
    // An empty string means that nothing is recorded against the path.
    return found != unreadableInLibrary.end() ? found->second : juce::String();
}

// Counts and logs a file that would not open. It is not added to the corrupted list or the
// library, since failing to open says nothing about its contents.
void FileScannerService::recordUnreadableFile (const juce::String& path)
{
    ++accessErrors;
    ++unreadableFiles;
    LogManager::info ("Could not open MIDI file: " + path);
}

bool FileScannerService::isOfflineFile (const juce::File& file) const
{
    struct stat info
    {
    };
    // A file that can be looked up is not offline, and the folder is then not examined. Otherwise
    // it is offline if its folder is, or if the file cannot be confirmed as missing; only a
    // confirmed loss in a reachable folder gives false.
    return ! FileNameBytes::statPath (file.getFullPathName(), info) &&
           (VanishedFiles (database).isFolderOffline (file.getParentDirectory()) || ! FolderWalk::isKnownMissingFile (file));
}

void FileScannerService::recordOfflineFile (const juce::String& path)
{
    // Kept apart from accessErrors, so a disconnected drive does not look like failing files.
    ++offlineFiles;
    LogManager::info ("MIDI file not read, its folder is offline: " + path);
}

int FileScannerService::getCorruptedFileCount() const
{
    const std::lock_guard<std::mutex> lock (corruptedFilesLock);
    return corruptedFiles.size();
}

juce::Array<FileScannerService::CorruptedFileInfo> FileScannerService::getCorruptedFiles() const
{
    const std::lock_guard<std::mutex> lock (corruptedFilesLock);
    // Copied under the lock, so the caller can walk the list while workers add to theirs.
    return corruptedFiles;
}

void FileScannerService::clearCorruptedFiles()
{
    const std::lock_guard<std::mutex> lock (corruptedFilesLock);
    // clearQuick keeps the allocated storage, so the next call is what gives the memory back.
    corruptedFiles.clearQuick();
    corruptedFiles.minimiseStorageOverheads();
    // This object is shared with the incremental scanner, which sees the clearing too. Records in
    // the library are left as they are.
    rejectedFiles->clear();
}
