#include "ScanAndWaitTask.h"
#include "FileScannerService.h"
#include "library/drives/FolderWalk.h"
#include "ScanResultProcessor.h"
#include "library/store/SqliteDatabase.h"
#include "library/drives/VanishedFiles.h"
#include "config/LogManager.h"
#include "library/drives/Latin1TwinRows.h"
#include "platform/FileNameBytes.h"

#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <thread>

#include <unordered_map>

namespace
{
constexpr size_t batchSize = 500;

/** The fingerprint fields moved from one holder into another: an analysed file, a
    pending entry, a stored fingerprint. */
template <typename To, typename From>
To moveFingerprint (From& from)
{
    To to;
    to.melodyIntervals = std::move (from.melodyIntervals);
    to.rhythmOnsets = std::move (from.rhythmOnsets);
    to.chordDegrees = std::move (from.chordDegrees);
    to.chordCount = from.chordCount;
    to.articulationScore = from.articulationScore;
    return to;
}

SqliteDatabase::MidiFingerprint storedFingerprint (int fileId, ScanAndWaitTask::FingerprintData& data)
{
    auto fingerprint = moveFingerprint<SqliteDatabase::MidiFingerprint> (data);
    fingerprint.fileId = fileId;
    return fingerprint;
}

/** A batch's fingerprints and galaxy vectors in one transaction instead of one each;
    a failure is logged and the run goes on without them. */
void storeFingerprints (SqliteDatabase& database, std::vector<SqliteDatabase::MidiFingerprint>& fingerprints,
                        std::vector<SqliteDatabase::GalaxyVectorRecord>& vectors)
{
    try
    {
        database.storeFingerprintsAndVectors (fingerprints, vectors);
    }
    catch (const std::exception& e)
    {
        LogManager::info ("Fingerprint storage failed: " + juce::String (e.what()));
    }

    fingerprints.clear();
    vectors.clear();
}

ScanAndWaitTask::FingerprintData fingerprintOf (MidiFileInfo& info)
{
    return moveFingerprint<ScanAndWaitTask::FingerprintData> (info);
}

/** Copies what analysis found into a stored row; user fields stay as stored. */
void mergeAnalysis (MidiFileRecord& row, const MidiFileInfo& info)
{
    row.instrumentsData = info.instruments;
    row.midiClassification = info.midiClassification;
    row.timeSignature = info.timeSignature;
    row.tracksRead = info.tracksRead;
    row.tracksDeclared = info.tracksDeclared;
    row.duration = info.duration;
    row.tempo = info.tempo;
    row.key = info.key;
    row.noteCount = info.noteCount;
    row.trackCount = info.trackCount;
    row.fileSize = info.fileSize;
    row.lastModified = info.lastModified;
    if (info.contentHash != 0)
        row.contentHash = info.contentHash;
}
} // namespace

//==============================================================================
juce::String ScanAndWaitTask::formatCount (int64_t n)
{
    if (n < 1000)
        return juce::String (n);

    if (n < 1000000)
        return juce::String ((double) n / 1000.0, 1) + "K";

    return juce::String ((double) n / 1000000.0, 1) + "M";
}

juce::String ScanAndWaitTask::formatProgressText (int processed, int total, int64_t elapsedSeconds)
{
    auto text = "Processing: " + formatCount (processed);

    if (total <= 0)
        return text;

    text << "/" << formatCount (total) << " files";

    const auto remaining = processed > 0 ? ((int64_t) total - processed) * elapsedSeconds / processed : 0;

    if (remaining > 3600)
        text << "\n"
             << juce::String (remaining / 3600) << "h " << juce::String ((remaining % 3600) / 60) << "m remaining";
    else if (remaining > 60)
        text << "\n"
             << juce::String (remaining / 60) << " min remaining";
    else if (remaining > 0)
        text << "\n"
             << juce::String (remaining) << "s remaining";

    return text;
}

