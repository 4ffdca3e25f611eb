#include "HeldLibraryCopy.h"

#include "library/lists/GlobalFileList.h"
#include "library/store/SqliteDatabaseInternal.h"
#include "HeldAnalysis.h"
#include "LibraryFileLife.h"
#include "NewLibraryFile.h"

using namespace SqliteDetail;

// A library whose file was lost (changed in place, or moved away or deleted while it is
// still open) lives only in the window until a copy of it is whole on the disk. The copy is written from a snapshot on a thread of its own, as
// one bulk insert: no other connection ever has the new file open, so nothing is synced
// until it is sealed; in WAL mode a kill part-way still leaves every committed step
// readable. What can be made again from the rows (the indexes and the full-text index)
// is made once the copy is sealed.

bool HeldLibraryCopy::keepHeldUserFields (SqliteDatabase& fresh, const std::vector<MidiFileRecord>& rows)
{
    auto writer = fresh.getConnectionPool().getWriteConnection();
    if (! writer)
        return false;
    Statement keep (writer, "INSERT OR REPLACE INTO kept_user_fields (file_path, file_size, content_hash, rating, description, octave_offset, "
                            "date_added, last_accessed, last_played, play_count, genre, genre_source, midi_classification, kept_at, "
                            "tempo, key, note_count, duration) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const auto failed = [&fresh, &writer] {
        fresh.recordWriteFailure (writer, "Could not keep the user's fields of the held library");
        return false;
    };
    if (! keep)
        return failed();
    const auto now = juce::Time::currentTimeMillis();
    for (const auto& row : rows)
    {
        const bool own = row.rating != 0 || row.description.isNotEmpty() || row.octaveOffset != 0 || row.playCount > 0 || row.lastPlayed > 0 || row.genreSource == "manual";
        if (! own)
            continue;
        bindText (keep, 1, row.filePath);
        sqlite3_bind_int64 (keep, 2, row.fileSize);
        if (row.contentHash != 0)
            sqlite3_bind_int64 (keep, 3, row.contentHash);
        sqlite3_bind_int (keep, 4, row.rating);
        bindText (keep, 5, row.description);
        sqlite3_bind_int (keep, 6, row.octaveOffset);
        sqlite3_bind_int64 (keep, 7, row.dateAdded);
        sqlite3_bind_int64 (keep, 8, row.lastAccessed);
        sqlite3_bind_int64 (keep, 9, row.lastPlayed);
        sqlite3_bind_int (keep, 10, row.playCount);
        bindText (keep, 11, row.genre);
        bindText (keep, 12, row.genreSource);
        bindText (keep, 13, row.midiClassification);
        sqlite3_bind_int64 (keep, 14, now);
        sqlite3_bind_int (keep, 15, row.tempo);
        bindText (keep, 16, row.key);
        sqlite3_bind_int (keep, 17, row.noteCount);
        sqlite3_bind_double (keep, 18, row.duration);
        const int rc = sqlite3_step (keep);
        sqlite3_reset (keep);
        sqlite3_clear_bindings (keep);
        if (rc != SQLITE_DONE)
            return failed();
    }
    return true;
}

namespace
{
/** An index or trigger of the files table. */
struct Definition
{
    juce::String type, name;
};

// Built row by row, each index and full-text entry costs more than the row itself:
// they are made once the rows are in, in one pass each.
std::vector<Definition> definitionsOnFiles (sqlite3* writer)
{
    std::vector<Definition> found;
    Statement read (writer, "SELECT type, name FROM sqlite_master WHERE tbl_name = 'midi_files' AND type IN ('index', 'trigger') AND sql IS NOT NULL");
    while (read && sqlite3_step (read) == SQLITE_ROW)
        found.push_back ({columnText (read, 0), columnText (read, 1)});
    return found;
}
} // namespace

