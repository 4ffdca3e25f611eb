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
#include <cstdlib>
#include <deque>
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

LibraryFingerprint storedFingerprint (int fileId, ScanAndWaitTask::FingerprintData& data)
{
    auto fingerprint = moveFingerprint<LibraryFingerprint> (data);
    fingerprint.fileId = fileId;
    return fingerprint;
}

/** A batch's fingerprints and galaxy vectors in one transaction instead of one each;
    a failure is logged and the run goes on without them. */
void storeFingerprints (SqliteDatabase& database, std::vector<LibraryFingerprint>& fingerprints,
                        std::vector<GalaxyVectorRecord>& vectors)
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

using Known = std::pair<juce::String, IncrementalScanner::KnownContent>;

/** What the rescans of every folder of a run share: the rows of files gone, of every
    folder, each with the walk that found its file gone, and the new files, so that a file
    moved from one watched folder into another is paired with its own row wherever it went.

    No row of a file gone leaves before the end of the run, but those found moved: each
    leaves in the write that adds its file's new row, so that no moved file is ever
    missing from the library and its fields go straight to its new row. */
class RowsGone
{
public:
    /** The rows of files gone the walk found, none removed yet. */
    void add (const std::vector<MidiFileRecord>& rows, const FolderWalk::Result& walk)
    {
        for (const auto& row : rows)
        {
            unpaired.push_back ({row.filePath, IncrementalScanner::KnownContent::of (row)});
            folderOf[row.filePath] = {row.id, &walk};
            leaving.add (row.filePath);
        }
        if (! rows.empty())
            walks.insert (&walk);
    }

