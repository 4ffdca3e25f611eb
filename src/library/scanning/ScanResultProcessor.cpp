#include "ScanResultProcessor.h"
#include "library/lists/GlobalFileList.h"
#include "library/drives/Latin1TwinRows.h"
#include "library/drives/VanishedFiles.h"
#include "config/LogManager.h"
#include "midi/GenreManager.h"
#include "platform/FileNameBytes.h"

#include <algorithm>
#include <map>
#include <set>

MidiFileRecord ScanResultProcessor::recordForNewFile (const MidiFileInfo& info, int folderId, int64_t nowMs)
{
    auto r = GlobalFileList::recordFromScan (info, folderId, nowMs);
    if (r.fileName.isEmpty())
        r.fileName = juce::File (info.filePath).getFileName();
    r.lastAccessed = nowMs;
    r.genre = GenreDetector::detectGenre (info.filePath);
    r.genreSource = "auto";
    return r;
}

LibraryFingerprint ScanResultProcessor::fingerprintOf (const MidiFileInfo& info, int32_t id)
{
    LibraryFingerprint f;
    f.fileId = id;
    f.melodyIntervals = info.melodyIntervals;
    f.rhythmOnsets = info.rhythmOnsets;
    f.chordDegrees = info.chordDegrees;
    f.chordCount = info.chordCount;
    f.articulationScore = info.articulationScore;
    return f;
}

GalaxyVectorRecord ScanResultProcessor::galaxyVectorOf (const MidiFileInfo& info, int32_t id)
{
    GalaxyVectorRecord v;
    v.fileId = id;
    v.version = info.galaxyVectorVersion;
    v.vector = info.galaxyVector;
    v.snippetOffset = info.galaxySnippetOffset;
    v.quality = 1; // computed from the parsed file
    return v;
}

namespace
{
/** Stores the fingerprints of the files, and the galaxy vectors their analyses
    computed, for the rows of the ids (one per file; 0 or less: no row) in one
    transaction. A file whose analysis brought no vector gets its vector from the
    hook. The number of fingerprints stored. */
int storeFingerprints (SqliteDatabase& database, const std::vector<const MidiFileInfo*>& infos,
                       const std::vector<int32_t>& ids, const ScanResultProcessor::FingerprintStored& stored)
{
    std::vector<LibraryFingerprint> fingerprints;
    std::vector<GalaxyVectorRecord> vectors;
    std::vector<std::pair<const MidiFileInfo*, size_t>> withoutVector; // and its fingerprint's index
    for (size_t i = 0; i < ids.size() && i < infos.size(); ++i)
    {
        const auto& info = *infos[i];
        if (ids[i] <= 0 || (info.melodyIntervals.empty() && info.rhythmOnsets.empty()))
            continue;
        fingerprints.push_back (ScanResultProcessor::fingerprintOf (info, ids[i]));
        if (! info.galaxyVector.empty())
            vectors.push_back (ScanResultProcessor::galaxyVectorOf (info, ids[i]));
        else if (stored)
            withoutVector.emplace_back (&info, fingerprints.size() - 1);
    }

    const int storedCount = ScanResultProcessor::storeFingerprintsAndVectors (database, fingerprints, vectors);
    for (const auto& [info, index] : withoutVector)
    {
        auto withId = *info;
        withId.id = fingerprints[index].fileId;
        ScanResultProcessor::passToHook (stored, withId, fingerprints[index]);
    }
    return storedCount;
}
} // namespace

int ScanResultProcessor::findWatchedFolderId (SqliteDatabase& database, const juce::String& path)
{
    auto current = path;
    for (;;)
    {
        if (auto found = database.getWatchedFolderByPath (current))
            return juce::jmax (0, (int) found->id);

        const auto parent = current.upToLastOccurrenceOf ("/", false, false);
        if (parent == current || parent.isEmpty())
            return 0;
        current = parent;
    }
}

int ScanResultProcessor::resolveWatchedFolder (SqliteDatabase& database, const juce::File& folder, int resultCount,
                                               int64_t nowMs)
{
    const auto path = folder.getFullPathName();

    if (auto own = database.getWatchedFolderByPath (path))
    {
        own->lastScan = nowMs;
        own->fileCount = resultCount;
        database.updateWatchedFolder (*own);
        return own->id;
    }

    if (const auto ancestor = findWatchedFolderId (database, path); ancestor > 0)
        return ancestor;

    WatchedFolder added;
    added.folderPath = path;
    added.displayName = folder.getFileName();
    added.enabled = true;
    added.dateAdded = nowMs;
    added.lastScan = nowMs;
    added.fileCount = resultCount;
    added.isOnline = true;
    added.isDrum = false;
    return database.addWatchedFolder (added);
}

