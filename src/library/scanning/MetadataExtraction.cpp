/*
 * Re-reads the musical metadata of a folder's library rows in the background. A run is prepared
 * from the rows that need it, collects analyses through fileAnalysed into a filling batch, and
 * passes full batches to one writer thread that stores them in the database. A single mutex guards
 * the batch, the queue and the results, and is released while the database is written. finish
 * flushes the last partial batch, waits for the writer and marks the files that gave no analysis.
 * Two lock-free bookkeepers stand beside it: one numbers reports of changed files, the other
 * decides which folder runs next.
 */
#include "MetadataExtraction.h"
#include "library/drives/VanishedFiles.h"
#include "config/LogManager.h"

#include <chrono>
#include <thread>
#include <utility>

//==============================================================================
void OutdatedAnalyses::add (const juce::StringArray& paths)
{
    // Every report gets a fresh number, even for a path already listed. A run that took a path at
    // 4 can thus tell that it was reported again at 7.
    for (const auto& path : paths)
        reports[path] = ++lastReport;
}

std::set<juce::String> OutdatedAnalyses::pathsOf (const Taken& taken)
{
    std::set<juce::String> paths;
    for (const auto& [path, report] : taken)
        paths.insert (path);
    return paths;
}

void OutdatedAnalyses::forget (const juce::Array<juce::File>& files, const Taken& taken)
{
    for (const auto& file : files)
    {
        const auto path = file.getFullPathName();
        const auto was = taken.find (path);
        const auto now = reports.find (path);
        // Equal numbers mean nothing was reported since the run took the path. With 4 taken and 7
        // stored, the entry stays for the next run.
        if (was != taken.end() && now != reports.end() && now->second == was->second)
            reports.erase (now);
    }
}

//==============================================================================
bool MetadataExtractionRun::needsExtraction (const MidiFileRecord& r)
{
    return r.key.isEmpty() || r.key == "Unknown" || r.instrumentsData.isEmpty() || r.duration <= 0.0 || r.fileSize <= 0 || r.lastModified <= 0;
}

std::unique_ptr<MetadataExtractionRun> MetadataExtractionRun::prepare (SqliteDatabase& database, const juce::File& folder,
                                                                       const FileStampMarks& marks,
                                                                       const std::set<juce::String>& outdated)
{
    const auto path = folder.getFullPathName();
    std::optional<std::vector<MidiFileRecord>> rows;

    if (auto watched = database.getWatchedFolderByPath (path))
        rows = database.readFilesByWatchedFolder (watched->id);
    else
        rows = database.readFilesUnderFolder (path); // path and "/": a sibling "DrumsOld" is not "Drums"

    // A failed read gives null, while a folder with nothing to do gives a run whose file list is
    // empty.
    if (! rows)
        return nullptr;

    // Another drive at an away drive's place holds files at its rows' paths.
    const auto offline = VanishedFiles (&database).offlineFoldersThere (folder);
    // The constructor is private, so std::make_unique could not call it.
    std::unique_ptr<MetadataExtractionRun> run (new MetadataExtractionRun (database));
    for (auto& row : *rows)
    {
        if ((! needsExtraction (row) && outdated.count (row.filePath) == 0) || VanishedFiles::liesIn (row.filePath, offline))
            continue;
        const juce::File file (row.filePath);
        // A mark outweighs both reasons for extraction: an outdated path is left out too while its
        // mark holds.
        if (marks.isUnchanged (row.filePath))
            continue;
        // Two rows with the same path put the file in the list once; the later row then replaces
        // the earlier one as the merge base.
        if (run->existing.count (row.filePath) == 0)
            run->files.add (file);
        run->existing[row.filePath] = std::move (row);
    }
    return run;
}

void MetadataExtractionRun::fileAnalysed (const MidiFileInfo& info)
{
    if (ScanResultProcessor::isPlaceholder (info))
        return;

    // Held to the end of the method, because handOver below expects the lock to be taken already.
    const std::lock_guard<std::mutex> guard (lock);
    // Noted before the row lookup and before any write, so finish marks only files without an
    // analysis, not those whose write failed.
    analysed.insert (info.filePath);

    const auto it = existing.find (info.filePath);
    if (it == existing.end())
        return;

    auto record = ScanResultProcessor::mergeAnalysis (it->second, info);
    if (! info.melodyIntervals.empty() || ! info.rhythmOnsets.empty())
    {
        pending.fingerprints.push_back (ScanResultProcessor::fingerprintOf (info, record.id));
        if (! info.galaxyVector.empty())
        {
            pending.vectors.push_back (ScanResultProcessor::galaxyVectorOf (info, record.id));
        }
        else if (fingerprintStored)
        {
            // The hook gets the analysis under the row's id, so the id is set on a copy; info
            // itself is const.
            auto withId = info;
            withId.id = record.id;
            pending.withoutVector.push_back ({std::move (withId), pending.fingerprints.back()});
        }
    }
    pending.records.push_back (std::move (record));
    if (pending.records.size() >= batchSize)
        handOver();
}

void MetadataExtractionRun::handOver()
{
    if (pending.records.empty())
        return;

    // Leaves an empty batch behind, so the next analysis starts filling from zero.
    queue.push_back (std::exchange (pending, {}));
    // The thread starts with the first batch, so a run without results never creates one. It waits
    // for the lock the caller still holds.
    if (! writer.joinable())
        writer = std::thread ([this] { writeQueued(); });
    wake.notify_one();
}

