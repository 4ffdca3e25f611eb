#include "SqliteDatabaseInternal.h"

#include "NewLibraryFile.h"

using namespace SqliteDetail;

// A library whose file was changed in place lives only in the window until a copy of it
// is whole on the disk. The copy is written from a snapshot on a thread of its own, as
// one bulk insert: no other connection ever has the new file open, so nothing is synced
// until it is sealed; in WAL mode a kill part-way still leaves every committed step
// readable. What can be made again from the rows (the indexes and the full-text index)
// is made once the copy is sealed.

bool SqliteDatabase::restoreHeldRows (const std::vector<WatchedFolder>& folders, std::vector<MidiFileRecord> rows)
{
    std::vector<int> newIds;
    newIds.reserve (folders.size());
    for (const auto& folder : folders)
    {
        const int id = addWatchedFolder (folder);
        if (id < 0)
            return false;
        newIds.push_back (id);
    }
    for (auto& row : rows)
        row.watchedFolderId = newIds[(size_t) row.watchedFolderId];
    return restoreFileRows (rows);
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

juce::Result SqliteDatabase::writeHeldLibrary (const HeldLibrary& held, const juce::File& sealed)
{
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Nothing is logged here: the copy is also written in forked children of the tests.
    const auto partial = NewLibraryFile::partialFile (sealed);
    NewLibraryFile::removeWithCompanions (partial);
    if (const auto made = partial.getParentDirectory().createDirectory(); made.failed())
        return juce::Result::fail ("the folder " + partial.getParentDirectory().getFullPathName() + " could not be made: " + made.getErrorMessage());

    SqliteDatabase fresh;
    // What could not be written goes: on a full disk it only takes the space a later
    // try needs.
    const auto failed = [&fresh, &partial] (const juce::String& what) {
        const auto why = fresh.getLastError().describe();
        fresh.closeDatabase();
        NewLibraryFile::removeWithCompanions (partial);
        return juce::Result::fail (what + (why.isNotEmpty() ? ": " + why : juce::String()));
    };
    if (! fresh.openDatabase (partial))
        return failed ("the copy " + partial.getFullPathName() + " could not be made");

    // The file is sealed (synced) once whole; until then no write waits for the disk.
    fresh.executeSQL ("PRAGMA synchronous = OFF");
    fresh.executeSQL ("PRAGMA cache_size = -131072");
    fresh.executeSQL ("PRAGMA temp_store = MEMORY");
    // Every row comes from a library that held it with its folder, and the analysis is
    // taken for those rows alone; the edits only change rows. A check of each row's
    // parent would only cost time (a tenth of a second at 100,000 rows).
    fresh.executeSQL ("PRAGMA foreign_keys = OFF");
    const int before = fresh.autoCheckpointPages.exchange (0);

    std::vector<Definition> derived;
    if (auto writer = fresh.pool->getWriteConnection())
        derived = definitionsOnFiles (writer);
    bool dropped = ! derived.empty() && fresh.beginTransaction();
    for (const auto& definition : derived)
        dropped = dropped && fresh.executeSQL ("DROP " + definition.type + " \"" + definition.name + "\"");

    // First step: everything the user made, committed as a whole; the edits are looked
    // up by the readers, which see committed rows only. The rows take the fields the
    // held analysis keeps as they are written, rather than each being written twice.
    auto rows = held.rows;
    takeHeldFileFields (held.analysis, rows);
    const bool written = dropped && fresh.restoreHeldRows (held.folders, std::move (rows)) && fresh.forgetMountsLearnedByAdding() && fresh.commitTransaction() && (! held.edits || held.edits (fresh));
    if (! written)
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
    // copy without it is still the library.
    if (held.analysis.existsAsFile() && fresh.attachHeldAnalysis (held.analysis))
    {
        if (! fresh.restoreHeldAnalysis ([&] { takeWaitingEdits (fresh); }))
            logInfo ("SqliteDatabase: the copy " + partial.getFullPathName() + " is written without some of the analysis: " + fresh.getLastError().describe());
        fresh.detachHeldAnalysis();
    }
    takeWaitingEdits (fresh);
    fresh.autoCheckpointPages = before;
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
    if (whole.openDatabase (sealed))
        takeWaitingEdits (whole);
    else
        logInfo ("SqliteDatabase: the indexes of " + sealed.getFullPathName() + " are made when it is next opened: " + whole.getLastError().describe());
    whole.closeDatabase();
    return juce::Result::ok();
}