MidiFileRecord ScanResultProcessor::mergeAnalysis (MidiFileRecord stored, const MidiFileRecord& analysis)
{
    stored.key = analysis.key;
    stored.duration = analysis.duration;
    stored.tempo = analysis.tempo;
    stored.noteCount = analysis.noteCount;
    stored.trackCount = analysis.trackCount;
    stored.fileSize = analysis.fileSize;
    stored.lastModified = analysis.lastModified;
    stored.instrumentsData = analysis.instrumentsData;
    stored.midiClassification = analysis.midiClassification;
    stored.timeSignature = analysis.timeSignature;
    stored.tracksRead = analysis.tracksRead;
    stored.tracksDeclared = analysis.tracksDeclared;
    if (analysis.contentHash != 0)
        stored.contentHash = analysis.contentHash;
    return stored;
}

MidiFileRecord ScanResultProcessor::mergeAnalysis (MidiFileRecord stored, const MidiFileInfo& info)
{
    MidiFileRecord analysis;
    analysis.key = info.key;
    analysis.duration = info.duration;
    analysis.tempo = info.tempo;
    analysis.noteCount = info.noteCount;
    analysis.trackCount = info.trackCount;
    analysis.fileSize = info.fileSize;
    analysis.lastModified = info.lastModified;
    analysis.instrumentsData = info.instruments;
    analysis.midiClassification = info.midiClassification;
    analysis.timeSignature = info.timeSignature;
    analysis.tracksRead = info.tracksRead;
    analysis.tracksDeclared = info.tracksDeclared;
    analysis.contentHash = info.contentHash;
    return mergeAnalysis (std::move (stored), analysis);
}