//==============================================================================
namespace
{
enum class Outcome
{
    done,
    cancelled,
    failed
};

/** Runs fn (index) for every index below count on a few threads at once: the files of
    a batch are analysed side by side, as the scanner's own workers do. */
void forEachAtOnce (int count, const std::function<void (int)>& fn)
{
    const int threads = juce::jlimit (1, FileScannerService::maxWorkers, juce::jmin (count, juce::SystemStats::getNumCpus() + 2));
    std::atomic<int> next{0};
    const auto work = [&] {
        for (int i = next++; i < count; i = next++)
            fn (i);
    };
    std::vector<std::thread> helpers;
    for (int t = 1; t < threads; ++t)
        helpers.emplace_back (work);
    work();
    for (auto& helper : helpers)
        helper.join();
}

/** The rescan of one watched folder: its known rows, the walk of its files and the
    batched writes. A write the library refuses stops the whole run.

    The rows of files gone stay until the end, but those found moved: each leaves in
    the write that adds its file's new row, so that no moved file is ever missing from
    the library and its fields go straight to its new row. */
class FolderRescan
{
public:
    FolderRescan (ScanAndWaitTask& t, const juce::String& path, int folderIdToUse,
                  ScanAndWaitTask::ProgressCallback& p, ScanAndWaitTask::CancelPredicate& c, int totalFiles, int64_t start)
        : task (t), database (*t.database), folderPath (path), folderId (folderIdToUse), progress (p), shouldCancel (c),
          total (totalFiles), startMs (start)
    {
        pendingNew.reserve (batchSize);
        pendingUpdates.reserve (batchSize);
        pendingFingerprints.reserve (batchSize);
        pendingUpdateFingerprints.reserve (batchSize);
    }

    Outcome run (const FolderWalk::Result& walk, std::vector<MidiFileRecord> knownRows)
    {
        walked = &walk;
        auto vanished = ScanAndWaitTask::findVanishedRows (database, walk, std::move (knownRows));
        task.keptFolders.addArray (vanished.keptFolders);

        // The files walked are not there to read: analysed now, they would come back
        // as new, empty rows.
        if (vanished.folderOffline)
            return Outcome::done;

        for (auto& row : vanished.kept)
            if (row.filePath.isNotEmpty())
                knownByPath[row.filePath.toStdString()] = std::move (row);

        std::vector<int32_t> leaving;
        for (const auto& row : vanished.gone)
        {
            leaving.push_back (row.id);
            unpaired.emplace_back (row.filePath, IncrementalScanner::KnownContent::of (row));
            goneIds[row.filePath] = row.id;
        }
        // None of the rows leaving takes another's fields on the way out.
        if (! leaving.empty())
            database.noteRowsLeaving (leaving);

        const auto& files = walk.midiFiles;
        for (int first = 0; first < files.size(); first += (int) batchSize)
        {
            const auto outcome = scanFiles (files, first, juce::jmin (files.size(), first + (int) batchSize));
            if (outcome == Outcome::cancelled)
                return flush (true) && noteMoves() ? Outcome::cancelled : Outcome::failed;
            if (outcome == Outcome::failed)
                return Outcome::failed;

            reportProgress();
        }

        if (! flush (false))
            return Outcome::failed;
        removeUnpairedRows();
        return noteMoves() ? Outcome::done : Outcome::failed;
    }

private:
    /** One file of a batch: its row (none for a new file) and what its analysis found. */
    struct FileInHand
    {
        juce::File file;
        std::unique_ptr<MidiFileRecord> row;
        bool skipped = false;
        bool analysed = false;
        MidiFileInfo info;
        FileScannerService::Verdict verdict = FileScannerService::Verdict::rejected;
    };

    /** Files found again at new paths take along what is kept by path beside the
        library (loop regions), also those whose rows held no field to give back. A
        failure to note them is no failed scan. */
    bool noteMoves()
    {
        if (goneRows.empty() || arrived.empty())
            return true;
        const auto moves = IncrementalScanner::pairMoves (goneRows, arrived);
        task.filesMoved += (int32_t) moves.size();
        if (! database.noteFileMoves (moves))
            LogManager::info ("[SCAN] The moves found could not be noted; loop regions stay at the old paths");
        return true;
    }