juce::Result HeldLibraryCopy::writeHeldLibrary (const HeldLibrary& held, const juce::File& sealed)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Nothing is logged here: the copy is also written in forked children of the tests.
    const auto partial = NewLibraryFile::partialFile (sealed);
    NewLibraryFile::removeWithCompanions (partial);
    const bool folderWasGone = ! partial.getParentDirectory().isDirectory();
    if (const auto made = partial.getParentDirectory().createDirectory(); made.failed())
        return juce::Result::fail ("the folder " + partial.getParentDirectory().getFullPathName() + " could not be made: " + made.getErrorMessage());
    if (folderWasGone && held.folderMadeAgain)
        held.folderMadeAgain();

    // The analysis read from a file moved away or deleted lives as long as the copy is written.
    struct TakenAnalysis
    {
        juce::File file;
        ~TakenAnalysis()
        {
            if (file != juce::File())
                NewLibraryFile::removeWithCompanions (file);
        }
    } taken;
    auto analysis = held.analysis;
    const auto takeAnalysisFromLostFile = [&held, &taken, &analysis, &sealed] {
        if (! held.analysisFromLostFile)
            return juce::Result::ok();
        taken.file = NewLibraryFile::lostAnalysisFile (sealed);
        auto read = held.analysisFromLostFile (taken.file);
        if (read.wasOk())
            analysis = taken.file;
        return read;
    };

    SqliteDatabase fresh;
    LibraryFileLife::of (fresh);
    HeldAnalysis freshAnalysis (fresh);
    // What could not be written goes: on a full disk it only takes the space a later
    // try needs.
    const auto failed = [&fresh, &partial] (const juce::String& what) {
        const auto why = fresh.getLastError().describe();
        fresh.closeDatabase();
        NewLibraryFile::removeWithCompanions (partial);
        return juce::Result::fail (what + (why.isNotEmpty() ? ": " + why : juce::String()));
    };
    // The window holds no rows: they come from the file still open, first.
    if (held.rowsFromAnalysis)
        if (const auto read = takeAnalysisFromLostFile(); read.failed())
            return read;
    if (! fresh.openDatabase (partial))
        return failed ("the copy " + partial.getFullPathName() + " could not be made");

    // The file is sealed (synced) once whole; until then no write waits for the disk.
    fresh.executeSQL ("PRAGMA synchronous = OFF");
    fresh.executeSQL ("PRAGMA cache_size = -131072");
    fresh.executeSQL ("PRAGMA temp_store = MEMORY");
    // Every row the window held comes with its folder, and the analysis is taken for
    // those rows alone; the edits only change rows. A check of each row's parent would
    // only cost time (a tenth of a second at 100,000 rows).
    if (! held.rowsFromAnalysis)
        fresh.executeSQL ("PRAGMA foreign_keys = OFF");
    const int before = fresh.getAutoCheckpointPages();
    fresh.setAutoCheckpointPages (0);

    // First, in a moment: the folders and what the user set on files. The rows take
    // seconds on a busy machine; a copy ended before they are in is still the library,
    // whose files a scan of its folders adds again, taking their fields back. (Rows read
    // from the copy beside the library are on the disk already, with their folders.)
    // Window rows take the fields the held analysis keeps (date added, last access,
    // content hash) before they are written, rather than each row being written twice.
    auto heldRows = held.list != nullptr ? GlobalFileList::heldRows (held.folders, *held.list) : held.rows;
    std::vector<int> folderIds;
    if (! held.rowsFromAnalysis)
    {
        HeldAnalysis::takeHeldFileFields (held.analysis, heldRows);
        const bool kept = fresh.beginTransaction() && (folderIds = fresh.restoreHeldFolders (held.folders)).size() == held.folders.size() && fresh.forgetMountsLearnedByAdding() && keepHeldUserFields (fresh, heldRows) && fresh.commitTransaction();
        if (! kept)
            return failed ("the library could not be written to " + partial.getFullPathName());
        NewLibraryFile::reached (NewLibraryFile::Step::userFieldsKept);
    }

    std::vector<Definition> derived;
    if (auto writer = fresh.getConnectionPool().getWriteConnection())
        derived = definitionsOnFiles (writer);
    bool dropped = ! derived.empty() && fresh.beginTransaction();
    for (const auto& definition : derived)
        dropped = dropped && fresh.executeSQL ("DROP " + definition.type + " \"" + definition.name + "\"");

    // Then every row, committed as a whole with the kept fields gone (the rows hold them
    // now); the edits are looked up by the readers, which see committed rows only.
    const auto place = [&] {
        return held.rowsFromAnalysis ? freshAnalysis.restoreHeldRowsFromAnalysis (analysis, held.folders) && fresh.forgetMountsLearnedByAdding()
                                     : fresh.restoreRowsUnder (folderIds, std::move (heldRows)) && fresh.executeSQL ("DELETE FROM kept_user_fields");
    };
    const bool rows = dropped && place() && fresh.commitTransaction() && (! held.edits || held.edits (fresh));
    if (! rows)
        return failed ("the library could not be written to " + partial.getFullPathName());
    if (held.rowsWritten)
        held.rowsWritten (juce::Time::getMillisecondCounterHiRes() - started);

    // Edits made since the snapshot go in between the steps from now on.
    const auto takeWaitingEdits = [&held] (SqliteDatabase& into) {
        if (held.waiting != nullptr)
            held.waiting->writeInto (into);
    };
    takeWaitingEdits (fresh);
    NewLibraryFile::reached (NewLibraryFile::Step::rowsWritten);

    // Then what the analysis made, a table at a time with the waiting edits between; a
    // copy without it is still the library. Of a file still open, read from it now (the
    // copy beside the library, when there is one, is what a failed read leaves).
    if (! held.rowsFromAnalysis)
        if (const auto read = takeAnalysisFromLostFile(); read.failed())
            logInfo ("SqliteDatabase: the copy " + partial.getFullPathName() + " takes the analysis held beside the library: " + read.getErrorMessage());
    takeWaitingEdits (fresh);
    if (analysis.existsAsFile() && freshAnalysis.attachHeldAnalysis (analysis))
    {
        if (! freshAnalysis.restoreHeldAnalysis ([&] { takeWaitingEdits (fresh); }))
            logInfo ("SqliteDatabase: the copy " + partial.getFullPathName() + " is written without some of the analysis: " + fresh.getLastError().describe());
        freshAnalysis.detachHeldAnalysis();
    }
    takeWaitingEdits (fresh);
    fresh.setAutoCheckpointPages (before);
    const int64_t files = fresh.getTotalFileCount();
    fresh.closeDatabase();

    // Sealed before its indexes are made: from here on no end of the process loses it.
    NewLibraryFile::reached (NewLibraryFile::Step::copyWritten);
    if (const auto sealing = NewLibraryFile::seal (partial, sealed, files); sealing.failed())
        return sealing;
    if (held.sealed)
        held.sealed (juce::Time::getMillisecondCounterHiRes() - started);
    NewLibraryFile::reached (NewLibraryFile::Step::copySealed);

    // Its indexes, triggers and full-text index are what opening it makes: made now, or,
    // should the process end meanwhile, when it is next opened.
    SqliteDatabase whole;
    LibraryFileLife::of (whole);
    if (whole.openDatabase (sealed))
        takeWaitingEdits (whole);
    else
        logInfo ("SqliteDatabase: the indexes of " + sealed.getFullPathName() + " are made when it is next opened: " + whole.getLastError().describe());
    whole.closeDatabase();
    return juce::Result::ok();
}