namespace
{
/** What addInSteps wrote: an id for each record (0 where none was made), and the rows
    of files moved that left with their new rows. */
struct StepsWritten
{
    std::vector<int32_t> ids;
    juce::StringArray replacedPaths;
    int replacedCount = 0; // of those, the rows removed (a row gone already is none)
};

/** Writes the new rows in steps of the library's write step, so that readers never wait
    long and the store can be shown moving: the row of each file moved (its old path by
    its new one in movedFrom, the old row's id from idOf) leaves in the step that adds
    its new row, so that a moved file is never missing from the library. A step whose
    old rows refuse to leave is written without them; they leave with the rest of the
    rows gone. */
StepsWritten addInSteps (SqliteDatabase& database, const std::vector<MidiFileRecord>& records, const ScanResultProcessor::MovedRows& movedFrom,
                         const std::function<int32_t (const juce::String&)>& idOf, const juce::StringArray& leavingPaths,
                         const ScanResultProcessor::StoreProgress& onStored)
{
    StepsWritten written;
    written.ids.reserve (records.size());
    const auto stepSize = LibraryWrites::rowsPerWriteStep;
    for (size_t first = 0; first < records.size(); first += stepSize)
    {
        const std::vector<MidiFileRecord> step (records.begin() + (std::ptrdiff_t) first,
                                                records.begin() + (std::ptrdiff_t) std::min (records.size(), first + stepSize));
        std::vector<RowReplaced> replaced;
        juce::StringArray replacedPaths;
        for (size_t i = 0; i < step.size(); ++i)
            if (const auto from = movedFrom.find (step[i].filePath); from != movedFrom.end())
                if (const auto id = idOf (from->second); id > 0)
                {
                    replaced.push_back ({id, i});
                    replacedPaths.add (from->second);
                }
        int removed = 0;
        auto ids = database.addFilesReplacing (step, nullptr, nullptr, replaced, leavingPaths, removed);
        if (ids.size() != step.size() && ! replaced.empty())
        {
            ids = database.addFilesReplacing (step, nullptr, nullptr, {}, leavingPaths, removed);
            replacedPaths.clear();
            removed = 0;
        }
        ids.resize (step.size(), 0);
        written.ids.insert (written.ids.end(), ids.begin(), ids.end());
        written.replacedPaths.addArray (replacedPaths);
        written.replacedCount += removed;
        if (onStored)
            onStored ((int) written.ids.size(), (int) records.size());
    }
    return written;
}

ScanResultProcessor::Outcome processResults (SqliteDatabase& database, const juce::File& folder,
                                             const juce::Array<MidiFileInfo>& results, int64_t nowMs,
                                             const ScanResultProcessor::FingerprintStored& fingerprintStored,
                                             ScanResultProcessor::Coverage coverage, const juce::StringArray& leavingPaths,
                                             const ScanResultProcessor::MovedRows& moved,
                                             const ScanResultProcessor::StoreProgress& onStored)
{
    using Outcome = ScanResultProcessor::Outcome;
    LogManager::info ("ComponentIntegrator: Processing scan results for " + juce::String (results.size()) + " files");

    Outcome outcome;
    if (coverage == ScanResultProcessor::Coverage::wholeFolder)
    {
        outcome.watchedFolderId = ScanResultProcessor::resolveWatchedFolder (database, folder, results.size(), nowMs);
    }
    else
    {
        // A few files are no scan of the folder: its scan time and count stay as the
        // last scan left them.
        outcome.watchedFolderId = ScanResultProcessor::findWatchedFolderId (database, folder.getFullPathName());
        if (outcome.watchedFolderId <= 0)
        {
            LogManager::info ("Files not stored: " + folder.getFullPathName() + " lies in no watched folder");
            return outcome;
        }
    }

    // The watched folder's rows, and every row below the scanned folder whichever
    // watched folder it belongs to (a nested one), so that no stored file is taken
    // for a new one and overwritten.
    std::map<juce::String, MidiFileRecord> stored;
    auto ownRows = outcome.watchedFolderId > 0 ? database.readFilesByWatchedFolder (outcome.watchedFolderId)
                                               : std::optional<std::vector<MidiFileRecord>> (std::vector<MidiFileRecord>{});
    auto rowsBelow = database.readFilesUnderFolder (folder.getFullPathName());
    if (! ownRows || ! rowsBelow)
    {
        // Taking every result for new would write placeholders over stored rows.
        LogManager::info ("Scan results not stored: the folder's rows could not be read");
        outcome.readFailed = true;
        return outcome;
    }
    for (auto* rows : {&*ownRows, &*rowsBelow})
        for (auto& row : *rows)
            stored[row.filePath] = std::move (row);

    std::vector<MidiFileRecord> newRecords;
    std::vector<const MidiFileInfo*> newInfos;
    std::vector<MidiFileRecord> modified;
    std::vector<const MidiFileInfo*> modifiedInfos;
    std::vector<std::pair<int32_t, int64_t>> learntHashes; // unchanged rows from before the hash
    std::set<juce::String> seen;

    for (const auto& info : results)
    {
        if (info.filePath.isEmpty() || ! seen.insert (info.filePath).second)
            continue;

        const auto it = stored.find (info.filePath);
        if (it == stored.end())
        {
            newRecords.push_back (ScanResultProcessor::recordForNewFile (info, outcome.watchedFolderId, nowMs));
            newInfos.push_back (&info);
        }
        else if (ScanResultProcessor::isPlaceholder (info) || (it->second.lastModified == info.lastModified && it->second.fileSize == info.fileSize && it->second.timeSignature.isNotEmpty()))
        {
            ++outcome.unchangedCount;
            if (it->second.contentHash == 0 && info.contentHash != 0 && it->second.fileSize == info.fileSize)
                learntHashes.emplace_back (it->second.id, info.contentHash);
        }
        else
        {
            modified.push_back (ScanResultProcessor::mergeAnalysis (it->second, info));
            modifiedInfos.push_back (&info);
        }
    }

    // The bytes were read: a row that had no hash keeps it, so the file is known when renamed.
    if (! learntHashes.empty() && database.storeContentHashes (learntHashes) < 0)
        LogManager::info ("Content hashes of unchanged files not stored: " + database.getLastError().message);

    if (! newRecords.empty())
    {
        // A file moved here from another watched folder left a row there.
        const auto idOf = [&] (const juce::String& path) -> int32_t {
            if (const auto row = stored.find (path); row != stored.end())
                return row->second.id;
            const auto elsewhere = database.getFileByPath (path);
            return elsewhere != nullptr ? elsewhere->id : 0;
        };
        const auto written = addInSteps (database, newRecords, moved, idOf, leavingPaths, onStored);
        const auto& ids = written.ids;
        outcome.replacedPaths = written.replacedPaths;
        outcome.replacedCount = written.replacedCount;
        outcome.newCount = (int) std::count_if (ids.begin(), ids.end(), [] (int32_t id) { return id > 0; });
        outcome.failedNewCount = (int) newRecords.size() - outcome.newCount;
        const int stored = storeFingerprints (database, newInfos, ids, fingerprintStored);
        if (stored > 0)
            LogManager::info ("[Fingerprint] Stored " + juce::String (stored) + " fingerprints for new files");
        outcome.fingerprintsStored += stored;
    }

    if (! modified.empty())
    {
        std::vector<int32_t> ids;
        for (const auto& record : modified)
            ids.push_back (record.id);
        const int stored = storeFingerprints (database, modifiedInfos, ids, fingerprintStored);
        if (stored > 0)
            LogManager::info ("[Fingerprint] Stored " + juce::String (stored) + " fingerprints for updated files");
        outcome.fingerprintsStored += stored;

        outcome.modifiedCount = (int) modified.size();
        if (database.updateFilesBatch (modified, leavingPaths))
        {
            LogManager::info ("Updated " + juce::String (modified.size()) + " timestamps (" + juce::String (outcome.unchangedCount) + " unchanged)");
        }
        else
        {
            LogManager::info ("Batch update failed, trying individual updates for " + juce::String (modified.size()) + " files");
            int succeeded = 0;
            for (const auto& record : modified)
            {
                // The record is the stored row with new analysis, so a whole-row write keeps every user field.
                if (database.updateFile (record))
                    ++succeeded;
                else
                    outcome.failedPaths.add (record.filePath);
            }
            LogManager::info ("Individual updates: " + juce::String (succeeded) + " succeeded, " + juce::String (outcome.failedPaths.size()) + " failed (will retry in 2nd pass)");
        }
    }

    return outcome;
}

} // namespace