    /** The files [first, end) of the walk: their rows looked up, the files analysed side
        by side, then written in order up to a cancel. */
    Outcome scanFiles (const juce::Array<juce::File>& files, int first, int end)
    {
        std::vector<FileInHand> batch ((size_t) (end - first));
        for (int i = first; i < end; ++i)
            lookUp (files.getReference (i), batch[(size_t) (i - first)]);

        forEachAtOnce ((int) batch.size(), [this, &batch] (int i) {
            auto& one = batch[(size_t) i];
            if (one.skipped || task.scanner == nullptr)
                return;
            one.info.fileName = one.file.getFileName();
            one.info.filePath = one.file.getFullPathName();
            one.analysed = task.scanner->analyzeFile (one.file, one.info, one.verdict);
        });

        for (auto& one : batch)
        {
            if (shouldCancel())
                return Outcome::cancelled;
            if (one.skipped)
                continue;
            const bool written = one.row == nullptr ? addNewFile (one) : refreshKnownFile (one);
            // Only what was read counts as processed: a file of a folder gone offline, a
            // pipe or a file too large to read is in the summary's other lines.
            if (one.verdict != FileScannerService::Verdict::notRead)
                ++task.filesProcessed;
            if (! written)
                return Outcome::failed;
        }
        return Outcome::done;
    }

    void lookUp (const juce::File& file, FileInHand& one)
    {
        one.file = file;
        const auto path = file.getFullPathName();
        auto lookup = database.lookUpFileByPath (path);

        if (lookup.has_value())
            one.row = std::move (*lookup);

        // A failed read must not make a known file look new: the insert would
        // overwrite its rating, notes and play statistics with defaults.
        if (one.row == nullptr)
            if (auto it = knownByPath.find (path.toStdString()); it != knownByPath.end())
                one.row = std::make_unique<MidiFileRecord> (it->second);

        // The same holds for a file stored under another watched folder (one nested
        // in this one): with its record unread, it waits for the next run.
        if (one.row == nullptr && ! lookup.has_value())
        {
            LogManager::info ("[SCAN] Could not read the record of: " + path + " - skipped for this run");
            one.skipped = true;
        }
    }

    bool addNewFile (FileInHand& one)
    {
        // Not read, it is no file of the library yet: an empty row would stand for it.
        if (one.verdict == FileScannerService::Verdict::notRead)
            return true;

        const auto& file = one.file;
        auto& info = one.info;
        MidiFileRecord record;
        record.fileName = file.getFileName();
        record.filePath = file.getFullPathName();
        record.fileSize = FileNameBytes::fileSize (record.filePath);
        record.lastModified = FileNameBytes::modificationTimeMs (record.filePath);
        record.dateAdded = juce::Time::currentTimeMillis();
        record.watchedFolderId = folderId;
        // Known by its bytes from its first write on: a copy of it made while its drive is
        // away finds it, and a move or rename is told apart from a new file.
        record.contentHash = info.contentHash;

        if (one.analysed)
        {
            record.key = info.key;
            record.duration = info.duration;
            record.tempo = info.tempo;
            record.noteCount = info.noteCount;
            record.trackCount = info.trackCount;
            record.instrumentsData = info.instruments;
            record.midiClassification = info.midiClassification;
            record.timeSignature = info.timeSignature;
            record.tracksRead = info.tracksRead;
            record.tracksDeclared = info.tracksDeclared;
            pendingFingerprints.push_back (fingerprintOf (info));
            pendingVectors.push_back (ScanResultProcessor::galaxyVectorOf (info, 0));
        }
        else
        {
            record.tempo = 120;
            pendingFingerprints.push_back ({});
            pendingVectors.push_back ({});
        }

        arrived.emplace_back (record.filePath, IncrementalScanner::KnownContent::of (record));
        pendingNew.push_back (std::move (record));

        if (pendingNew.size() < batchSize)
            return true;

        if (batchCounter % 10 == 9)
            LogManager::info ("Scan: Batching files for database write");

        ++batchCounter;
        return writeNewBatch (false);
    }