void MetadataExtractionRun::writeQueued()
{
    std::unique_lock<std::mutex> guard (lock);
    for (;;)
    {
        // The predicate is checked before sleeping, so a batch queued before the thread got here
        // is not missed.
        wake.wait (guard, [this] { return stopping || ! queue.empty(); });
        if (stopping)
            return;

        auto batch = std::move (queue.front());
        queue.pop_front();
        // Set under the same lock as the pop. Otherwise finish could see an empty queue and return
        // while this batch is still unwritten.
        writing = true;
        guard.unlock();

        try
        {
            write (batch);
        }
        catch (const std::exception& e)
        {
            // No connection from the pool: the batch's files go to the second pass.
            LogManager::info ("Metadata extraction: a batch could not be written: " + juce::String (e.what()));
            const std::lock_guard<std::mutex> failing (lock);
            for (const auto& record : batch.records)
                failedPaths.add (record.filePath);
        }
        // Sleeps with the lock released, so fileAnalysed can go on filling batches meanwhile.
        std::this_thread::sleep_for (std::chrono::milliseconds (2)); // other library users get a turn

        guard.lock();
        writing = false;
        if (queue.empty())
            idle.notify_all();
    }
}

MetadataExtractionRun::~MetadataExtractionRun()
{
    // A run given up without finish() writes no more: its files stay offered to the
    // next extraction. The batch being written ends first.
    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    wake.notify_one();
    if (writer.joinable())
        writer.join();
}

void MetadataExtractionRun::write (const Batch& batch)
{
    juce::StringArray failed;
    if (! database.updateFilesBatch (batch.records))
    {
        // One bad row should not cost the other 99 their analysis, so after a failed batch each
        // row is written singly and only those failing again are reported.
        for (const auto& record : batch.records)
        {
            // The snapshot may be stale by now: merge into the row as it is stored.
            auto row = database.getFileById (record.id);
            if (row == nullptr || ! database.updateFile (ScanResultProcessor::mergeAnalysis (*row, record)))
                failed.add (record.filePath);
        }
    }

    // Runs before the hook calls, which rely on the fingerprint being stored already.
    const int stored = ScanResultProcessor::storeFingerprintsAndVectors (database, batch.fingerprints, batch.vectors);
    for (const auto& [info, fingerprint] : batch.withoutVector)
        ScanResultProcessor::passToHook (fingerprintStored, info, fingerprint);

    // Taken only now: holding it during the database work would make fileAnalysed wait for the
    // library.
    const std::lock_guard<std::mutex> guard (lock);
    ++batches;
    fingerprints += stored;
    failedPaths.addArray (failed);
}

void MetadataExtractionRun::finish (FileStampMarks& marks)
{
    std::unique_lock<std::mutex> guard (lock);
    handOver();
    // The wait releases the lock so the writer can proceed. With nothing ever queued the condition
    // is true at once, so no thread is needed.
    idle.wait (guard, [this] { return queue.empty() && ! writing; });

    for (const auto& file : files)
        if (analysed.count (file.getFullPathName()) == 0)
            marks.mark (file.getFullPathName());
}

juce::StringArray MetadataExtractionRun::getFailedPaths() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return failedPaths;
}

int MetadataExtractionRun::getFingerprintCount() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return fingerprints;
}

int MetadataExtractionRun::getBatchesWritten() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return batches;
}

//==============================================================================
MetadataExtractionQueue::Request MetadataExtractionQueue::request (const juce::File& folder)
{
    if (! isRunning())
        return Request::startNow;

    const auto path = folder.getFullPathName();
    if (pendingPaths.count (path) > 0)
        return Request::alreadyQueued;

    pendingFolders.add (folder);
    pendingPaths.insert (path);
    return Request::queued;
}

void MetadataExtractionQueue::begin (const juce::String& path, double nowSeconds)
{
    phase = Phase::analysing;
    folderPath = path;
    startTime = nowSeconds;
    cancelled = false;
}

void MetadataExtractionQueue::finish()
{
    phase = Phase::idle;
    folderPath.clear();
    startTime = 0.0;
    cancelled = false;
}

std::optional<juce::File> MetadataExtractionQueue::takeNext()
{
    if (isRunning() || pendingFolders.isEmpty())
        return std::nullopt;

    const auto next = pendingFolders.removeAndReturn (0);
    pendingPaths.erase (next.getFullPathName());
    return next;
}

bool MetadataExtractionQueue::isStalled (double nowSeconds, bool scannerBusy) const
{
    // Begun at 100.0, a run counts as stalled from 105.0 on. A start time of 0 means no clock was
    // set and never counts.
    return phase == Phase::analysing && ! scannerBusy && startTime > 0.0 && nowSeconds - startTime >= 5.0;
}

bool MetadataExtractionQueue::recoverStalled()
{
    // Copied, and the decision below taken, before finish clears both the folder path and the
    // cancelled flag.
    const auto path = folderPath;
    const bool requeue = path.isNotEmpty() && juce::File (path).exists() && ! cancelled;
    LogManager::info ("ComponentIntegrator: Recovering stale metadata extraction for folder: " + (path.isEmpty() ? juce::String ("<unknown>") : path) + (requeue ? " (re-queue)" : " (explicit cancel)"));
    finish();

    // A folder requested again during the run is already waiting; it keeps its place and is not
    // added twice.
    if (requeue && pendingPaths.count (path) == 0)
    {
        pendingFolders.insert (0, juce::File (path));
        pendingPaths.insert (path);
    }
    else if (! requeue && path.isNotEmpty())
    {
        // The set and the array must change together, or request would answer alreadyQueued for a
        // folder that no longer waits.
        pendingPaths.erase (path);
        pendingFolders.removeIf ([&] (const juce::File& f) { return f.getFullPathName() == path; });
    }
    return requeue;
}