int ScanResultProcessor::storeFingerprintsAndVectors (SqliteDatabase& database, const std::vector<LibraryFingerprint>& fingerprints,
                                                      const std::vector<GalaxyVectorRecord>& vectors)
{
    try
    {
        if (database.storeFingerprintsAndVectors (fingerprints, vectors))
            return (int) fingerprints.size();

        LogManager::info ("Fingerprint storage failed as a batch, storing each on its own: " + database.getLastError().message);
        int stored = 0;
        for (const auto& fingerprint : fingerprints)
            stored += database.storeFingerprint (fingerprint) ? 1 : 0;
        for (const auto& vector : vectors)
            database.storeGalaxyVector (vector);
        return stored;
    }
    catch (const std::exception& e)
    {
        // No connection from the pool: the rows keep their analysis, the enrichment
        // makes what is missing later.
        LogManager::info ("Fingerprint storage failed: " + juce::String (e.what()));
        return 0;
    }
}

void ScanResultProcessor::passToHook (const FingerprintStored& hook, const MidiFileInfo& info, const LibraryFingerprint& fingerprint)
{
    if (! hook)
        return;
    try
    {
        hook (fingerprint.fileId, info, fingerprint);
    }
    catch (...)
    {
        // The file keeps its fingerprint; its vector is made by the next enrichment.
    }
}

ScanResultProcessor::Outcome ScanResultProcessor::process (SqliteDatabase& database, const juce::File& folder,
                                                           const juce::Array<MidiFileInfo>& results, int64_t nowMs,
                                                           const FingerprintStored& fingerprintStored, Coverage coverage,
                                                           const juce::StringArray& leavingPaths, const MovedRows& moved,
                                                           const StoreProgress& onStored)
{
    try
    {
        return processResults (database, folder, results, nowMs, fingerprintStored, coverage, leavingPaths, moved, onStored);
    }
    catch (const std::exception& e)
    {
        // No connection from the pool: nothing more is written this time.
        LogManager::info ("Scan results not stored: " + juce::String (e.what()));
        Outcome outcome;
        outcome.readFailed = true;
        return outcome;
    }
}

int ScanResultProcessor::retryFailedUpdates (SqliteDatabase& database, const juce::StringArray& paths,
                                             const std::function<bool (const juce::File&, MidiFileInfo&)>& analyse,
                                             const std::function<bool()>& shouldStop)
{
    LogManager::info ("Background scan 2nd pass: " + juce::String (paths.size()) + " files");
    int succeeded = 0;

    for (const auto& path : paths)
    {
        if (shouldStop && shouldStop())
            return succeeded;

        const juce::File file (path);
        if (! FileNameBytes::isFile (path))
            continue;

        MidiFileInfo info;
        if (! analyse || ! analyse (file, info))
            continue;

        auto row = database.getFileByPath (path);
        if (row == nullptr || row->id < 0)
            continue;

        if (database.updateFile (mergeAnalysis (*row, info)))
            ++succeeded;
    }

    LogManager::info ("Background scan 2nd pass complete: " + juce::String (succeeded) + "/" + juce::String (paths.size()) + " succeeded");
    return succeeded;
}