    /** Only the analysis is written back; the row's user fields are never sent. */
    bool refreshKnownFile (FileInHand& one)
    {
        if (! one.analysed)
            return true;

        auto& row = *one.row;
        auto& info = one.info;
        mergeAnalysis (row, info);
        pendingUpdates.push_back (row);

        pendingUpdateVectors.push_back (ScanResultProcessor::galaxyVectorOf (info, row.id));
        if (! info.melodyIntervals.empty() || ! info.rhythmOnsets.empty())
        {
            auto fp = fingerprintOf (info);
            pendingUpdateFingerprints.push_back (storedFingerprint (row.id, fp));
        }

        if (pendingUpdates.size() < batchSize)
            return true;

        if (batchCounter % 10 == 9)
            LogManager::info ("Scan: Batching files for database update");

        ++batchCounter;
        return writeUpdates();
    }

    /** The rows gone that the pending new files are, moved: paired over the whole
        folder's gone rows, in the order the files were found. */
    std::vector<int32_t> movedRowsOfPending()
    {
        if (unpaired.empty() || ! VanishedFiles (&database).walkVouches (*walked))
            return {};
        std::vector<std::pair<juce::String, IncrementalScanner::KnownContent>> batch;
        for (const auto& record : pendingNew)
            batch.emplace_back (record.filePath, IncrementalScanner::KnownContent::of (record));
        std::set<juce::String> paired;
        std::vector<int32_t> ids;
        for (const auto& [from, to] : IncrementalScanner::pairMoves (unpaired, batch))
        {
            paired.insert (from);
            ids.push_back (goneIds[from]);
        }
        for (auto it = unpaired.begin(); it != unpaired.end();)
            if (paired.count (it->first) > 0)
            {
                replacing.push_back (*it);
                it = unpaired.erase (it);
            }
            else
            {
                ++it;
            }
        return ids;
    }

    bool writeNewBatch (bool anyFingerprintField)
    {
        const auto moved = movedRowsOfPending();
        juce::StringArray leaving;
        for (const auto* rows : {&unpaired, &replacing})
            for (const auto& row : *rows)
                leaving.add (row.first);
        int removed = 0;
        auto ids = database.addFilesReplacing (pendingNew, nullptr, nullptr, moved, leaving, removed);

        // The old rows refused to leave: the new ones go in alone, the old ones are
        // asked again with the rest of the rows gone.
        const bool replaced = ! moved.empty() && ids.size() == pendingNew.size();
        if (! moved.empty() && ! replaced)
            ids = database.addFilesBatch (pendingNew);
        if (! moved.empty())
            settleReplaced (replaced);

        if (ids.size() != pendingNew.size())
            return fail ("could not add " + juce::String ((int) pendingNew.size()) + " new files");

        task.filesRemoved += removed;

        std::vector<SqliteDatabase::MidiFingerprint> fingerprints;
        fingerprints.reserve (ids.size());

        for (size_t i = 0; i < ids.size(); ++i)
        {
            auto& fp = pendingFingerprints[i];
            const auto hasFingerprint = ! fp.melodyIntervals.empty() || ! fp.rhythmOnsets.empty() || (anyFingerprintField && ! fp.chordDegrees.empty());

            if (ids[i] > 0 && hasFingerprint)
                fingerprints.push_back (storedFingerprint (ids[i], fp));
            pendingVectors[i].fileId = ids[i];
        }

        storeFingerprints (database, fingerprints, pendingVectors);

        task.filesAdded += (int32_t) ids.size();
        pendingNew.clear();
        pendingFingerprints.clear();
        return true;
    }

    /** The rows just paired left with their new rows, or, refused, wait with the rest. */
    void settleReplaced (bool left)
    {
        for (auto& row : replacing)
            (left ? goneRows : unpaired).push_back (std::move (row));
        replacing.clear();
    }

    /** The rows of files gone that no new file is, in batched steps; asked of the folder
        again first, as a renamed or unplugged folder makes every file look gone. A
        removal the library refuses leaves the rows, as a folder offline does. */
    void removeUnpairedRows()
    {
        if (unpaired.empty())
            return;
        if (! VanishedFiles (&database).walkVouches (*walked))
        {
            LogManager::info ("[SCAN] The folder is offline or no longer the one walked (renamed, moved or unmounted?), its rows are kept: " + walked->root.getFullPathName());
            return;
        }

        std::vector<int32_t> ids;
        for (const auto& [path, known] : unpaired)
            ids.push_back (goneIds[path]);
        const int removed = database.removeFilesByIds (ids);
        if (removed < 0)
        {
            LogManager::info ("[SCAN] The rows of " + juce::String ((int) ids.size()) + " files gone could not be removed from " + folderPath);
            return;
        }
        // A row removed meanwhile by another is no row this scan removed.
        task.filesRemoved += removed;
        goneRows.insert (goneRows.end(), unpaired.begin(), unpaired.end());
        unpaired.clear();
        database.saveToFile();
    }

