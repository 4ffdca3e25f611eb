#include "HeldAnalysis.h"

#include "library/lists/GlobalFileList.h"
#include "library/store/SqliteDatabaseInternal.h"
#include "LibraryFileLife.h"
#include "NewLibraryFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <unordered_map>

using namespace SqliteDetail;

// The window's list holds each file's row fields, not its analysis nor what other tables
// keep of it. Once the library file is copied over or emptied in place, those pages are
// gone: this copy, a database of its own beside the library ("<library>.analysis",
// written again only when what it copies changed), is what a library made anew from the
// window gets them back from. On disk, not in memory: a large library's fingerprints
// alone take hundreds of megabytes.

namespace
{
/** The tables kept whole, each keyed by a file's row id, a folder or a path. */
const char* const heldTables[] = {"midi_fingerprints", "galaxy_vectors", "galaxy_layout", "galaxy_layout_meta",
                                  "collection_membership", "drum_subfolder_paths", "folder_volumes",
                                  "kept_user_fields", "unreadable_files", "watched_folder_mounts_known"};

// The rows whole: a library lost before the window has read it is written from them. A
// copy of an older run holds only what the list does not (and what tells a row is the
// same file): id, file_path, file_size, last_modified, genre, content_hash,
// genre_source, date_added, last_accessed; its folders only id and folder_path.
const char* const heldFilesSql = "CREATE TABLE copy.held_files AS SELECT * FROM lib.midi_files";
const char* const heldFoldersSql = "CREATE TABLE copy.held_folders AS SELECT * FROM lib.watched_folders";

/** A column read from a held table, with what a copy without it gives. */
struct HeldColumn
{
    const char* name;
    const char* missing;
};

// In the order recordFromStatement and folderFromStatement read them.
const HeldColumn heldFileColumns[] = {{"id", "0"}, {"file_name", "''"}, {"file_path", "''"}, {"watched_folder_id", "-1"}, {"relative_path", "''"}, {"key", "''"}, {"duration", "0"}, {"tempo", "0"}, {"note_count", "0"}, {"track_count", "0"}, {"file_size", "0"}, {"last_modified", "0"}, {"rating", "0"}, {"description", "''"}, {"octave_offset", "0"}, {"date_added", "0"}, {"last_accessed", "0"}, {"last_played", "0"}, {"play_count", "0"}, {"instruments_data", "''"}, {"midi_classification", "''"}, {"genre", "''"}, {"genre_source", "'auto'"}, {"time_signature", "''"}, {"content_hash", "0"}, {"tracks_read", "0"}, {"tracks_declared", "0"}};
const HeldColumn heldFolderColumns[] = {{"id", "0"}, {"folder_path", "''"}, {"display_name", "''"}, {"enabled", "1"}, {"date_added", "0"}, {"last_scan", "0"}, {"file_count", "0"}, {"is_online", "1"}, {"is_drum", "0"}};

/** Rows of the new library whose file is the one the held copy knew: same id, path,
    size and modification time. */
const char* const sameFilesSql = "CREATE TEMP TABLE held_same_files AS SELECT m.id AS id FROM main.midi_files m JOIN held.held_files h "
                                 "ON h.id = m.id AND h.file_path = m.file_path AND h.file_size IS m.file_size AND h.last_modified IS m.last_modified";

const char* const restoreFileFieldsSql =
    "UPDATE main.midi_files SET content_hash = h.content_hash, date_added = h.date_added, last_accessed = h.last_accessed, "
    "genre_source = CASE WHEN h.genre IS midi_files.genre THEN h.genre_source ELSE midi_files.genre_source END "
    "FROM held.held_files h WHERE h.id = midi_files.id AND midi_files.id IN (SELECT id FROM temp.held_same_files) "
    // A row written with them already is not written again: at 100,000 rows that is a
    // quarter of a second.
    "AND (midi_files.content_hash IS NOT h.content_hash OR midi_files.date_added IS NOT h.date_added "
    "OR midi_files.last_accessed IS NOT h.last_accessed OR (h.genre IS midi_files.genre AND midi_files.genre_source IS NOT h.genre_source))";

// Folder rows get new ids in the new library: their marks follow them by path.
const char* const restoreDrumMarksSql =
    "INSERT OR IGNORE INTO main.drum_subfolder_paths (watched_folder_id, subfolder_path) SELECT w.id, d.subfolder_path "
    "FROM held.drum_subfolder_paths d JOIN held.held_folders f ON f.id = d.watched_folder_id JOIN main.watched_folders w ON w.folder_path = f.folder_path";
// Folders written from the window are not new to the library: which of them a scan
// walked knowing the mount table is what the held copy says, none without it, so that
// a drive away inside one is kept offline rather than taken for deleted.
const char* const restoreMountsKnownSql =
    "INSERT OR IGNORE INTO main.watched_folder_mounts_known (watched_folder_id) SELECT w.id FROM held.watched_folder_mounts_known k "
    "JOIN held.held_folders f ON f.id = k.watched_folder_id JOIN main.watched_folders w ON w.folder_path = f.folder_path";

// A drive's file system identity tells it from another drive later put at its mount
// point; a copy taken before drives had one restores the device alone.
const char* const restoreVolumesSql =
    "INSERT OR REPLACE INTO main.folder_volumes (folder_path, watched_folder_id, device, fs_identity) SELECT v.folder_path, w.id, v.device, v.fs_identity "
    "FROM held.folder_volumes v JOIN held.held_folders f ON f.id = v.watched_folder_id JOIN main.watched_folders w ON w.folder_path = f.folder_path";
const char* const restoreVolumesWithoutIdentitySql =
    "INSERT OR REPLACE INTO main.folder_volumes (folder_path, watched_folder_id, device) SELECT v.folder_path, w.id, v.device "
    "FROM held.folder_volumes v JOIN held.held_folders f ON f.id = v.watched_folder_id JOIN main.watched_folders w ON w.folder_path = f.folder_path";

bool tableExists (sqlite3* connection, const juce::String& schema, const juce::String& table)
{
    Statement find (connection, "SELECT 1 FROM " + schema + ".sqlite_master WHERE type = 'table' AND name = ?");
    if (! find)
        return false;
    bindText (find, 1, table);
    return sqlite3_step (find) == SQLITE_ROW;
}

juce::StringArray columnsOf (sqlite3* connection, const juce::String& schema, const juce::String& table)
{
    juce::StringArray columns;
    Statement info (connection, "PRAGMA " + schema + ".table_info(" + table + ")");
    while (info && sqlite3_step (info) == SQLITE_ROW)
        columns.add (columnText (info, 1));
    return columns;
}

bool run (sqlite3* connection, const juce::String& sql)
{
    if (sqlite3_exec (connection, sql.toRawUTF8(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    logInfo ("SqliteDatabase: the held copy: " + errorText (connection) + " in " + sql.substring (0, 80));
    return false;
}

/** The held table's rows into the library's table of that name, by the columns both
    have (an older library may lack some), limited by where. */
bool copyHeldRows (sqlite3* writer, const juce::String& table, const juce::String& where)
{
    if (! tableExists (writer, "held", table) || ! tableExists (writer, "main", table))
        return true;
    const auto mine = columnsOf (writer, "main", table);
    juce::StringArray shared;
    for (const auto& column : columnsOf (writer, "held", table))
        if (mine.contains (column))
            shared.add ("\"" + column + "\"");
    if (shared.isEmpty())
        return true;
    const auto list = shared.joinIntoString (", ");
    return run (writer, "INSERT OR IGNORE INTO main." + table + " (" + list + ") SELECT " + list + " FROM held." + table + (where.isNotEmpty() ? " WHERE " + where : juce::String()));
}
bool attachAs (sqlite3* connection, const juce::String& name, const char* schema)
{
    Statement attach (connection, juce::String ("ATTACH DATABASE ? AS ") + schema);
    if (! attach)
        return false;
    bindText (attach, 1, name);
    // Each table is read or written once, in order: a small cache does, and the copy
    // runs while the window installs its list, at the start's peak of memory.
    if (sqlite3_step (attach) == SQLITE_DONE)
        return sqlite3_exec (connection, (juce::String ("PRAGMA ") + schema + ".cache_size = -256").toRawUTF8(), nullptr, nullptr, nullptr) == SQLITE_OK;
    logInfo ("SqliteDatabase: the held copy: " + errorText (connection) + " attaching " + name);
    return false;
}

juce::String readText (sqlite3* connection, const juce::String& sql)
{
    Statement read (connection, sql);
    return read && sqlite3_step (read) == SQLITE_ROW ? columnText (read, 0) : juce::String();
}

/** The file's bytes on the disk: written without a journal or syncs, the copy is
    flushed once before it takes its name, so that a copy under that name is whole after
    a power cut too. */
bool flushedToDisk (const juce::File& file)
{
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const bool flushed = ::fsync (descriptor) == 0;
    ::close (descriptor);
    return flushed;
}

double readNumber (sqlite3* connection, const juce::String& sql)
{
    Statement read (connection, sql);
    return read && sqlite3_step (read) == SQLITE_ROW ? sqlite3_column_double (read, 0) : 0.0;
}

/** What the library holds of what is copied, in a few numbers a table: a copy taken
    when they were the same is still current. Row changes that keep the rows (a file
    analysed again to the same result) need no new copy. */
juce::String signatureOf (sqlite3* work)
{
    juce::StringArray parts;
    parts.add (readText (work, "SELECT COUNT(*) || ':' || total(id) || ':' || total(content_hash) || ':' || total(file_size) || ':' || total(last_modified) || ':' "
                               "|| total(genre_source = 'manual') || ':' || total(date_added) FROM lib.midi_files"));
    // The user's fields, weighted by row, so that an edit moved to another row counts too.
    parts.add (readText (work, "SELECT total(id * rating) || ':' || total(id * octave_offset) || ':' || total(id * length(description)) || ':' || total(unicode(description)) || ':' "
                               "|| total(id * play_count) || ':' || total(last_played) || ':' || total(id * length(genre)) FROM lib.midi_files"));
    parts.add (readText (work, "SELECT COUNT(*) || ':' || total(id) || ':' || ifnull(group_concat(folder_path || '=' || enabled || ifnull(display_name, ''), '|'), '') FROM lib.watched_folders"));
    for (const auto* table : heldTables)
    {
        if (! tableExists (work, "lib", table))
            continue;
        const auto versioned = columnsOf (work, "lib", table).contains ("version");
        parts.add (readText (work, juce::String ("SELECT COUNT(*) || ':' || total(rowid) || ':' || ifnull(max(rowid), 0)") + (versioned ? " || ':' || total(version)" : "") + " FROM lib." + table));
    }
    return parts.contains ({}) ? juce::String() : parts.joinIntoString (";");
}

/** The held table's columns in order, each read as it is or, when the copy lacks it,
    as what a copy without it gives. */
juce::String heldColumnList (sqlite3* connection, const juce::String& table, const HeldColumn* columns, size_t count)
{
    const auto present = columnsOf (connection, "main", table);
    juce::StringArray items;
    for (size_t i = 0; i < count; ++i)
        items.add (present.contains (columns[i].name) ? juce::String ("COALESCE(\"") + columns[i].name + "\", " + columns[i].missing + ")" : juce::String (columns[i].missing));
    return items.joinIntoString (", ");
}

/** The index in folders of the deepest folder holding path; -1 for none. */
int folderHolding (const std::vector<WatchedFolder>& folders, const juce::String& path)
{
    int found = -1;
    int depth = -1;
    for (size_t f = 0; f < folders.size(); ++f)
        if (const auto& folder = folders[f].folderPath; folder.length() > depth && GlobalFileList::isAtOrBelow (path, folder))
        {
            found = (int) f;
            depth = folder.length();
        }
    return found;
}
} // namespace

HeldAnalysis::HeldAnalysis (SqliteDatabase& libraryDatabase)
    : database (libraryDatabase)
{
}

HeldAnalysis& HeldAnalysis::of (SqliteDatabase& database)
{
    return LibraryFileLife::of (database).getHeldAnalysis();
}

juce::File HeldAnalysis::getHeldAnalysisFile() const
{
    return juce::File (database.getDatabasePath() + ".analysis");
}

bool HeldAnalysis::holdAnalysis()
{
    // One copy at a time; a request meanwhile makes the running one take another.
    heldAnalysisWanted = true;
    std::unique_lock<std::mutex> holding (holdingAnalysis, std::try_to_lock);
    if (! holding.owns_lock())
        return false;

    // The copy reads through a connection of its own, with no lock held meanwhile: writes
    // go on, and a library closed or changed in the meantime is seen after it.
    const auto stillTheLibrary = [this] (const juce::String& path) {
        const juce::ScopedReadLock lock (database.getDatabaseLock());
        return database.isOpen() && database.getDatabasePath() == path && database.checkLibraryFile() == LibraryFileState::unchanged && ! database.isLibraryFileLost();
    };

    bool taken = false;
    while (heldAnalysisWanted.exchange (false))
    {
        juce::String path;
        {
            const juce::ScopedReadLock lock (database.getDatabaseLock());
            path = database.getDatabasePath();
        }
        if (! stillTheLibrary (path))
            return taken;

        const auto held = juce::File (path + ".analysis");
        const auto partial = NewLibraryFile::partialFile (held);
        sqlite3* work = nullptr;
        if (sqlite3_open_v2 (":memory:", &work, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
        {
            sqlite3_close (work);
            return taken;
        }
        // Known to the pool, so that a library opened again at the path waits for it.
        if (! database.getConnectionPool().takeOutsideConnection (work))
        {
            sqlite3_close (work);
            return taken;
        }
        // Read only, by URI: a file gone meanwhile is never made again at the path.
        bool ok = attachAs (work, NewLibraryFile::uriFor (juce::File (path), "mode=ro"), "lib");

        // Unchanged since the copy was taken (this run or an earlier one): nothing to write.
        bool current = false;
        if (ok && held.existsAsFile() && attachAs (work, NewLibraryFile::uriFor (held, "mode=ro"), "held"))
        {
            current = run (work, "BEGIN") && tableExists (work, "held", "held_signature") && readText (work, "SELECT value FROM held.held_signature") == signatureOf (work);
            run (work, "COMMIT");
            run (work, "DETACH DATABASE held");
        }

        // One read, every table as of the same moment, into a file beside the library's
        // that no copy over the library touches; named only once it is whole.
        int files = 0;
        if (ok && ! current)
        {
            NewLibraryFile::removeWithCompanions (partial);
            ok = attachAs (work, partial.getFullPathName(), "copy") && run (work, "PRAGMA copy.journal_mode = OFF") && run (work, "PRAGMA copy.synchronous = OFF") && run (work, "BEGIN");
            const auto signature = ok ? signatureOf (work) : juce::String();
            ok = ok && signature.isNotEmpty() && run (work, heldFilesSql) && run (work, heldFoldersSql) && run (work, "CREATE TABLE copy.held_signature (value TEXT)");
            for (const auto* table : heldTables)
                if (ok && tableExists (work, "lib", table))
                    ok = run (work, juce::String ("CREATE TABLE copy.") + table + " AS SELECT * FROM lib." + table);
            if (ok)
            {
                Statement mark (work, "INSERT INTO copy.held_signature VALUES (?)");
                ok = mark && (bindText (mark, 1, signature), sqlite3_step (mark) == SQLITE_DONE);
            }
            files = ok ? (int) readNumber (work, "SELECT COUNT(*) FROM copy.held_files") : 0;
            ok = run (work, "COMMIT") && ok;
        }
        else if (ok)
        {
            files = (int) readNumber (work, "SELECT COUNT(*) FROM lib.midi_files");
        }
        database.getConnectionPool().closeOutsideConnection (work);

        // Read while the file changed, it may be another file's: not kept.
        if (! ok || ! stillTheLibrary (path))
        {
            NewLibraryFile::removeWithCompanions (partial);
            continue;
        }
        if (! current && (! flushedToDisk (partial) || std::rename (partial.getFullPathName().toRawUTF8(), held.getFullPathName().toRawUTF8()) != 0))
        {
            logInfo ("SqliteDatabase: the copy of the analysis could not be flushed to the disk or named " + held.getFullPathName());
            NewLibraryFile::removeWithCompanions (partial);
            continue;
        }

        std::lock_guard<std::mutex> guard (heldAnalysisLock);
        heldAnalysisFiles = files;
        taken = true;
    }
    return taken;
}

namespace
{
/** Every row of the reader's table into a new table of the copy by the same columns,
    values as they are: what CREATE TABLE AS would make, across two connections. */
bool copyTableAcross (sqlite3* from, const juce::String& table, sqlite3* into, const juce::String& as)
{
    const auto columns = columnsOf (from, "main", table);
    if (columns.isEmpty())
        return false;
    juce::StringArray quoted, marks;
    for (const auto& column : columns)
    {
        quoted.add ("\"" + column + "\"");
        marks.add ("?");
    }
    if (! run (into, "CREATE TABLE \"" + as + "\" (" + quoted.joinIntoString (", ") + ")"))
        return false;
    Statement read (from, "SELECT " + quoted.joinIntoString (", ") + " FROM main.\"" + table + "\"");
    Statement write (into, "INSERT INTO \"" + as + "\" VALUES (" + marks.joinIntoString (", ") + ")");
    if (! read || ! write)
        return false;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step (read)) == SQLITE_ROW)
    {
        for (int c = 0; c < columns.size(); ++c)
            sqlite3_bind_value (write, c + 1, sqlite3_column_value (read, c));
        const int wrote = sqlite3_step (write);
        sqlite3_reset (write);
        if (wrote != SQLITE_DONE)
            return false;
    }
    return rc == SQLITE_DONE;
}
} // namespace

juce::Result HeldAnalysis::holdAnalysisOfLostFile (const juce::File& into)
{
    SqliteConnectionPool::ConnectionHandle reader;
    {
        const juce::ScopedReadLock lock (database.getDatabaseLock());
        if (! database.isOpen() || ! database.isLibraryFileLost() || database.isLibraryFileLostInPlace())
            return juce::Result::fail ("the library file " + database.getDatabasePath() + " is no longer open");
        reader = database.getConnectionPool().getReadConnection (5000);
    }
    if (! reader)
        return juce::Result::fail ("no reader of the library file " + database.getDatabasePath() + " was free");

    NewLibraryFile::removeWithCompanions (into);
    sqlite3* copy = nullptr;
    const auto fail = [&] (const juce::String& what) {
        const auto why = errorText (copy) + " / " + errorText (reader);
        sqlite3_close (copy);
        copy = nullptr;
        NewLibraryFile::removeWithCompanions (into);
        return juce::Result::fail (what + ": " + why);
    };
    if (sqlite3_open_v2 (into.getFullPathName().toRawUTF8(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        return fail ("the copy of the analysis " + into.getFullPathName() + " could not be made");
    // A file of the moment only, for the copy being written: it is never synced.
    if (! run (copy, "PRAGMA journal_mode = OFF") || ! run (copy, "PRAGMA synchronous = OFF") || ! run (copy, "BEGIN"))
        return fail ("the copy of the analysis " + into.getFullPathName() + " could not be begun");

    // One read, every table as of the same moment.
    bool ok = run (reader, "BEGIN") && copyTableAcross (reader, "midi_files", copy, "held_files") && copyTableAcross (reader, "watched_folders", copy, "held_folders");
    for (const auto* table : heldTables)
        if (ok && tableExists (reader, "main", table))
            ok = copyTableAcross (reader, table, copy, table);
    run (reader, "COMMIT");
    if (! ok || ! run (copy, "COMMIT"))
        return fail ("the analysis of the lost library file could not be read");
    sqlite3_close (copy);
    return juce::Result::ok();
}

int HeldAnalysis::countHeldAnalysisRows (const juce::File& held)
{
    sqlite3* read = nullptr;
    int files = -1;
    if (held.existsAsFile() && sqlite3_open_v2 (NewLibraryFile::uriFor (held, "mode=ro").toRawUTF8(), &read, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK && tableExists (read, "main", "held_files"))
        files = (int) readNumber (read, "SELECT COUNT(*) FROM held_files");
    sqlite3_close (read);
    return files;
}

bool HeldAnalysis::restoreHeldRowsFromAnalysis (const juce::File& held, const std::vector<WatchedFolder>& libraryFolders)
{
    // Read through a connection of its own: the new library's transaction is open.
    sqlite3* read = nullptr;
    const bool opened = held.existsAsFile() && sqlite3_open_v2 (NewLibraryFile::uriFor (held, "mode=ro").toRawUTF8(), &read, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK && tableExists (read, "main", "held_files") && tableExists (read, "main", "held_folders");
    if (! opened)
    {
        sqlite3_close (read);
        database.recordWriteFailure (nullptr, "No copy of the library is kept", held.getFullPathName() + " holds none");
        return false;
    }

    // The copy's folders by their id there; the library's own, when it was read, are the
    // ones written, so that a copy of another library put at the path takes no folder.
    std::vector<WatchedFolder> heldFolders;
    {
        const bool ordered = columnsOf (read, "main", "held_folders").contains ("display_order");
        Statement folders (read, "SELECT " + heldColumnList (read, "held_folders", heldFolderColumns, std::size (heldFolderColumns)) + " FROM held_folders ORDER BY " + (ordered ? "display_order, id" : "id"));
        while (folders && sqlite3_step (folders) == SQLITE_ROW)
        {
            auto folder = database.folderFromStatement (folders);
            if (folder.displayName.isEmpty())
                folder.displayName = juce::File (folder.folderPath).getFileName();
            heldFolders.push_back (std::move (folder));
        }
    }
    const auto& written = libraryFolders.empty() ? heldFolders : libraryFolders;
    std::unordered_map<int, int> writtenIndexOfHeldId;
    for (const auto& folder : heldFolders)
        for (size_t w = 0; w < written.size(); ++w)
            if (written[w].folderPath == folder.folderPath)
                writtenIndexOfHeldId[folder.id] = (int) w;

    std::vector<MidiFileRecord> rows;
    bool readWhole = false;
    {
        Statement files (read, "SELECT " + heldColumnList (read, "held_files", heldFileColumns, std::size (heldFileColumns)) + " FROM held_files");
        int rc = SQLITE_DONE;
        while (files && (rc = sqlite3_step (files)) == SQLITE_ROW)
        {
            auto row = database.recordFromStatement (files);
            if (row.filePath.isEmpty())
                continue;
            // An older copy knows no folder of a row: the deepest one holding it is its own.
            if (row.watchedFolderId > 0)
            {
                const auto at = writtenIndexOfHeldId.find (row.watchedFolderId);
                row.watchedFolderId = at != writtenIndexOfHeldId.end() ? at->second : -1;
            }
            else
            {
                row.watchedFolderId = folderHolding (written, row.filePath);
            }
            if (row.watchedFolderId < 0)
                continue;
            if (row.fileName.isEmpty())
                row.fileName = juce::File (row.filePath).getFileName();
            rows.push_back (std::move (row));
        }
        readWhole = files && rc == SQLITE_DONE;
    }
    const auto why = readWhole ? juce::String() : errorText (read);
    sqlite3_close (read);
    if (! readWhole)
    {
        database.recordWriteFailure (nullptr, "The copy of the library in " + held.getFullPathName() + " could not be read", why);
        return false;
    }
    return database.restoreHeldRows (written, std::move (rows));
}

int HeldAnalysis::getHeldAnalysisFileCount() const
{
    std::lock_guard<std::mutex> guard (heldAnalysisLock);
    return heldAnalysisFiles;
}

void HeldAnalysis::takeHeldFileFields (const juce::File& held, std::vector<MidiFileRecord>& rows)
{
    if (rows.empty() || ! held.existsAsFile())
        return;
    std::unordered_map<int32_t, size_t> byId;
    byId.reserve (rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        byId.emplace (rows[i].id, i);

    // The same file as in sameFilesSql: id, path, size and modification time. A field the
    // copy holds no value for is left to the update.
    sqlite3* work = nullptr;
    if (sqlite3_open_v2 (NewLibraryFile::uriFor (held, "mode=ro").toRawUTF8(), &work, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK)
    {
        Statement read (work, "SELECT id, file_path, file_size, last_modified, content_hash, date_added, last_accessed FROM held_files");
        while (read && sqlite3_step (read) == SQLITE_ROW)
        {
            const auto found = byId.find ((int32_t) sqlite3_column_int64 (read, 0));
            if (found == byId.end())
                continue;
            auto& row = rows[found->second];
            const auto* path = reinterpret_cast<const char*> (sqlite3_column_text (read, 1));
            const auto same = [&read] (int column, int64_t value) { return sqlite3_column_type (read, column) != SQLITE_NULL && sqlite3_column_int64 (read, column) == value; };
            if (path == nullptr || std::strcmp (path, row.filePath.toRawUTF8()) != 0 || ! same (2, row.fileSize) || ! same (3, row.lastModified))
                continue;
            row.contentHash = sqlite3_column_int64 (read, 4); // none (NULL) is written as none
            if (sqlite3_column_type (read, 5) != SQLITE_NULL)
                row.dateAdded = sqlite3_column_int64 (read, 5);
            if (sqlite3_column_type (read, 6) != SQLITE_NULL)
                row.lastAccessed = sqlite3_column_int64 (read, 6);
        }
    }
    sqlite3_close (work);
}

bool HeldAnalysis::attachHeldAnalysis (const juce::File& held)
{
    // Not read only: the new library's write transaction takes every attached database.
    // Never made either: a copy gone meanwhile is no copy.
    auto writer = database.getConnectionPool().getWriteConnection();
    return writer && held.existsAsFile() && attachAs (writer, NewLibraryFile::uriFor (held, "mode=rw"), "held");
}

bool HeldAnalysis::restoreHeldAnalysis (const std::function<void()>& between)
{
    auto writer = database.getConnectionPool().getWriteConnection();
    if (! writer || ! tableExists (writer, "held", "held_files"))
        return false;

    // The writer is let go while between runs: the edits it writes take it themselves.
    const auto step = [&] (bool done) {
        if (done && between)
        {
            writer.reset();
            database.getEditQueue().letEditsIn();
            between();
            writer = database.getConnectionPool().getWriteConnection();
            done = static_cast<bool> (writer);
        }
        return done;
    };
    const juce::String sameFile = "file_id IN (SELECT id FROM temp.held_same_files)";
    bool ok = run (writer, sameFilesSql) && step (run (writer, restoreFileFieldsSql));
    for (const auto* table : {"midi_fingerprints", "galaxy_vectors", "galaxy_layout", "collection_membership"})
        ok = ok && step (copyHeldRows (writer, table, sameFile));
    for (const auto* table : {"galaxy_layout_meta", "kept_user_fields", "unreadable_files"})
        ok = ok && step (copyHeldRows (writer, table, {}));
    if (ok && tableExists (writer, "held", "drum_subfolder_paths"))
        ok = run (writer, restoreDrumMarksSql);
    if (ok && tableExists (writer, "held", "watched_folder_mounts_known"))
        ok = run (writer, restoreMountsKnownSql);
    if (ok && tableExists (writer, "held", "folder_volumes"))
        ok = run (writer, columnsOf (writer, "held", "folder_volumes").contains ("fs_identity") ? restoreVolumesSql : restoreVolumesWithoutIdentitySql);
    ok = ok && run (writer, "DROP TABLE temp.held_same_files");
    if (! ok)
        database.recordWriteFailure (writer, "Could not write what Tessaro held into the new library");
    return ok;
}

void HeldAnalysis::detachHeldAnalysis()
{
    if (auto writer = database.getConnectionPool().getWriteConnection())
        run (writer, "DETACH DATABASE held");
}