juce::Array<MidiFileInfo> ScanResultProcessor::placeholdersFor (const FolderWalk::Result& walk)
{
    juce::Array<MidiFileInfo> entries;
    entries.ensureStorageAllocated (walk.midiFiles.size());
    for (const auto& file : walk.midiFiles)
    {
        MidiFileInfo info;
        info.fileName = file.getFileName();
        info.filePath = file.getFullPathName();
        entries.add (std::move (info));
    }
    return entries;
}

namespace
{
/** Of the paths asked to go, those whose rows are gone now. */
juce::StringArray rowsGoneOf (SqliteDatabase& database, const juce::StringArray& paths, int removedCount)
{
    if (removedCount >= paths.size())
        return paths;
    juce::StringArray gone;
    if (removedCount > 0) // some steps were written before a failed one
        for (const auto& path : paths)
            if (database.getFileByPath (path) == nullptr)
                gone.add (path);
    return gone;
}
} // namespace

namespace
{
/** The rows of files below the folder in the list that the walk did not find and the
    rule takes for gone, none removed; none when the walk cannot vouch for the folder (a
    drive unplugged, a share dropped or a folder that cannot be listed looks empty, and
    under a folder renamed or remounted since its walk every file looks gone). */
juce::StringArray vanishedFiles (VanishedFiles& rule, const juce::File& folder, const FolderWalk::Result& walk,
                                 const juce::Array<MidiFileInfo>& list)
{
    juce::StringArray gone;
    const auto root = folder.getFullPathName();
    if (walk.root != folder || ! rule.walkVouches (walk))
    {
        LogManager::info ("Scan of " + root + " could not see the folder; no file is removed");
        return gone;
    }

    std::set<juce::String> found;
    for (const auto& file : walk.midiFiles)
        found.insert (file.getFullPathName());
    const auto prefix = juce::File::addTrailingSeparator (root);
    for (const auto& entry : list)
        if (entry.filePath.startsWith (prefix) && found.count (entry.filePath) == 0 && rule.isGone (walk, entry.filePath))
            gone.add (entry.filePath);
    return gone;
}

/** Removes the rows together, asked again right before: a folder unplugged meanwhile
    makes every file look gone. The paths whose rows went. */
juce::StringArray removeTogether (SqliteDatabase* database, VanishedFiles& rule, const FolderWalk::Result& walk, const juce::StringArray& gone)
{
    if (gone.isEmpty() || ! rule.walkVouches (walk))
        return {};
    return database != nullptr ? rowsGoneOf (*database, gone, database->removeFilesByPath (gone)) : gone;
}

void dropFromList (juce::Array<MidiFileInfo>& list, const juce::StringArray& removed)
{
    const std::set<juce::String> left (removed.begin(), removed.end());
    list.removeIf ([&left] (const MidiFileInfo& entry) { return left.count (entry.filePath) > 0; });
}

juce::StringArray without (const juce::StringArray& paths, const juce::StringArray& left)
{
    const std::set<juce::String> leaving (left.begin(), left.end());
    juce::StringArray rest;
    for (const auto& path : paths)
        if (leaving.count (path) == 0)
            rest.add (path);
    return rest;
}
} // namespace

juce::StringArray ScanResultProcessor::removeVanishedFiles (SqliteDatabase* database, const juce::File& folder,
                                                            const FolderWalk::Result& walk,
                                                            juce::Array<MidiFileInfo>& globalFileList)
{
    VanishedFiles rule (database);
    // They leave together, so that none takes the fields of another.
    const auto removed = removeTogether (database, rule, walk, vanishedFiles (rule, folder, walk, globalFileList));
    dropFromList (globalFileList, removed);
    if (! removed.isEmpty())
        LogManager::info ("performSynchronousScan: Removed " + juce::String (removed.size()) + " deleted files");
    return removed;
}