    bool writeUpdates()
    {
        if (! database.updateFilesBatch (pendingUpdates))
            return fail ("could not update " + juce::String ((int) pendingUpdates.size()) + " files");

        pendingUpdates.clear();
        storeFingerprints (database, pendingUpdateFingerprints, pendingUpdateVectors);
        return true;
    }

    /** Writes what is pending: at the end of the folder, or before a cancel. */
    bool flush (bool beforeCancel)
    {
        if (! pendingNew.empty())
        {
            const juce::String count ((int) pendingNew.size());
            LogManager::info (beforeCancel ? "Scan: Flushing " + count + " new files before cancel"
                                           : "Scan: Flushing final batch of " + count + " new files");

            if (! writeNewBatch (! beforeCancel))
                return false;
        }

        if (! pendingUpdates.empty())
        {
            const juce::String count ((int) pendingUpdates.size());
            LogManager::info (beforeCancel ? "Scan: Flushing " + count + " updates before cancel"
                                           : "Scan: Flushing final batch of " + count + " file updates");
            return writeUpdates();
        }

        return true;
    }

    bool fail (const juce::String& what)
    {
        const auto error = database.getLastError();
        const auto reason = error.detail.isNotEmpty() ? error.detail : error.message;
        task.errorMessage = "Scan stopped: the library " + what + " in " + folderPath + (reason.isNotEmpty() ? " (" + reason + ")" : juce::String());
        LogManager::info ("[SCAN] ERROR: " + task.errorMessage);
        return false;
    }

    void reportProgress()
    {
        const auto fraction = total > 0 ? juce::jmin (1.0, (double) task.filesProcessed / total) : 0.5;
        const auto elapsed = (juce::Time::currentTimeMillis() - startMs) / 1000;
        progress (fraction, ScanAndWaitTask::formatProgressText (task.filesProcessed, total, elapsed));
    }

    using Known = std::pair<juce::String, IncrementalScanner::KnownContent>;

    ScanAndWaitTask& task;
    SqliteDatabase& database;
    const juce::String folderPath;
    const int folderId;
    ScanAndWaitTask::ProgressCallback& progress;
    ScanAndWaitTask::CancelPredicate& shouldCancel;
    const int total;
    const int64_t startMs;
    const FolderWalk::Result* walked = nullptr;

    std::unordered_map<std::string, MidiFileRecord> knownByPath;
    std::vector<Known> goneRows, arrived;   // removed rows, new files
    std::vector<Known> unpaired, replacing; // rows gone still in the library; those leaving with the batch in hand
    std::map<juce::String, int32_t> goneIds;
    std::vector<MidiFileRecord> pendingNew, pendingUpdates;
    std::vector<ScanAndWaitTask::FingerprintData> pendingFingerprints;
    std::vector<SqliteDatabase::GalaxyVectorRecord> pendingVectors;         // of the pending new files
    std::vector<SqliteDatabase::MidiFingerprint> pendingUpdateFingerprints; // of the pending updates
    std::vector<SqliteDatabase::GalaxyVectorRecord> pendingUpdateVectors;
    int batchCounter = 0;
};

/** The watched folder's stored rows, or no value when they cannot be read (the
    folder is then left as it is for this run: every file would look new). */
std::optional<std::vector<MidiFileRecord>> readKnownRows (SqliteDatabase& database, int folderId, const juce::String& folderPath)
{
    auto knownRows = database.readFilesByWatchedFolder (folderId);

    // Rows stored without a folder id: take them by exact path prefix.
    if (knownRows && knownRows->empty())
        knownRows = database.readFilesUnderFolder (folderPath);

    return knownRows;
}
} // namespace