    /** The rows gone that the pending new files are, moved: paired over the gone rows of
        every folder whose walk still vouches for it, in the order the files were found. */
    std::vector<RowReplaced> movedRowsOf (SqliteDatabase& database, const std::vector<MidiFileRecord>& pending)
    {
        if (unpaired.empty())
            return {};
        // Usually every folder still vouches for its walk: the rows are paired as they are.
        std::set<const FolderWalk::Result*> offline;
        for (const auto* walk : walks)
            if (! VanishedFiles (&database).walkVouches (*walk))
                offline.insert (walk);
        std::vector<Known> vouched;
        if (! offline.empty())
            for (const auto& row : unpaired)
                if (offline.count (folderOf[row.first].second) == 0)
                    vouched.push_back (row);
        const auto& candidates = offline.empty() ? unpaired : vouched;
        std::vector<Known> batch;
        std::map<juce::String, size_t> index;
        for (size_t i = 0; i < pending.size(); ++i)
        {
            batch.emplace_back (pending[i].filePath, IncrementalScanner::KnownContent::of (pending[i]));
            index[pending[i].filePath] = i;
        }
        std::set<juce::String> paired;
        std::vector<RowReplaced> replaced;
        for (const auto& [from, to] : IncrementalScanner::pairMoves (candidates, batch))
        {
            paired.insert (from);
            replaced.push_back ({folderOf[from].first, index[to]});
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
        return replaced;
    }

    /** The rows just paired left with their new rows, or, refused, wait with the rest. */
    void settleReplaced (bool left)
    {
        for (auto& row : replacing)
            (left ? removed : unpaired).push_back (std::move (row));
        replacing.clear();
    }

    void arrive (const MidiFileRecord& record) { arrived.emplace_back (record.filePath, IncrementalScanner::KnownContent::of (record)); }

    /** The rows of files gone that no new file is, in batched steps, each folder's asked
        of the rule again first, as a renamed or unplugged folder makes every file look
        gone. A removal the library refuses leaves the rows, as a folder offline does.
        The rows removed. */
    int removeUnpaired (SqliteDatabase& database)
    {
        std::map<const FolderWalk::Result*, std::vector<Known>> byWalk;
        for (auto& row : unpaired)
            byWalk[folderOf[row.first].second].push_back (std::move (row));
        unpaired.clear();

        int removedCount = 0;
        for (auto& [walk, rows] : byWalk)
        {
            if (! VanishedFiles (&database).walkVouches (*walk))
            {
                LogManager::info ("[SCAN] The folder is offline or no longer the one walked (renamed, moved or unmounted?), its rows are kept: " + walk->root.getFullPathName());
                continue;
            }
            std::vector<int32_t> ids;
            for (const auto& row : rows)
                ids.push_back (folderOf[row.first].first);
            const int count = database.removeFilesByIds (ids);
            if (count < 0)
            {
                LogManager::info ("[SCAN] The rows of " + juce::String ((int) ids.size()) + " files gone could not be removed from " + walk->root.getFullPathName());
                continue;
            }
            // A row removed meanwhile by another is no row this scan removed.
            removedCount += count;
            removed.insert (removed.end(), rows.begin(), rows.end());
        }
        if (removedCount > 0)
            database.saveToFile();
        return removedCount;
    }

    /** Files found again at new paths take along what is kept by path beside the library
        (loop regions), also those whose rows held no field to give back. A failure to
        note them is no failed scan. The moves found. */
    int noteMoves (SqliteDatabase& database)
    {
        if (removed.empty() || arrived.empty())
            return 0;
        const auto moves = IncrementalScanner::pairMoves (removed, arrived);
        if (! database.noteFileMoves (moves))
            LogManager::info ("[SCAN] The moves found could not be noted; loop regions stay at the old paths");
        removed.clear();
        arrived.clear();
        return (int) moves.size();
    }

    /** Every row of a file gone, paired or not: none gives a copy of its fields to a new
        file with its bytes, each leaves for its own new row. */
    const juce::StringArray& leavingPaths() const noexcept { return leaving; }

private:
    std::vector<Known> unpaired, replacing, removed, arrived;                       // rows gone still in the library; those leaving with the batch in hand; removed rows; new files
    std::map<juce::String, std::pair<int32_t, const FolderWalk::Result*>> folderOf; // by path: the row's id and its folder's walk
    std::set<const FolderWalk::Result*> walks;                                      // of the folders with rows gone
    juce::StringArray leaving;
};

/** The rescan of one watched folder: its known rows, the walk of its files and the
    batched writes. A write the library refuses stops the whole run. */
class FolderRescan
{
public:
    FolderRescan (ScanAndWaitTask& t, RowsGone& goneRows, const juce::String& path, int folderIdToUse,
                  ScanAndWaitTask::ProgressCallback& p, ScanAndWaitTask::CancelPredicate& c, int totalFiles, int64_t start)
        : task (t), database (*t.database), gone (goneRows), folderPath (path), folderId (folderIdToUse), progress (p), shouldCancel (c),
          total (totalFiles), startMs (start)
    {
        pendingNew.reserve (batchSize);
        pendingUpdates.reserve (batchSize);
        pendingFingerprints.reserve (batchSize);
        pendingUpdateFingerprints.reserve (batchSize);
    }

    /** Sorts the folder's rows by whether their files are gone, before any folder is
        stored; false when the folder is offline: the files walked are not there to read,
        and analysed now, they would come back as new, empty rows. */
    bool prepare (const FolderWalk::Result& walk, std::vector<MidiFileRecord> knownRows)
    {
        walked = &walk;
        auto vanished = ScanAndWaitTask::findVanishedRows (database, walk, std::move (knownRows));
        task.keptFolders.addArray (vanished.keptFolders);
        if (vanished.folderOffline)
            return false;

        for (auto& row : vanished.kept)
            if (row.filePath.isNotEmpty())
                knownByPath[row.filePath.toStdString()] = std::move (row);

        std::vector<int32_t> leaving;
        for (const auto& row : vanished.gone)
            leaving.push_back (row.id);
        // None of the rows leaving takes another's fields on the way out.
        if (! leaving.empty())
            database.noteRowsLeaving (leaving);
        gone.add (vanished.gone, walk);
        return true;
    }