ScanResultProcessor::FolderScanStored ScanResultProcessor::storeFolderScan (SqliteDatabase& database, const juce::File& folder,
                                                                            const FolderWalk::Result& walk,
                                                                            const juce::Array<MidiFileInfo>& placeholders,
                                                                            juce::Array<MidiFileInfo>& listedBelow, int64_t nowMs,
                                                                            const FingerprintStored& fingerprintStored)
{
    FolderScanStored stored;
    // The results are written by path: a row must stand at its file's path first.
    Latin1TwinRows::keepRowsWithTheirFiles (database, walk.midiFiles);

    // What the rows of the files gone knew of them: a new file with those bytes is one moved.
    std::map<juce::String, FoundMoves::Known> before;
    if (const auto rows = database.readFilesUnderFolder (folder.getFullPathName()))
        for (const auto& row : *rows)
            before[row.filePath] = FoundMoves::Known::of (row);
    VanishedFiles rule (&database);
    const auto gonePaths = vanishedFiles (rule, folder, walk, listedBelow);
    std::map<juce::String, FoundMoves::Known> gone;
    for (const auto& path : gonePaths)
        if (const auto it = before.find (path); it != before.end())
            gone.insert (*it);
    juce::Array<juce::File> arrived;
    for (const auto& info : placeholders)
        if (before.count (info.filePath) == 0)
            arrived.add (juce::File (info.filePath));
    const FoundMoves moves (std::move (gone), arrived);

    // Each row of a file moved leaves in the step that adds its new row; the others once
    // every new row is in.
    auto described = placeholders;
    if (! moves.isEmpty())
        for (auto& info : described)
            moves.describe (info);
    MovedRows movedTo;
    for (const auto& [from, to] : moves.movesOf (gonePaths))
        movedTo[to] = from;
    stored.outcome = process (database, folder, described, nowMs, fingerprintStored, Coverage::wholeFolder, gonePaths, movedTo);
    stored.removed = rowsGoneOf (database, stored.outcome.replacedPaths, stored.outcome.replacedCount);
    stored.removed.addArray (removeTogether (&database, rule, walk, without (gonePaths, stored.outcome.replacedPaths)));
    dropFromList (listedBelow, stored.removed);
    if (! stored.removed.isEmpty())
        LogManager::info ("Scan of " + folder.getFullPathName() + ": removed " + juce::String (stored.removed.size()) + " rows of files gone");

    if (! moves.note (database, stored.removed))
        LogManager::info ("Scan of " + folder.getFullPathName() + ": the moves found could not be noted; loop regions stay at the old paths");
    return stored;
}

ScanResultProcessor::FoundChangesStored ScanResultProcessor::storeFoundChanges (SqliteDatabase& database, const juce::File& folder,
                                                                                const juce::Array<juce::File>& added,
                                                                                const juce::StringArray& deleted,
                                                                                const FoundMoves& moves, int64_t nowMs)
{
    FoundChangesStored stored;
    const auto gone = VanishedFiles (&database).stillGone (folder, deleted);
    MovedRows movedFrom;
    for (const auto& [from, to] : moves.movesOf (gone))
        movedFrom[to] = from;

    const int folderId = findWatchedFolderId (database, folder.getFullPathName());
    std::vector<MidiFileRecord> rows;
    for (const auto& file : added)
    {
        // A scan that ran meanwhile may have stored the file already, with its analysis.
        if (folderId <= 0 || database.getFileByPath (file.getFullPathName()) != nullptr)
            continue;

        MidiFileInfo placeholder;
        placeholder.fileName = file.getFileName();
        placeholder.filePath = file.getFullPathName();
        moves.describe (placeholder);
        rows.push_back (recordForNewFile (placeholder, folderId, nowMs));
    }

    // Each row of a file moved leaves in the step that adds its new row; the rows of files
    // gone with no new file after every new row is in.
    const auto written = addInSteps (
        database, rows, movedFrom,
        [&database] (const juce::String& path) {
            const auto row = database.getFileByPath (path);
            return row != nullptr ? row->id : 0;
        },
        gone, nullptr);
    const auto made = (int) std::count_if (written.ids.begin(), written.ids.end(), [] (int32_t id) { return id > 0; });
    stored.added = made;
    stored.notStored = (int) rows.size() - made;
    const auto replaced = rowsGoneOf (database, written.replacedPaths, written.replacedCount);

    // Asked of the rule again: the drive may have gone while the new rows went in.
    stored.removed = replaced;
    if (const auto rest = VanishedFiles (&database).stillGone (folder, without (gone, replaced)); ! rest.isEmpty())
        stored.removed.addArray (rowsGoneOf (database, rest, database.removeFilesByPath (rest)));

    if (! moves.note (database, stored.removed))
        LogManager::info ("Background scan of " + folder.getFullPathName() + ": the moves found could not be noted; loop regions stay at the old paths");
    return stored;
}