//==============================================================================
ScanAndWaitTask::VanishedRows ScanAndWaitTask::findVanishedRows (SqliteDatabase& database, const FolderWalk::Result& walk,
                                                                 std::vector<MidiFileRecord> knownRows)
{
    VanishedRows result;
    VanishedFiles rule (&database);
    result.folderOffline = ! rule.walkVouches (walk);
    result.kept.reserve (knownRows.size());

    for (auto& row : knownRows)
    {
        // A row without a path can never be opened again.
        if (! result.folderOffline && (row.filePath.isEmpty() || rule.isGone (walk, row.filePath)))
        {
            result.gone.push_back (std::move (row));
            continue;
        }

        if (const auto unseen = walk.unreachablePathAbove (row.filePath); unseen.isNotEmpty())
            result.keptFolders.addIfNotAlreadyThere (unseen);
        result.kept.push_back (std::move (row));
    }

    // A folder renamed or unplugged meanwhile makes every file look gone.
    if (! result.folderOffline && ! result.gone.empty() && ! rule.walkVouches (walk))
    {
        result.folderOffline = true;
        for (auto& row : result.gone)
            result.kept.push_back (std::move (row));
        result.gone.clear();
    }

    if (result.folderOffline)
        LogManager::info ("[SCAN] The folder is offline or no longer the one walked (renamed, moved or unmounted?), its rows are kept: " + walk.root.getFullPathName());

    return result;
}

//==============================================================================
void ScanAndWaitTask::performScan (ProgressCallback progress, CancelPredicate shouldCancel)
{
    errorMessage.clear();
    foldersNotListed = 0;
    keptFolders.clear();
    const auto total = database != nullptr ? database->getTotalFileCount() : 0;
    LogManager::info ("Scan: Using database file count for progress estimation: " + juce::String (total) + " files");

    progress (0.0, "Starting scan...");

    if (shouldCancel())
        return;

    const auto startMs = juce::Time::currentTimeMillis();
    if (scanner != nullptr)
        scanner->readDrumFolders(); // the files are analysed one by one below

    for (const auto& folderPath : folders)
    {
        if (shouldCancel())
            return;

        const juce::File folder (juce::File::isAbsolutePath (folderPath) ? folderPath : juce::String());

        if (folderPath.isEmpty() || ! folder.isDirectory())
        {
            LogManager::info ("[SCAN] Skipping invalid folder: " + folderPath);
            continue;
        }

        // A volume that is not mounted leaves an empty mount point: its rows are kept.
        if (FolderWalk::isEmptyFolder (folder))
        {
            LogManager::info ("[SCAN] Skipping empty folder (volume not mounted?): " + folderPath);
            continue;
        }

        auto walk = FolderWalk::findMidiFiles (folder);
        foldersNotListed += walk.foldersNotListed;

        if (database == nullptr)
            continue;
        // What another drive at a known drive's mount point holds is not the library's.
        VanishedFiles (database).setAsideOfflineFolders (walk);

        auto watched = database->getWatchedFolderByPath (folderPath);

        if (watched == nullptr)
        {
            LogManager::info ("[SCAN] ERROR: No watched folder entry for: " + folderPath);
            LogManager::info ("[SCAN] This folder will be skipped - files cannot be saved without watchedFolderId");
            continue;
        }

        // The rows of deleted UTF-8 twins go here, before the rescan's removals.
        filesRemoved += (int32_t) Latin1TwinRows::keepRowsWithTheirFiles (*database, walk.midiFiles).gone.size();
        auto knownRows = readKnownRows (*database, watched->id, folderPath);

        if (! knownRows)
        {
            LogManager::info ("[SCAN] ERROR: Could not read the library rows of: " + folderPath + " - folder skipped");
            continue;
        }

        FolderRescan rescan (*this, folderPath, watched->id, progress, shouldCancel, total, startMs);
        const auto outcome = rescan.run (walk, std::move (*knownRows));

        if (outcome == Outcome::cancelled)
            return;

        if (outcome == Outcome::failed)
        {
            progress ((double) filesProcessed / juce::jmax (1, total), errorMessage);
            return;
        }
    }

    if (filesAdded > 0 && database != nullptr)
        database->saveToFile();

    elapsedSeconds = (double) (juce::Time::currentTimeMillis() - startMs) * 0.001;
}