    Outcome scan()
    {
        const auto& files = walked->midiFiles;
        for (int first = 0; first < files.size(); first += (int) batchSize)
        {
            const auto outcome = scanFiles (files, first, juce::jmin (files.size(), first + (int) batchSize));
            if (outcome == Outcome::cancelled)
                return flush (true) ? Outcome::cancelled : Outcome::failed;
            if (outcome == Outcome::failed)
                return Outcome::failed;

            reportProgress();
        }
        return flush (false) ? Outcome::done : Outcome::failed;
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

        gone.arrive (record);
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
        // Other bytes under the row's own size and time are no edit of its file (another
        // drive's file at its path): the row keeps what it knew, and forgets the time that
        // vouched for the file, so that every later look reads its bytes.
        if (row.contentHash != 0 && info.contentHash != 0 && info.contentHash != row.contentHash && info.fileSize == row.fileSize &&
            std::abs (info.lastModified - row.lastModified) <= 2000)
        {
            LogManager::info ("[SCAN] " + row.filePath + " holds other bytes than its row under the row's size and time: not taken for its file");
            database.stampFiles ({{row.filePath, row.fileSize, 0}});
            return true;
        }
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

    bool writeNewBatch (bool anyFingerprintField)
    {
        const auto moved = gone.movedRowsOf (database, pendingNew);
        int removed = 0;
        auto ids = database.addFilesReplacing (pendingNew, nullptr, nullptr, moved, gone.leavingPaths(), removed);

        // The old rows refused to leave: the new ones go in alone, the old ones are
        // asked again with the rest of the rows gone.
        const bool replaced = ! moved.empty() && ids.size() == pendingNew.size();
        if (! moved.empty() && ! replaced)
            ids = database.addFilesReplacing (pendingNew, nullptr, nullptr, {}, gone.leavingPaths(), removed);
        if (! moved.empty())
            gone.settleReplaced (replaced);

        if (ids.size() != pendingNew.size())
            return fail ("could not add " + juce::String ((int) pendingNew.size()) + " new files");

        task.filesRemoved += removed;

        std::vector<LibraryFingerprint> fingerprints;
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

    bool writeUpdates()
    {
        if (! database.updateFilesBatch (pendingUpdates, gone.leavingPaths()))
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

    ScanAndWaitTask& task;
    SqliteDatabase& database;
    RowsGone& gone;
    const juce::String folderPath;
    const int folderId;
    ScanAndWaitTask::ProgressCallback& progress;
    ScanAndWaitTask::CancelPredicate& shouldCancel;
    const int total;
    const int64_t startMs;
    const FolderWalk::Result* walked = nullptr;

    std::unordered_map<std::string, MidiFileRecord> knownByPath;
    std::vector<MidiFileRecord> pendingNew, pendingUpdates;
    std::vector<ScanAndWaitTask::FingerprintData> pendingFingerprints;
    std::vector<GalaxyVectorRecord> pendingVectors;            // of the pending new files
    std::vector<LibraryFingerprint> pendingUpdateFingerprints; // of the pending updates
    std::vector<GalaxyVectorRecord> pendingUpdateVectors;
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

    // Every folder is walked and its rows of files gone found before any is stored, so
    // that a file moved from one watched folder into another finds its row whichever
    // folder comes first; no row of a file gone leaves before the end but with its new row.
    RowsGone gone;
    std::deque<FolderWalk::Result> walks; // each gone row keeps its folder's walk
    std::vector<std::unique_ptr<FolderRescan>> rescans;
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

        auto& walk = walks.emplace_back (FolderWalk::findMidiFiles (folder));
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

        auto rescan = std::make_unique<FolderRescan> (*this, gone, folderPath, watched->id, progress, shouldCancel, total, startMs);
        if (rescan->prepare (walk, std::move (*knownRows)))
            rescans.push_back (std::move (rescan));
    }

    // A cancel is seen before the first file of each folder is written.
    for (auto& rescan : rescans)
    {
        const auto outcome = rescan->scan();

        if (outcome == Outcome::cancelled)
            break;

        if (outcome == Outcome::failed)
        {
            filesMoved += gone.noteMoves (*database);
            progress ((double) filesProcessed / juce::jmax (1, total), errorMessage);
            return;
        }
    }
    if (database != nullptr && shouldCancel())
    {
        filesMoved += gone.noteMoves (*database);
        return;
    }
    if (database != nullptr)
    {
        filesRemoved += gone.removeUnpaired (*database);
        filesMoved += gone.noteMoves (*database);
    }

    if (filesAdded > 0 && database != nullptr)
        database->saveToFile();

    elapsedSeconds = (double) (juce::Time::currentTimeMillis() - startMs) * 0.001;
}
