/*
 * Stores, changes, lists and searches the library's file rows and its watched folders in SQLite.
 * One column table near the top yields both the SQL text and the bind order for the statements
 * that write whole or analysed rows, while reads go by column position through recordFromStatement
 * and folderFromStatement. Grouped writes run inside runWriteTransaction, where returning false
 * fails the step, and ids, counts and flags filled inside it count only once it has succeeded.
 * Adding and updating files also passes through steps that hand kept user fields to rows with the
 * same content. Many reads return an optional, so that a failed read is not mistaken for an empty
 * library.
 */
#include "SqliteDatabaseInternal.h"
#include "UserFieldJournalLink.h"
#include "platform/FileNameBytes.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <algorithm>
#include <limits>
#include <string>

using namespace SqliteDetail;

namespace
{
// Who may write a column of a file row.
enum ColumnGroup : unsigned
{
    pathColumn = 1,      // the row's key
    fileColumns = 2,     // the file's own name and folder
    analysisColumns = 4, // what analysing the file finds: all a rescan writes
    userColumns = 8,     // the user's: never written from a scan
    addedColumn = 16,    // set once, when the row is made
    genreColumns = 32,   // kept on a path conflict when the user chose the genre
    hashColumn = 64,     // the content's hash: an unknown one (0) keeps the stored one
    // 1 + 2 + 4 + 8 + 16 + 32 + 64 = 127. The groups are single bits, so they combine with | and
    // are tested with &. A further group needs the next free bit, 128, and a larger total here, or
    // the inserts leave its columns out.
    allColumns = 127
};

using ColumnBinder = void (*) (sqlite3_stmt*, int, const MidiFileRecord&);

/** A record's text, bound without a copy: every statement that writes a row steps while
    the record lives and clears its bindings (or is finalized) before it goes. A library
    written whole binds hundreds of thousands of them. */
void bindRecordText (sqlite3_stmt* stmt, int index, const juce::String& text)
{
    // The length of -1 lets SQLite measure the text up to its null terminator.
    sqlite3_bind_text (stmt, index, text.toRawUTF8(), -1, SQLITE_STATIC);
}

// One column of a file row: how it is named in SQL, who may write it, and how a record's value
// reaches a parameter. The binder is a plain function pointer, so the lambdas in the table below
// must not capture anything.
struct FileColumn
{
    // Pasted into the SQL as it stands, so it has to be the exact column name.
    const char* name;
    // A single ColumnGroup bit. It decides which statements carry the column.
    unsigned group;
    ColumnBinder bind;
};

// Every statement that writes a file row takes its column list and its bind order
// from this one table, so the two cannot drift apart.
const FileColumn fileRowColumns[] = {
    {"file_name", fileColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { bindRecordText (s, i, r.fileName); }},
    {"file_path", pathColumn, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { bindRecordText (s, i, r.filePath); }},
    {"watched_folder_id", fileColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { sqlite3_bind_int (s, i, r.watchedFolderId); }},
    {"relative_path", fileColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { bindRecordText (s, i, r.relativePath); }},
    {"key", analysisColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { bindRecordText (s, i, r.key); }},
    {"duration", analysisColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { sqlite3_bind_double (s, i, r.duration); }},
    {"tempo", analysisColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { sqlite3_bind_int (s, i, r.tempo); }},
    {"note_count", analysisColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { sqlite3_bind_int (s, i, r.noteCount); }},
    {"track_count", analysisColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { sqlite3_bind_int (s, i, r.trackCount); }},
    {"file_size", analysisColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { sqlite3_bind_int64 (s, i, r.fileSize); }},
    {"last_modified", analysisColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { sqlite3_bind_int64 (s, i, r.lastModified); }},
    {"rating", userColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { sqlite3_bind_int (s, i, r.rating); }},
    {"description", userColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { bindRecordText (s, i, r.description); }},
    {"octave_offset", userColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { sqlite3_bind_int (s, i, r.octaveOffset); }},
    {"date_added", addedColumn, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { sqlite3_bind_int64 (s, i, r.dateAdded); }},
    {"last_accessed", userColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { sqlite3_bind_int64 (s, i, r.lastAccessed); }},
    {"last_played", userColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { sqlite3_bind_int64 (s, i, r.lastPlayed); }},
    {"play_count", userColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { sqlite3_bind_int (s, i, r.playCount); }},
    {"instruments_data", analysisColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { bindRecordText (s, i, r.instrumentsData); }},
    {"midi_classification", analysisColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { bindRecordText (s, i, r.midiClassification); }},
    {"time_signature", analysisColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { bindRecordText (s, i, r.timeSignature); }},
    {"tracks_read", analysisColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { sqlite3_bind_int (s, i, r.tracksRead); }},
    {"tracks_declared", analysisColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { sqlite3_bind_int (s, i, r.tracksDeclared); }},
    {"genre", genreColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { bindRecordText (s, i, r.genre); }},
    {"genre_source", genreColumns, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) { bindRecordText (s, i, r.genreSource); }},
    // Last, so that its "keep when unknown" clause can follow the plain ones in bind order.
    {"content_hash", hashColumn, [] (sqlite3_stmt* s, int i, const MidiFileRecord& r) {
         // A null parameter is what makes COALESCE fall through to the stored hash. Binding the
         // number 0 instead would overwrite a known hash with "unknown".
         if (r.contentHash != 0)
             sqlite3_bind_int64 (s, i, r.contentHash);
         else
             sqlite3_bind_null (s, i);
     }},
};

// What a rescan writes: the analysis, and the content's hash when it read the bytes.
constexpr unsigned analysisWrite = analysisColumns | hashColumn;

// Stands after the plain "column = ?" items and before the id condition. Its one parameter
// therefore comes right after theirs, which matches the hash being last in the table.
const char* const keepStoredHash = "content_hash = COALESCE(?, content_hash)";

/** Binds the record's columns of the given groups in table order from parameter 1;
    the next free parameter. */
int bindFileRow (sqlite3_stmt* stmt, const MidiFileRecord& record, unsigned groups)
{
    // SQLite numbers parameters from 1. For analysisWrite the twelve analysis columns take 1 to 12
    // and the hash takes 13, so 14 is returned, which is where the update's id goes.
    int index = 1;
    for (const auto& column : fileRowColumns)
        if ((column.group & groups) != 0)
            column.bind (stmt, index++, record);
    return index;
}

/** The columns of the given groups, each written as pattern with "@" standing for its name. */
juce::String columnList (unsigned groups, const juce::String& pattern)
{
    // Walks the table in the same order and with the same group test as bindFileRow, so the nth
    // item written here belongs to the nth value bound there. For example, fileColumns with "@ =
    // ?" gives "file_name = ?, watched_folder_id = ?, relative_path = ?".
    juce::StringArray items;
    for (const auto& column : fileRowColumns)
        if ((column.group & groups) != 0)
            items.add (pattern.replace ("@", column.name));
    return items.joinIntoString (", ");
}

/** The insert of a file row. On a path already stored only the file's own and the
    analysis columns change: the user's rating, notes, octave, play statistics, date
    added and a manual genre stay. */
const juce::String& upsertSql()
{
    // Built on the first call and then shared, so the reference stays valid for later callers. In
    // the conflict part "excluded" is the row that could not be inserted. Both genre cases read
    // genre_source as it was before the update, so their order does not matter. RETURNING gives
    // the id whether the row was inserted or updated, and runUpsert relies on that.
    static const juce::String sql =
        "INSERT INTO midi_files (" + columnList (allColumns, "@") + ") VALUES (" + columnList (allColumns, "?") + ") "
                                                                                                                  "ON CONFLICT(file_path) DO UPDATE SET " +
        columnList (fileColumns | analysisColumns, "@ = excluded.@") + ", "
                                                                       "content_hash = COALESCE(excluded.content_hash, midi_files.content_hash), "
                                                                       "genre = CASE WHEN midi_files.genre_source = 'manual' THEN midi_files.genre ELSE excluded.genre END, "
                                                                       "genre_source = CASE WHEN midi_files.genre_source = 'manual' THEN midi_files.genre_source ELSE excluded.genre_source END "
                                                                       "RETURNING id";
    return sql;
}

// Everything but the date added: path, user columns and genre are included. An update by id
// therefore needs a complete record, because a field left at its default replaces the stored one;
// the exception is a content hash of 0.
constexpr unsigned updatedByIdColumns = allColumns & ~addedColumn;

const juce::String& updateByIdSql()
{
    // The hash is taken out of the plain list and added again through keepStoredHash. This keeps
    // the bind order only because content_hash is the last entry of the table.
    static const juce::String sql = "UPDATE midi_files SET " + columnList (updatedByIdColumns & ~hashColumn, "@ = ?") + ", " + keepStoredHash + " WHERE id = ?";
    return sql;
}

// What a rescan may write: the analysis of the file, never a user column.
const juce::String& updateAnalysisSql()
{
    // Parameters are the twelve analysis columns, the hash, then the row's id. Rating,
    // description, octave offset, play statistics and genre are not named here, so a rescan cannot
    // touch them.
    static const juce::String sql = "UPDATE midi_files SET " + columnList (analysisColumns, "@ = ?") + ", " + keepStoredHash + " WHERE id = ?";
    return sql;
}

/** Runs the bound upsert and makes it ready for the next row; the stored row's id, or -1.
    made tells whether the row is new rather than a stored path updated. */
int32_t runUpsert (sqlite3_stmt* stmt, bool* made = nullptr)
{
    // The last inserted id belongs to the connection, not to the statement, so the statement's own
    // connection has to be asked.
    auto* connection = sqlite3_db_handle (stmt);
    // An upsert that updates leaves the last inserted id alone: 0 then marks no insert.
    sqlite3_set_last_insert_rowid (connection, 0);
    int32_t id = -1;
    int rc = sqlite3_step (stmt);
    if (rc == SQLITE_ROW)
    {
        // The id arrives as a result row from RETURNING. One more step is needed to finish the
        // statement, and only SQLITE_DONE from it counts as success; the id read here is dropped
        // otherwise.
        id = sqlite3_column_int (stmt, 0);
        rc = sqlite3_step (stmt);
    }
    // An insert sets the connection's last id to the new row, while an update leaves the 0 set
    // above. A new row 57 gives 57 == 57, so it was made; an update of stored row 12 compares 0
    // with 12, so it was not.
    if (made != nullptr)
        *made = rc == SQLITE_DONE && id > 0 && sqlite3_last_insert_rowid (connection) == id;
    sqlite3_reset (stmt);
    // The texts were bound without a copy and still point into the record, so the bindings are
    // dropped here, while that record is still alive.
    sqlite3_clear_bindings (stmt);
    return rc == SQLITE_DONE ? id : -1;
}

// Wall-clock time in milliseconds: 5 seconds and 250000 microseconds give 5250. The seconds are
// widened to 64 bits before the multiplication, so the product does not overflow a 32-bit type.
int64_t nowMillis()
{
    struct timeval tv;
    gettimeofday (&tv, nullptr);
    return (int64_t) tv.tv_sec * 1000 + tv.tv_usec / 1000;
}

// Folders up to this many files bound a scoped full-text search by their id range.
constexpr int folderBoundsLimit = 20000;

} // namespace

//==============================================================================
namespace
{
// Keys, types, instruments and genres repeat across thousands of rows. juce::String
// shares its text between copies, so a small per-thread cache of recent values
// saves one allocation per such column in long lists.
juce::String sharedText (sqlite3_stmt* stmt, int index)
{
    // The text is fetched before its size, because asking for the text may convert the value, and
    // the size must be that of the UTF-8 form. A NULL and an empty text both come back as an empty
    // string.
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (stmt, index));
    const int bytes = sqlite3_column_bytes (stmt, index);
    if (text == nullptr || bytes <= 0)
        return {};

    // One table of 256 slots per thread, so no lock is needed. A slot holds the latest text that
    // fell on it; two texts sharing a slot just replace one another, which costs an allocation but
    // not a wrong result.
    thread_local juce::String slots[256];
    uint32_t hash = 2166136261u;
    for (int i = 0; i < bytes; ++i)
        hash = (hash ^ (uint8_t) text[i]) * 16777619u;

    // The low eight bits of the hash pick the slot. The hash only chooses where to look: length
    // and bytes are compared in full before the cached text is used, so texts with equal hashes
    // are not mixed up.
    auto& slot = slots[hash & 255];
    if ((int) slot.getNumBytesAsUTF8() == bytes && std::memcmp (slot.toRawUTF8(), text, (size_t) bytes) == 0)
        return slot;

    // Strings handed out earlier from this slot keep their own reference to the old text and are
    // not changed by this.
    slot = juce::String::fromUTF8 (text, bytes);
    return slot;
}
} // namespace

// Reads by position, so the select has to list its columns in exactly this order, from id at 0 to
// the declared track count at 26. This is not the order of fileRowColumns: genre, for one, comes
// before the time signature here. A column added to the select needs its line here, best at the
// end, so that the other positions stay put.
MidiFileRecord SqliteDatabase::recordFromStatement (sqlite3_stmt* s)
{
    MidiFileRecord r;
    r.id = sqlite3_column_int (s, 0);
    r.fileName = columnText (s, 1);
    r.filePath = columnText (s, 2);
    r.watchedFolderId = sqlite3_column_int (s, 3);
    r.relativePath = columnText (s, 4);
    // Values that repeat over many rows go through sharedText. Names, paths and descriptions
    // differ from row to row and are read directly, as they would only push repeated values out of
    // the cache.
    r.key = sharedText (s, 5);
    r.duration = sqlite3_column_double (s, 6);
    r.tempo = sqlite3_column_int (s, 7);
    r.noteCount = sqlite3_column_int (s, 8);
    r.trackCount = sqlite3_column_int (s, 9);
    r.fileSize = sqlite3_column_int64 (s, 10);
    r.lastModified = sqlite3_column_int64 (s, 11);
    r.rating = sqlite3_column_int (s, 12);
    r.description = columnText (s, 13);
    r.octaveOffset = sqlite3_column_int (s, 14);
    r.dateAdded = sqlite3_column_int64 (s, 15);
    r.lastAccessed = sqlite3_column_int64 (s, 16);
    r.lastPlayed = sqlite3_column_int64 (s, 17);
    r.playCount = sqlite3_column_int (s, 18);
    r.instrumentsData = sharedText (s, 19);
    r.midiClassification = sharedText (s, 20);
    r.genre = sharedText (s, 21);
    r.genreSource = sharedText (s, 22);
    r.timeSignature = sharedText (s, 23);
    // A NULL hash reads as 0, the value for "unknown", and the binder of content_hash turns 0 back
    // into NULL. Reading a record and writing it back thus keeps an unknown hash unknown.
    r.contentHash = sqlite3_column_int64 (s, 24);
    r.tracksRead = sqlite3_column_int (s, 25);
    r.tracksDeclared = sqlite3_column_int (s, 26);
    return r;
}

std::unique_ptr<MidiFileRecord> SqliteDatabase::recordPtrFromStatement (sqlite3_stmt* s)
{
    return std::make_unique<MidiFileRecord> (recordFromStatement (s));
}

//==============================================================================
std::unique_ptr<MidiFileRecord> SqliteDatabase::getFileById (int32_t id)
{
    // A null result does not tell a missing row from a failed read. Where that matters,
    // lookUpFileByPath keeps the two apart.
    if (! open || id < 0)
        return {};

    const juce::ScopedReadLock lock (databaseLock);
    try
    {
        auto reader = borrowRead();
        Statement stmt (prepareStatementOnConnection (reader, "SELECT " + recordColumns() + " FROM midi_files WHERE id = ?"));
        if (! stmt)
        {
            setError (DatabaseError::Type::QueryFailed, "Failed to prepare select statement", 0);
            return {};
        }
        sqlite3_bind_int (stmt, 1, id);
        if (sqlite3_step (stmt) == SQLITE_ROW)
            return recordPtrFromStatement (stmt);
    }
    catch (const std::exception& e)
    {
        setError (DatabaseError::Type::QueryFailed, e.what(), 0);
        logDebug ("SqliteDatabase::getFileById: Exception for ID: " + juce::String (id) + " - " + e.what());
    }
    return {};
}

// Flattens the answer of lookUpFileByPath: a failed read and a path without a row both come back
// as null. A caller about to add or delete something because of a null should use the other
// method.
std::unique_ptr<MidiFileRecord> SqliteDatabase::getFileByPath (const juce::String& path)
{
    auto found = lookUpFileByPath (path);
    return found.has_value() ? std::move (*found) : nullptr;
}

// Has three outcomes: nullopt when the library could not be read, a null pointer when the path
// surely has no row, and otherwise the record.
std::optional<std::unique_ptr<MidiFileRecord>> SqliteDatabase::lookUpFileByPath (const juce::String& path)
{
    if (! open)
        return std::nullopt;
    // No file is stored under an empty path, so this is a definite "no row" and not a failed read.
    if (path.isEmpty())
        return std::unique_ptr<MidiFileRecord>();

    const juce::ScopedReadLock lock (databaseLock);
    try
    {
        auto reader = borrowRead();
        Statement stmt (reader, "SELECT " + recordColumns() + " FROM midi_files WHERE file_path = ?");
        if (! stmt)
            return std::nullopt;
        bindText (stmt, 1, path);
        const int rc = sqlite3_step (stmt);
        if (rc == SQLITE_ROW)
            return recordPtrFromStatement (stmt);
        // Finishing without a row is the one result that proves the path is not stored. Any other
        // code, such as a busy or damaged library, falls through to the log and nullopt.
        if (rc == SQLITE_DONE)
            return std::unique_ptr<MidiFileRecord>();
        logInfo ("Database: Failed to read the record of " + path + ": " + errorText (reader));
    }
    catch (const std::exception& e)
    {
        logInfo ("Database: Failed to read the record of " + path + ": " + e.what());
    }
    return std::nullopt;
}

// A failed read looks like an empty library here. Code that deletes or adds rows according to the
// list needs readAllFiles instead.
std::vector<MidiFileRecord> SqliteDatabase::getAllFiles()
{
    return readAllFiles().value_or (std::vector<MidiFileRecord>());
}

// Reads every row in id order, sorts an index of the names and then moves the records into place.
// Returns nullopt unless the read ran to its end.
std::optional<std::vector<MidiFileRecord>> SqliteDatabase::readAllFiles()
{
    if (! open)
        return std::nullopt;

    const juce::ScopedReadLock lock (databaseLock);
    std::vector<MidiFileRecord> records;
    try
    {
        // Counted before borrowing, so that one call never holds two readers.
        records.reserve ((size_t) juce::jmax (0, getTotalFileCount()));
        auto reader = borrowRead();

        // The rows are read in table order and put in name order here: letting SQLite
        // order them costs either a sort of every whole row or one table lookup per row
        // through a name index, both dearer than sorting the names. The order is
        // SQLite's own for ORDER BY file_name (bytes compared, then length), with equal
        // names in id order.
        Statement stmt (prepareStatementOnConnection (reader, "SELECT " + recordColumns() + " FROM midi_files ORDER BY id"));
        if (! stmt)
        {
            setError (DatabaseError::Type::QueryFailed, "Failed to prepare select statement", 0);
            return std::nullopt;
        }

        // The names lie one after another in a single buffer, so the sort compares plain bytes
        // without touching the records. Spans hold offsets instead of pointers, since the buffer
        // may move as it grows: "a.mid" and "bass.mid" give (0, 5) and (5, 8).
        std::string names;
        std::vector<std::pair<size_t, size_t>> nameSpans; // offset and length in names
        nameSpans.reserve (records.capacity());
        int rc;
        while ((rc = sqlite3_step (stmt)) == SQLITE_ROW)
        {
            // The bytes are copied into names before recordFromStatement reads the same column
            // again as text, because a pointer from SQLite may stop being valid after a conversion
            // or the next step.
            const auto* name = static_cast<const char*> (sqlite3_column_blob (stmt, 1));
            const auto bytes = (size_t) juce::jmax (0, sqlite3_column_bytes (stmt, 1));
            nameSpans.emplace_back (names.size(), bytes);
            if (bytes > 0)
                names.append (name, bytes);
            records.push_back (recordFromStatement (stmt));
        }

        // A read broken off part-way is a failure: a short list would make the
        // missing rows look deleted, or their files look new.
        if (rc != SQLITE_DONE)
        {
            setError (DatabaseError::Type::QueryFailed, "Failed to read files: " + errorText (reader), rc);
            logInfo ("Database: getAllFiles failed part-way after " + juce::String ((int) records.size()) + " rows: " + errorText (reader));
            return std::nullopt;
        }

        // After the sort, order[i] is the present index of the record that belongs at place i.
        // Sorting these small numbers avoids moving whole records about during the sort.
        std::vector<uint32_t> order (records.size());
        for (uint32_t i = 0; i < (uint32_t) order.size(); ++i)
            order[i] = i;

        // Compares the bytes both names have and lets the shorter one win a tie, so "bass" comes
        // before "bass2". The sort has to be stable: the rows were read in id order, and that is
        // what leaves equal names in id order.
        std::stable_sort (order.begin(), order.end(), [&] (uint32_t a, uint32_t b) {
            const auto& x = nameSpans[a];
            const auto& y = nameSpans[b];
            const int c = std::memcmp (names.data() + x.first, names.data() + y.first, std::min (x.second, y.second));
            return c != 0 ? c < 0 : x.second < y.second;
        });

        // Put each record in its place by following the permutation's cycles, so the
        // list is never held twice.
        for (uint32_t start = 0; start < (uint32_t) order.size(); ++start)
        {
            // Already in place, either from the start or because an earlier cycle settled it.
            if (order[start] == start)
                continue;

            // Lifting out the first record frees a slot to move into. With order {2, 0, 1} and
            // records A, B, C: A is lifted, C goes to 0, B goes to 2, and A is put down at 1,
            // giving C, A, B.
            auto first = std::move (records[start]);
            uint32_t slot = start;
            for (;;)
            {
                const uint32_t from = order[slot];
                // Marks the slot as settled, so the outer loop does not walk the same cycle again.
                // The old value has to be read first, as it names the record to fetch.
                order[slot] = slot;
                // The cycle is closed: the record wanted here is the one lifted out at the
                // beginning, and records[start] has held another one since the first move.
                if (from == start)
                {
                    records[slot] = std::move (first);
                    break;
                }
                records[slot] = std::move (records[from]);
                slot = from;
            }
        }
    }
    catch (const std::exception& e)
    {
        setError (DatabaseError::Type::QueryFailed, e.what(), 0);
        return std::nullopt;
    }
    return records;
}

// The result is 0 for a closed library and for a failed count as well as for an empty one. It
// suits a display or a reserve, as in readAllFiles, but not a decision that the library is empty.
int32_t SqliteDatabase::getTotalFileCount()
{
    if (! open)
        return 0;

    // Counts the calls of the whole process, over all instances and threads. It is atomic because
    // readers may run at the same time; only the first ten completed calls write their timing to
    // the log.
    static std::atomic<int> calls{0};
    const auto start = juce::Time::getMillisecondCounterHiRes();
    int32_t count = 0;

    try
    {
        auto reader = borrowRead();
        Statement stmt (reader, "SELECT COUNT(*) FROM midi_files");
        if (stmt && sqlite3_step (stmt) == SQLITE_ROW)
            count = sqlite3_column_int (stmt, 0);
    }
    catch (const std::exception&)
    {
        return 0;
    }

    const int call = ++calls;
    if (call <= 10)
        juce::Logger::writeToLog ("[PERF] getTotalFileCount: " + juce::String (juce::Time::getMillisecondCounterHiRes() - start, 1) + "ms (count=" + juce::String (count) + ", call#" + juce::String (call) + ")");
    return count;
}

// Lists the rows whose file is not on disk now. Each row with an absolute path costs a look at the
// file system, so this is slow for a large library or a sluggish share. A file on an unmounted
// drive counts as missing too.
std::vector<MidiFileRecord> SqliteDatabase::getMissingFiles()
{
    if (! open)
        return {};

    // getAllFiles takes the read side again on the same thread, which juce's lock allows. Holding
    // it here as well covers the disk checks that follow the read.
    const juce::ScopedReadLock lock (databaseLock);
    std::vector<MidiFileRecord> missing;
    // The tests run from left to right for a reason: juce::File expects an absolute path, so an
    // empty or relative one is listed as missing before a File is built from it. The list is a
    // temporary of this loop, so its records can be moved out.
    for (auto& record : getAllFiles())
        if (record.filePath.isEmpty() || ! juce::File::isAbsolutePath (record.filePath) || ! juce::File (record.filePath).exists())
            missing.push_back (std::move (record));
    return missing;
}

// The inner LIMIT 1 lets SQLite stop at the first match, so the outer count is 0 or 1. This is
// much cheaper than getFileCountForFolder when only the presence of files matters.
bool SqliteDatabase::hasFilesInFolder (const juce::String& folderPath)
{
    if (! open || folderPath.isEmpty())
        return false;

    const juce::ScopedReadLock lock (databaseLock);
    try
    {
        auto reader = borrowRead();
        Statement stmt (reader, juce::String ("SELECT COUNT(*) FROM (SELECT 1 FROM midi_files WHERE file_path LIKE ?") + likeEscapeClause + " LIMIT 1)");
        if (! stmt)
            return false;
        bindText (stmt, 1, folderPrefixPattern (folderPath));
        return sqlite3_step (stmt) == SQLITE_ROW && sqlite3_column_int (stmt, 0) > 0;
    }
    catch (const std::exception& e)
    {
        setError (DatabaseError::Type::QueryFailed, juce::String ("Failed to check files in folder: ") + e.what(), 0);
    }
    return false;
}

// Counts the rows at every depth below the folder, by path and not by watched folder id. A result
// of 0 may also mean that the count failed.
int32_t SqliteDatabase::getFileCountForFolder (const juce::String& folderPath)
{
    if (! open || folderPath.isEmpty())
        return 0;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    int32_t count = 0;
    try
    {
        auto reader = borrowRead();
        Statement stmt (reader, juce::String ("SELECT COUNT(*) FROM midi_files WHERE file_path LIKE ?") + likeEscapeClause);
        if (! stmt)
            return 0;
        bindText (stmt, 1, folderPrefixPattern (folderPath));
        if (sqlite3_step (stmt) == SQLITE_ROW)
            count = sqlite3_column_int (stmt, 0);
    }
    catch (const std::exception&)
    {
        return 0;
    }

    // Only slow counts are logged, those above 100 ms. The line names just the last part of the
    // path: "/a/b/" is trimmed to "/a/b" and logged as "b".
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
    if (elapsed > 100.0)
        juce::Logger::writeToLog ("[PERF] Folder count query: " + juce::String (elapsed, 1) + "ms (folder=" + folderPath.trimCharactersAtEnd ("/").fromLastOccurrenceOf ("/", false, false) + ", count=" + juce::String (count) + ")");
    return count;
}

//==============================================================================
int32_t SqliteDatabase::addFile (const MidiFileRecord& record)
{
    if (! open)
    {
        logDebug ("[SQL-ADD] ERROR: Database not open");
        return -1;
    }

    int32_t id = -1;
    // Looked up before the write step and then handed to it. The steps inside use this one result
    // for both directions: filling the new record and giving fields back to the row.
    auto away = findAwayTwins ({record});
    const bool ok = runWriteTransaction ("Failed to insert file", [&] (sqlite3* writer) {
        ReusedStatement stmt (reusedStatement (writer, upsertSql()));
        if (! stmt)
            return false;
        // A copy, because the merge writes fields into it and the caller's record is const. It
        // must outlive runUpsert, since its texts are bound without being copied.
        auto written = record;
        const int twin = mergeAwayTwinFields (writer, written, away);
        bindFileRow (stmt, written, allColumns);
        bool made = false;
        id = runUpsert (stmt, &made);
        // The steps run from left to right, and the first one that fails makes the whole add fail.
        // A path that was already stored has made == false and skips both notes, as it is no new
        // row; a new row without a twin (0) skips the second. The return of kept fields is tried
        // in either case.
        return id >= 0 && (! made || noteNewFileRows (writer, {id})) && (! made || twin == 0 || noteCopiedRows (writer, {{id, twin}})) && giveBackKeptFields (writer, {id}, away);
    });

    if (! ok)
        return -1;

    // Inside an explicit transaction the checkpoint could not run anyway.
    if (! transactionActive)
        checkpointWAL();

    // For a path already stored this is the id of the existing row, now updated.
    return id;
}

// Writes the whole record to the row with its id, the path and the user's columns included, but
// not the date added. For writing just the result of a scan there is updateFilesBatch.
bool SqliteDatabase::updateFile (const MidiFileRecord& record)
{
    if (! open || record.id < 0)
        return false;
    bool changed = false;
    auto away = findAwayTwins ({record});
    const bool ok = runWriteTransaction ("Failed to update file", [&] (sqlite3* writer) {
        Statement stmt (writer, updateByIdSql());
        if (! stmt)
            return false;
        // The inner call runs first, binds 25 columns and returns 26, the parameter of "WHERE id =
        // ?".
        sqlite3_bind_int (stmt, bindFileRow (stmt, record, updatedByIdColumns), record.id);
        if (sqlite3_step (stmt) != SQLITE_DONE)
            return false;
        // SQLite counts the rows matched, even when the new values equal the old ones. So 0 means
        // that no row has this id, not that nothing differed.
        changed = sqlite3_changes (writer) > 0;
        // Fields are given back only to a row that exists and whose content is known; with a hash
        // of 0 the step is skipped and the update still succeeds.
        return ! changed || record.contentHash == 0 || giveBackKeptFields (writer, {record.id}, away);
    });

    // The transaction went well but found no row. This is reported as an error here, since the
    // write itself gave none.
    if (ok && ! changed)
    {
        setError (DatabaseError::Type::QueryFailed, "Failed to update file", 0);
        logInfo ("Database: Failed to update file: no such row");
    }
    return ok && changed;
}

std::vector<int32_t> SqliteDatabase::addFilesBatch (const std::vector<MidiFileRecord>& records)
{
    return addFilesBatch (records, nullptr);
}

// The plain case of addFilesReplacing: no row is replaced and no path is leaving, so the count of
// removed rows is of no interest.
std::vector<int32_t> SqliteDatabase::addFilesBatch (const std::vector<MidiFileRecord>& records,
                                                    std::vector<MidiFingerprint>* fingerprints,
                                                    std::vector<GalaxyVectorRecord>* vectors)
{
    int removed = 0;
    return addFilesReplacing (records, fingerprints, vectors, {}, {}, removed);
}

// Adds or updates the records in one transaction, stores their fingerprints and vectors if given,
// and removes the rows they replace. On success ids[i] belongs to records[i]. On failure the list
// is empty, though fileId values may already have been set in the caller's fingerprints and
// vectors, so these are worth using only when ids came back.
std::vector<int32_t> SqliteDatabase::addFilesReplacing (const std::vector<MidiFileRecord>& records,
                                                        std::vector<MidiFingerprint>* fingerprints,
                                                        std::vector<GalaxyVectorRecord>* vectors,
                                                        const std::vector<RowReplaced>& replaced,
                                                        const juce::StringArray& leavingPaths, int& removedCount)
{
    // Set before the first early return, so the caller does not read a leftover number.
    removedCount = 0;
    if (! open || records.empty())
        return {};

    // The lists are matched by index, so one of another length would tie a fingerprint or vector
    // to the wrong file or be read past its end. The whole batch is refused before anything is
    // written.
    if ((fingerprints != nullptr && fingerprints->size() != records.size()) || (vectors != nullptr && vectors->size() != records.size()))
    {
        recordWriteFailure (nullptr, "Batch insert failed", "one fingerprint and vector per file expected");
        return {};
    }

    std::vector<int32_t> ids;
    auto away = findAwayTwins (records);
    leaveOut (away, leavingPaths);
    const bool ok = runWriteTransaction ("Batch insert failed", [&] (sqlite3* writer) {
        // Starts over whenever the step runs, so a repeated run cannot leave ids of a row set that
        // was rolled back.
        ids.clear();
        ids.reserve (records.size());
        std::vector<int32_t> madeIds;
        std::vector<std::pair<int32_t, int32_t>> copies; // (new row, the away twin it copied)
        MidiFileRecord written;

        // Each statement is prepared once for the whole batch; a row only binds and steps.
        Statement insert (writer, upsertSql());
        Statement fingerprint, vector;
        if (fingerprints != nullptr)
            fingerprint = Statement (writer, fingerprintUpsertSql);
        if (vectors != nullptr)
            vector = Statement (writer, galaxyVectorUpsertSql);

        // A list that was not passed has no statement, and that is no failure. Only a statement
        // that is needed and could not be prepared stops the batch.
        if (! insert || (fingerprints != nullptr && ! fingerprint) || (vectors != nullptr && ! vector))
            return false;

        for (size_t i = 0; i < records.size(); ++i)
        {
            // Points at the caller's record unless a twin supplied fields. Copying a record with
            // all its texts is saved for batches that have away twins to look at.
            const auto* record = &records[i];
            int twin = 0;
            if (! away.paths.empty())
            {
                written = records[i];
                // written is declared outside the loop and changes again only in the next round,
                // after runUpsert has dropped the bindings that point into it.
                if ((twin = mergeAwayTwinFields (writer, written, away)) != 0)
                    record = &written;
            }
            bindFileRow (insert, *record, allColumns);
            bool made = false;
            const auto id = runUpsert (insert, &made);
            if (id < 0)
            {
                logDebug ("[BATCH-INSERT] ERROR: Failed to insert file '" + records[i].fileName + "': " + errorText (writer));
                return false;
            }
            // Pushed for updated rows too, because noteReplacingRows uses a record's index to find
            // its id here. A path listed twice in the batch gives the same id twice; the second
            // time the row is merely updated and made is false.
            ids.push_back (id);
            if (made)
                madeIds.push_back (id);
            if (made && twin != 0)
                copies.emplace_back (id, twin);

            if (fingerprints != nullptr)
            {
                // The id is written into the caller's fingerprint even when the fingerprint is too
                // empty to get a row of its own.
                auto& fp = (*fingerprints)[i];
                fp.fileId = id;
                // One with nothing to compare with gets no row.
                if (! (fp.melodyIntervals.empty() && fp.rhythmOnsets.empty()))
                {
                    bindFingerprint (fingerprint, fp);
                    if (! stepAndReset (fingerprint))
                        return false;
                }
            }

            // An empty vector is skipped altogether, so its fileId keeps the value it came with.
            if (vectors != nullptr && ! (*vectors)[i].vector.empty())
            {
                auto& row = (*vectors)[i];
                row.fileId = id;
                bindGalaxyVector (vector, row);
                if (! stepAndReset (vector))
                    return false;
            }
        }
        // The order matters. New rows are noted before noteReplacingRows marks them in
        // new_file_rows. The marks stand while fields are given back and while the old rows are
        // deleted, and removeReplacedRows clears them at its end. A failure in one of these steps
        // undoes the inserts as well.
        return noteNewFileRows (writer, madeIds) && noteCopiedRows (writer, copies) && noteReplacingRows (writer, replaced, ids) &&
               giveBackKeptFields (writer, ids, away) && removeReplacedRows (writer, replaced, removedCount);
    });

    if (! ok)
    {
        removedCount = 0;
        return {};
    }

    logDebug ("Batch inserted " + juce::String ((int) ids.size()) + " files");
    return ids;
}

// Marks which old row each new one replaces, in a single statement. With ids {40, 41, 42} and
// replaced entries (record 0, id 7) and (record 2, id 9) the text becomes [[40,7],[42,9]]: the new
// id first, the old one second.
bool SqliteDatabase::noteReplacingRows (sqlite3* writer, const std::vector<RowReplaced>& replaced, const std::vector<int32_t>& ids)
{
    if (replaced.empty())
        return true;
    juce::String pairs ("[");
    for (const auto& row : replaced)
        if (row.record < ids.size())
            pairs << (pairs.length() > 1 ? ",[" : "[") << ids[row.record] << "," << row.id << "]";
    // Because the text starts as "[", a length above 1 means a pair is already there and a comma
    // is due. An entry whose record index lies beyond ids is left out.
    pairs << "]";
    // A library without the kept tables has no new rows to mark.
    Statement mark (writer, "UPDATE new_file_rows SET replaces = json_extract(j.value, '$[1]') FROM json_each(?) j WHERE new_file_rows.file_id = json_extract(j.value, '$[0]')");
    // The statement cannot be prepared when new_file_rows does not exist, and that counts as
    // success.
    if (! mark)
        return true;
    bindText (mark, 1, pairs);
    return sqlite3_step (mark) == SQLITE_DONE;
}

// Deletes the replaced rows in chunks, as each id takes a parameter of its own and a statement can
// hold only so many. It runs inside the caller's transaction, so a false here undoes the chunks
// before it too.
bool SqliteDatabase::removeReplacedRows (sqlite3* writer, const std::vector<RowReplaced>& replaced, int& removed)
{
    removed = 0;
    if (replaced.empty())
        return true;
    for (size_t start = 0; start < replaced.size(); start += removeChunkSize)
    {
        const auto end = std::min (replaced.size(), start + removeChunkSize);
        juce::StringArray marks;
        for (auto i = start; i < end; ++i)
            marks.add ("?");
        const auto list = "(" + marks.joinIntoString (",") + ")";
        // Rows leaving together take no fields of one another on the way; a library
        // without the kept tables has no new rows to leave.
        for (const juce::String table : {"new_file_rows WHERE file_id", "midi_files WHERE id"})
        {
            // The loop's text holds both the table and the column: two ids give "DELETE FROM
            // midi_files WHERE id IN (?,?)".
            Statement stmt (writer, "DELETE FROM " + table + " IN " + list);
            // Only new_file_rows may be absent; a delete on midi_files that cannot be prepared is
            // a real failure.
            if (! stmt && table.startsWith ("new_file_rows"))
                continue;
            if (! stmt)
                return false;
            // Parameters start again at 1 in each chunk, hence the offset from start.
            for (auto i = start; i < end; ++i)
                sqlite3_bind_int (stmt, (int) (i - start) + 1, replaced[i].id);
            if (sqlite3_step (stmt) != SQLITE_DONE)
                return false;
        }
        // Counts the rows of the statement that ran last. midi_files stands second in the loop
        // above so that this is the number of files removed, not of notes.
        removed += sqlite3_changes (writer);
    }
    // A new row whose old row took nothing to it (it held no field) is a new row like any.
    if (Statement clear (writer, "UPDATE new_file_rows SET replaces = NULL WHERE replaces IS NOT NULL"); clear && sqlite3_step (clear) != SQLITE_DONE)
        return false;
    return true;
}

// Puts rows back with their old ids where these are free. It is a plain insert and not the upsert,
// so a path that is already stored keeps its row unchanged. An empty list succeeds without a
// write.
bool SqliteDatabase::restoreFileRows (const std::vector<MidiFileRecord>& records)
{
    if (! open)
        return false;
    if (records.empty())
        return true;

    // The library's own rows, not new files: they take no kept fields and are no
    // candidates for another row's, and keep the ids every view knows them by.
    static const juce::String sql = "INSERT INTO midi_files (" + columnList (allColumns, "@") + ", id) VALUES (" + columnList (allColumns, "?") + ", ?)";
    return runWriteTransaction ("Restoring file rows failed", [&] (sqlite3* writer) {
        Statement insert (writer, sql);
        if (! insert)
            return false;
        for (const auto& record : records)
        {
            // The 26 columns come first, so the id is parameter 27. Without a positive id it stays
            // unbound, which SQLite reads as NULL, and the row gets a fresh id.
            const int idParameter = bindFileRow (insert, record, allColumns);
            if (record.id > 0)
                sqlite3_bind_int (insert, idParameter, record.id);
            int rc = sqlite3_step (insert);
            // The conflict may come from the id or from the path, and the code does not say which.
            // Trying again without the id settles it: if that fails as well, the path is the one
            // taken.
            if (rc == SQLITE_CONSTRAINT && record.id > 0)
            {
                // Its id taken by another row: a new one.
                sqlite3_reset (insert);
                // Resetting a statement keeps its bindings, so the other 26 values are still in
                // place and only the id changes.
                sqlite3_bind_null (insert, idParameter);
                rc = sqlite3_step (insert);
            }
            sqlite3_reset (insert);
            sqlite3_clear_bindings (insert);
            // A conflict undoes just its own insert, and the transaction goes on with the next
            // record. Other errors give up the whole restore.
            if (rc == SQLITE_CONSTRAINT)
                logInfo ("SqliteDatabase: " + record.filePath + " is listed twice; its first row is kept");
            else if (rc != SQLITE_DONE)
                return false;
        }
        return true;
    });
}

void SqliteDatabase::leaveOut (AwayTwins& away, const juce::StringArray& leavingPaths)
{
    // A row leaving gives its fields to its own new row as it leaves, not a copy to each
    // file with its bytes: its file is gone, not away.
    if (leavingPaths.isEmpty())
        return;
    // The paths are thinned out first, because the pass below keeps a twin only if its path is
    // still among them. If no path is left, addFilesReplacing sees an empty set and skips the
    // merge for its records.
    for (const auto& path : leavingPaths)
        away.paths.erase (path);
    for (auto& [content, twins] : away.twinsByContent)
        twins.erase (std::remove_if (twins.begin(), twins.end(), [&away] (const auto& twin) { return away.paths.count (twin.second) == 0; }), twins.end());
}

bool SqliteDatabase::updateFilesBatch (std::vector<MidiFileRecord> records, const juce::StringArray& leavingPaths)
{
    if (! open || records.empty())
        return false;

    // A library busy in another process is tried a few times before the batch fails.
    auto away = findAwayTwins (records);
    // Paths that leave with this batch are taken out before the write step, so their rows do not
    // count as away when the fields are given back.
    leaveOut (away, leavingPaths);
    return runWriteTransaction (
        "Batch update failed", [&] (sqlite3* writer) {
            Statement stmt (writer, updateAnalysisSql());
            if (! stmt)
                return false;

            std::vector<int32_t> hashed; // a row that learns its content may be a file come back
            for (const auto& record : records)
            {
                // A record without a stored row is passed over and does not fail the batch. A row
                // deleted in the meantime is no failure either: its update simply matches nothing.
                if (record.id < 0)
                    continue;
                // Thirteen values are bound first, so the id becomes parameter 14. The record's
                // rating, description and genre are ignored, whatever they hold.
                sqlite3_bind_int (stmt, bindFileRow (stmt, record, analysisWrite), record.id);
                const bool done = sqlite3_step (stmt) == SQLITE_DONE;
                sqlite3_reset (stmt);
                sqlite3_clear_bindings (stmt);
                if (! done)
                    return false;
                // A hash of 0 tells nothing about the content, so such a row cannot be recognised
                // as a file come back.
                if (record.contentHash != 0)
                    hashed.push_back (record.id);
            }
            return giveBackKeptFields (writer, hashed, away);
        },
        3);
}

// True only if a row was stamped: a path the library does not know gives false, just like a failed
// write.
bool SqliteDatabase::stampLastModified (const juce::String& path, int64_t lastModified)
{
    if (! open || path.isEmpty())
        return false;
    return runWrite (
               "UPDATE midi_files SET last_modified = ? WHERE file_path = ?", [&] (sqlite3_stmt* s) {
                   sqlite3_bind_int64 (s, 1, lastModified);
                   bindText (s, 2, path);
               },
               "Failed to stamp file") > 0;
}

// Runs one statement for many rows, split into steps with a transaction call for each. Were
// rowsPerWriteStep 100, then 250 rows would go as 0 to 99, 100 to 199 and 200 to 249, so a long
// job does not hold the library in one go. On failure the result is -1, although steps finished
// earlier are not undone here.
int SqliteDatabase::runWriteSteps (const juce::String& failureMessage, const char* sql, size_t rows,
                                   const std::function<void (sqlite3_stmt*, size_t)>& bindRow)
{
    if (! open)
        return -1;

    int total = 0;
    for (size_t begin = 0; begin < rows; begin += rowsPerWriteStep)
    {
        const auto end = std::min (rows, begin + rowsPerWriteStep);
        int changed = 0;
        const bool ok = runWriteTransaction (failureMessage, [&] (sqlite3* writer) {
            // Reset inside the step, so a repeated run does not count its rows twice. The total
            // grows only after the step has succeeded.
            changed = 0;
            Statement stmt (writer, sql);
            if (! stmt)
                return false;
            for (auto row = begin; row < end; ++row)
            {
                // bindRow gets the index within the whole list, not within the step. It has to set
                // every parameter, since the values of the row before stay bound after the reset.
                bindRow (stmt, row);
                if (sqlite3_step (stmt) != SQLITE_DONE)
                    return false;
                // A row that matches nothing adds 0, so the total can be smaller than the number
                // of rows asked for without anything having failed.
                changed += sqlite3_changes (writer);
                sqlite3_reset (stmt);
            }
            return true;
        });

        if (! ok)
            return -1;
        total += changed;
    }
    return total;
}

// The pair holds path and time, while the statement wants the time first, hence the swapped order
// of the two binds.
int SqliteDatabase::stampLastModified (const std::vector<std::pair<juce::String, int64_t>>& stamps)
{
    return runWriteSteps ("Failed to stamp files", "UPDATE midi_files SET last_modified = ? WHERE file_path = ?",
                          stamps.size(), [&] (sqlite3_stmt* stmt, size_t row) {
                              sqlite3_bind_int64 (stmt, 1, stamps[row].second);
                              bindText (stmt, 2, stamps[row].first);
                          });
}

int SqliteDatabase::stampFiles (const std::vector<FileStamp>& stamps)
{
    return runWriteSteps ("Failed to stamp files", "UPDATE midi_files SET file_size = ?, last_modified = ? WHERE file_path = ?",
                          stamps.size(), [&] (sqlite3_stmt* stmt, size_t row) {
                              sqlite3_bind_int64 (stmt, 1, stamps[row].fileSize);
                              sqlite3_bind_int64 (stmt, 2, stamps[row].lastModified);
                              bindText (stmt, 3, stamps[row].filePath);
                          });
}

// Two passes over the same paths: first the notes in new_file_rows go, for the whole list, then
// the file rows. The first pass finds the ids through midi_files, so it could not run after the
// second.
int SqliteDatabase::removeFilesByPath (const juce::StringArray& paths)
{
    // Rows leaving together take no fields of one another: a byte twin added since the
    // library opened, moved off with its folder, would take its sibling's.
    const auto bind = [&] (sqlite3_stmt* stmt, size_t row) { bindText (stmt, 1, paths[(int) row]); };
    // The result is not looked at: a library without the note table still has its file rows
    // deleted. The number returned below counts file rows alone.
    runWriteSteps ("Failed to note the rows leaving", "DELETE FROM new_file_rows WHERE file_id = (SELECT id FROM midi_files WHERE file_path = ?)",
                   (size_t) paths.size(), bind);
    return runWriteSteps ("Failed to delete files by path", "DELETE FROM midi_files WHERE file_path = ?", (size_t) paths.size(), bind);
}

// Having no notes to delete gives 0 and counts as success, as does an empty list; only -1 is a
// failure.
bool SqliteDatabase::noteRowsLeaving (const std::vector<int32_t>& ids)
{
    return runWriteSteps ("Failed to note the rows leaving", "DELETE FROM new_file_rows WHERE file_id = ?", ids.size(),
                          [&] (sqlite3_stmt* stmt, size_t row) { sqlite3_bind_int (stmt, 1, ids[row]); }) >= 0;
}

bool SqliteDatabase::removeFile (int32_t id)
{
    if (! open || id < 0)
        return false;

    // Asked first, so that the text is not put together when nobody will read it.
    if (debugEnabled())
        logDebug ("Database: Removing file with ID " + juce::String (id));

    return runWrite (
               "DELETE FROM midi_files WHERE id = ?", [&] (sqlite3_stmt* s) { sqlite3_bind_int (s, 1, id); },
               "Failed to delete file") > 0;
}

bool SqliteDatabase::removeFileByPath (const juce::String& path)
{
    if (! open || path.isEmpty())
        return false;
    return runWrite (
               "DELETE FROM midi_files WHERE file_path = ?", [&] (sqlite3_stmt* s) { bindText (s, 1, path); },
               "Failed to delete file by path") > 0;
}

// Deletes in chunks, each in a transaction call of its own. If a later chunk fails the result is
// -1, although earlier chunks may be gone already, so a caller should read the library again after
// a failure.
int SqliteDatabase::removeFilesByIds (const std::vector<int32_t>& ids, UserFields userFields)
{
    if (! open)
        return -1;

    const bool forget = userFields == UserFields::forget;
    int deleted = 0;
    for (size_t start = 0; start < ids.size(); start += removeChunkSize)
    {
        const auto end = juce::jmin (ids.size(), start + removeChunkSize);
        juce::StringArray marks;
        for (auto i = start; i < end; ++i)
            marks.add ("?");

        int changed = -1;
        const bool ok = runWriteTransaction ("Batch delete failed", [&] (sqlite3* writer) {
            // When the user's fields are to be forgotten, keeping them is switched off just for
            // this delete. It is switched on again before the same transaction ends, and failing
            // to do so fails the chunk.
            if (forget && ! setKeepsUserFields (writer, false))
                return false;
            Statement stmt (writer, "DELETE FROM midi_files WHERE id IN (" + marks.joinIntoString (",") + ")");
            if (! stmt)
                return false;
            for (auto i = start; i < end; ++i)
                sqlite3_bind_int (stmt, (int) (i - start) + 1, ids[i]);
            if (sqlite3_step (stmt) != SQLITE_DONE)
                return false;
            // Read straight after the delete, because switching the setting back may run a
            // statement of its own and change this count.
            changed = sqlite3_changes (writer);
            return ! forget || setKeepsUserFields (writer, true);
        });
        if (! ok)
            changed = -1;

        if (changed < 0)
            return -1;
        deleted += changed;
    }

    logDebug ("Batch deleted " + juce::String (deleted) + " files");
    if (deleted > 10000)
        logInfo ("Large deletion detected (" + juce::String (deleted) + " files). Consider running database VACUUM to reclaim space.");
    return deleted;
}

bool SqliteDatabase::updateTempo (int32_t id, int32_t bpm)
{
    if (! open || id < 0)
        return false;
    return runWrite (
               "UPDATE midi_files SET tempo = ? WHERE id = ?", [&] (sqlite3_stmt* s) {
                   sqlite3_bind_int (s, 1, bpm);
                   sqlite3_bind_int (s, 2, id);
               },
               "Failed to update tempo") > 0;
}

bool SqliteDatabase::updateRating (int32_t id, int32_t rating)
{
    // A rating outside 0 to 5 is refused, not clamped: 6 gives false and the stored rating stays.
    if (! open || rating > 5 || rating < 0 || id < 0)
        return false;
    return runWrite (
               "UPDATE midi_files SET rating = ? WHERE id = ?", [&] (sqlite3_stmt* s) {
                   sqlite3_bind_int (s, 1, rating);
                   sqlite3_bind_int (s, 2, id);
               },
               "Failed to update rating") > 0;
}

// An empty description is accepted and clears the stored one. The result is false if no row has
// this path.
bool SqliteDatabase::updateDescriptionByPath (const juce::String& path, const juce::String& description)
{
    if (! open || path.isEmpty())
        return false;
    return runWrite (
               "UPDATE midi_files SET description = ? WHERE file_path = ?", [&] (sqlite3_stmt* s) {
                   bindText (s, 1, description);
                   bindText (s, 2, path);
               },
               "Failed to update description") > 0;
}

// Renames a row in place, so its id, ratings, notes and statistics stay with it, which deleting
// and adding would not ensure. With removeAsGone a row already at the new path is deleted first;
// otherwise such a row blocks the move and the result is false. True means that exactly this row
// now has the new path.
bool SqliteDatabase::moveFileRow (const juce::String& fromPath, const juce::String& toPath, RowAtTarget atTarget)
{
    if (! open || fromPath.isEmpty() || toPath.isEmpty() || fromPath == toPath)
        return false;

    bool moved = false;
    const bool ok = runWriteTransaction ("Failed to move file row", [&] (sqlite3* writer) {
        bool removedAtTarget = false;
        if (atTarget == RowAtTarget::removeAsGone)
        {
            // The moving row is its file's own: it takes none of the fields the gone row
            // leaves behind, which wait for that row's file.
            // (A library without the kept tables has no new rows either.)
            if (Statement settle (writer, "DELETE FROM new_file_rows WHERE file_id = (SELECT id FROM midi_files WHERE file_path = ?)"); settle)
            {
                bindText (settle, 1, fromPath);
                if (sqlite3_step (settle) != SQLITE_DONE)
                    return false;
            }
            // The EXISTS test protects the row at the target: if no row has the old path there is
            // nothing to move, and the target is not deleted for a move that cannot happen.
            Statement remove (writer, "DELETE FROM midi_files WHERE file_path = ?2 AND EXISTS (SELECT 1 FROM midi_files WHERE file_path = ?1)");
            if (! remove)
                return false;
            bindText (remove, 1, fromPath);
            bindText (remove, 2, toPath);
            if (sqlite3_step (remove) != SQLITE_DONE)
                return false;
            // Remembered for later, since what is kept by path for the gone row must then be put
            // aside too.
            removedAtTarget = sqlite3_changes (writer) > 0;
        }

        // Both paths hold as many characters: the stored relative path is the same
        // number of characters at the end of the new path.
        Statement update (writer, "UPDATE midi_files SET file_path = ?1, file_name = ?2, "
                                  "relative_path = CASE WHEN ifnull(relative_path, '') = '' THEN relative_path "
                                  "ELSE substr(?1, length(?1) - length(relative_path) + 1) END "
                                  "WHERE file_path = ?3 AND NOT EXISTS (SELECT 1 FROM midi_files WHERE file_path = ?1)");
        if (! update)
            return false;
        // Example for the relative path: "old/a.mid" has 9 characters and the new path
        // "/m/new/a.mid" has 12, so the text from character 12 - 9 + 1 = 4 is taken, which is
        // "new/a.mid".
        bindText (update, 1, toPath);
        bindText (update, 2, toPath.fromLastOccurrenceOf ("/", false, false));
        bindText (update, 3, fromPath);
        if (sqlite3_step (update) != SQLITE_DONE)
            return false;
        // Nothing changes if the old path has no row or a row still holds the new path. The step
        // then ends well without noting a move, and the method returns false.
        moved = sqlite3_changes (writer) > 0;
        if (! moved)
            return true;

        // What is kept by path beside the library (the loop region) follows the row. The
        // gone row's waits aside for its file; a row that leaves a name another file has
        // now gives it back what waited aside for that file.
        std::vector<std::pair<juce::String, juce::String>> moves;
        // The order of the entries matters. Moving A to B over a gone row gives (B, aside of B),
        // then (A, B): B has to be emptied before A's data lands there. With refuse it is (A, B),
        // then (aside of A, A), so A's own data has left before the older data returns.
        if (removedAtTarget)
            moves.emplace_back (toPath, keptAsidePath (toPath));
        moves.emplace_back (fromPath, toPath);
        if (atTarget == RowAtTarget::refuse)
            moves.emplace_back (keptAsidePath (fromPath), fromPath);
        // Written in the same transaction as the new path, so a renamed row is not stored without
        // the note that what is kept by path must follow it.
        Statement told (writer, "INSERT INTO user_field_moves (from_path, to_path) VALUES (?, ?)");
        if (! told)
            return false;
        for (const auto& [from, to] : moves)
        {
            bindText (told, 1, from);
            bindText (told, 2, to);
            if (! stepAndReset (told))
                return false;
        }
        return true;
    });
    return ok && moved;
}

bool SqliteDatabase::updateOctaveOffsetByPath (const juce::String& path, int32_t octaveOffset)
{
    // The offset must lie between -4 and 4, both included; other values are refused and the stored
    // one stays.
    if (! open || path.isEmpty() || octaveOffset < -4 || octaveOffset > 4)
        return false;
    return runWrite (
               "UPDATE midi_files SET octave_offset = ? WHERE file_path = ?", [&] (sqlite3_stmt* s) {
                   sqlite3_bind_int (s, 1, octaveOffset);
                   bindText (s, 2, path);
               },
               "Failed to update octave offset") > 0;
}

// One play at the present moment; addPlays does the work and checks the id.
bool SqliteDatabase::updatePlaybackTracking (int32_t id)
{
    return addPlays (id, 1, nowMillis());
}

// Adds a number of plays at once and moves the two times only forward. With a stored last play of
// 900, two plays at 500 leave the time at 900 and raise the count by 2. The two-argument MAX gives
// NULL if one side is NULL, so COALESCE is needed for files not played before.
bool SqliteDatabase::addPlays (int32_t id, int32_t plays, juce::int64 lastPlayedMillis)
{
    if (! open || id < 0 || plays < 1)
        return false;
    // Plays kept while the library file was missing are saved later: an older play must
    // not move the times back.
    return runWrite (
               "UPDATE midi_files SET last_played = MAX(COALESCE(last_played, 0), ?1), "
               "last_accessed = MAX(COALESCE(last_accessed, 0), ?1), "
               "play_count = COALESCE(play_count, 0) + ?2 WHERE id = ?3",
               [&] (sqlite3_stmt* s) {
                   // ?1 appears in both time columns, so this one bind sets the last play and the
                   // last access.
                   sqlite3_bind_int64 (s, 1, lastPlayedMillis);
                   sqlite3_bind_int (s, 2, plays);
                   sqlite3_bind_int (s, 3, id);
               },
               "Failed to update play statistics") > 0;
}

//==============================================================================
// Watched folders

WatchedFolder SqliteDatabase::folderFromStatement (sqlite3_stmt* s)
{
    // Read by position, in the order of folderColumns below. The two have to be changed together,
    // or a value lands in the wrong field without an error.
    WatchedFolder f;
    f.id = sqlite3_column_int (s, 0);
    f.folderPath = columnText (s, 1);
    f.displayName = columnText (s, 2);
    f.enabled = sqlite3_column_int (s, 3) != 0;
    f.dateAdded = sqlite3_column_int64 (s, 4);
    f.lastScan = sqlite3_column_int64 (s, 5);
    f.fileCount = sqlite3_column_int (s, 6);
    f.isOnline = sqlite3_column_int (s, 7) != 0;
    f.isDrum = sqlite3_column_int (s, 8) != 0;
    return f;
}

namespace
{
// The select list that folderFromStatement expects: nine columns, from id at 0 to is_drum at 8.
// The display order is not among them; it shows only in the order of the rows.
const char* const folderColumns = "id, folder_path, display_name, enabled, date_added, last_scan, file_count, is_online, is_drum";
}

// Records the device a newly added folder lies on, within the transaction that adds the folder. It
// returns true on every path, so a folder that is offline or cannot be examined is still added.
bool SqliteDatabase::storeVolumeOfNewFolder (sqlite3* writer, const juce::String& folderPath, int32_t watchedFolderId)
{
    auto path = folderPath;
    // Trailing slashes are cut so that one folder is kept under one spelling: "/a/b//" becomes
    // "/a/b". A lone "/" stays as it is.
    while (path.length() > 1 && path.endsWithChar ('/'))
        path = path.dropLastCharacters (1);

    // Added now, its first scan knows every drive mounted inside it.
    if (Statement known (writer, "INSERT OR IGNORE INTO watched_folder_mounts_known (watched_folder_id) VALUES (?)"); known)
    {
        sqlite3_bind_int (known, 1, watchedFolderId);
        sqlite3_step (known);
    }

    struct stat info
    {
    };
    if (path.isEmpty() || ! FileNameBytes::statPath (path, info) || ! S_ISDIR (info.st_mode))
        return true; // nothing to keep: a later look decides

    // The folder is added all the same when this fails: the first scan keeps the device.
    // A drive kept there already (a mount point inside another watched folder) stays
    // the one kept: another drive mounted there now is not taken for it.
    Statement insert (writer, "INSERT OR IGNORE INTO folder_volumes (folder_path, watched_folder_id, device) VALUES (?, ?, ?)");
    if (insert)
    {
        bindText (insert, 1, path);
        sqlite3_bind_int (insert, 2, watchedFolderId);
        // The device number of the file system that holds the folder at this moment. If a row for
        // the path exists already, OR IGNORE leaves its device as it was.
        sqlite3_bind_int64 (insert, 3, (int64_t) info.st_dev);
        if (sqlite3_step (insert) != SQLITE_DONE)
            logInfo ("Database: the volume of " + path + " could not be kept: " + errorText (writer));
    }
    return true;
}

// Empties the table that storeVolumeOfNewFolder fills, for all folders at once. False means that
// no write connection was free or the delete failed.
bool SqliteDatabase::forgetMountsLearnedByAdding()
{
    auto writer = pool->getWriteConnection();
    return writer && executeSQLOnConnection (writer, "DELETE FROM watched_folder_mounts_known");
}

// Runs learn for the first caller only. The flag is raised before learn starts, so a learn that
// throws is not run again. A second caller waits at the lock until the first is done and then
// returns. learn must not call this method itself, because the mutex is not recursive.
void SqliteDatabase::learnVolumesOncePerOpen (const std::function<void()>& learn)
{
    const std::lock_guard<std::mutex> learning (volumeLearningLock);
    if (std::exchange (volumesLearned, true) || ! open)
        return;
    learn();
}

int32_t SqliteDatabase::addWatchedFolder (const WatchedFolder& folder)
{
    if (! open)
        return -1;

    int32_t id = -1;
    const bool ok = runWriteTransaction ("Failed to insert watched folder", [&] (sqlite3* writer) {
        // A new folder goes to the end of the list: with display orders 0, 1 and 2 it gets 3. In
        // an empty table MAX is NULL, and COALESCE makes the first order 0.
        Statement stmt (writer, "INSERT INTO watched_folders (folder_path, display_name, enabled, date_added, last_scan, "
                                "file_count, is_online, is_drum, display_order) VALUES (?, ?, ?, ?, ?, ?, ?, ?, "
                                "(SELECT COALESCE(MAX(display_order) + 1, 0) FROM watched_folders))");
        if (! stmt)
            return false;
        bindText (stmt, 1, folder.folderPath);
        bindText (stmt, 2, folder.displayName);
        sqlite3_bind_int (stmt, 3, folder.enabled ? 1 : 0);
        sqlite3_bind_int64 (stmt, 4, folder.dateAdded);
        sqlite3_bind_int64 (stmt, 5, folder.lastScan);
        sqlite3_bind_int (stmt, 6, folder.fileCount);
        sqlite3_bind_int (stmt, 7, folder.isOnline ? 1 : 0);
        sqlite3_bind_int (stmt, 8, folder.isDrum ? 1 : 0);
        if (sqlite3_step (stmt) != SQLITE_DONE)
            return false;
        // Taken at once, because storeVolumeOfNewFolder inserts rows through the same connection
        // and would change the last inserted id.
        id = (int32_t) sqlite3_last_insert_rowid (writer);

        // The volume the folder lies on now, when it is added, is its own: a later scan
        // finding it on another device finds its volume unmounted.
        return storeVolumeOfNewFolder (writer, folder.folderPath, id);
    });

    if (! ok)
        return -1;

    // Not inside an explicit transaction, where the insert is not committed yet and a checkpoint
    // could do nothing for it.
    if (! transactionActive)
        if (auto writer = pool->getWriteConnection())
            checkpointOwnFile (writer, SQLITE_CHECKPOINT_FULL);
    (void) readAllWatchedFolders(); // kept, should the file be lost in place
    // After the write step has succeeded, so the journal is told of the folder as it is stored.
    journalWatchedFolders();
    return id;
}

// Tells the journal each stored folder with its place in the list. The place is the index in the
// ordered result, so gaps in display_order vanish: orders 0, 2 and 5 are told as 0, 1 and 2.
// Without a journal nothing happens.
void SqliteDatabase::journalWatchedFolders()
{
    auto* journal = folderJournal.load();
    if (journal == nullptr)
        return;
    // A failed read tells nothing: the journal only ever hears of a folder's removal
    // from the removal itself.
    if (const auto folders = readAllWatchedFolders())
        for (size_t i = 0; i < folders->size(); ++i)
            journal->watchFolder ((*folders)[i].folderPath, (*folders)[i].displayName, (int) i);
}

// Writes the folder's fields but neither its date added nor its place in the list, which stay as
// stored. An unknown id changes nothing.
void SqliteDatabase::updateWatchedFolder (const WatchedFolder& folder)
{
    if (! open || folder.id < 0)
        return;
    runWrite (
        "UPDATE watched_folders SET folder_path = ?, display_name = ?, enabled = ?, last_scan = ?, "
        "file_count = ?, is_online = ?, is_drum = ? WHERE id = ?",
        [&] (sqlite3_stmt* s) {
            bindText (s, 1, folder.folderPath);
            bindText (s, 2, folder.displayName);
            sqlite3_bind_int (s, 3, folder.enabled ? 1 : 0);
            sqlite3_bind_int64 (s, 4, folder.lastScan);
            sqlite3_bind_int (s, 5, folder.fileCount);
            sqlite3_bind_int (s, 6, folder.isOnline ? 1 : 0);
            sqlite3_bind_int (s, 7, folder.isDrum ? 1 : 0);
            sqlite3_bind_int (s, 8, folder.id);
        },
        "Failed to update watched folder", RowRule::anyCount);
    // The journal gets what a fresh read finds and not the folder passed in, so a failed update
    // does not reach it.
    journalWatchedFolders();
}

bool SqliteDatabase::updateWatchedFolderOnlineStatus (int32_t id, bool online)
{
    if (! open || id < 0)
        return false;
    return runWrite (
               "UPDATE watched_folders SET is_online = ? WHERE id = ?", [&] (sqlite3_stmt* s) {
                   sqlite3_bind_int (s, 1, online ? 1 : 0);
                   sqlite3_bind_int (s, 2, id);
               },
               "Failed to update folder online status") > 0;
}

// Removes a watched folder with its files, except those that another watched folder also covers.
// The return value says whether the folder's own row was deleted; the clean-up of the journal and
// the shrinking of the file come after that and do not change it.
bool SqliteDatabase::removeWatchedFolder (int32_t id)
{
    if (! open || id < 0)
        return false;

    // Both are read before the delete, since afterwards the rows that tell them are gone. The
    // count decides about the shrinking, the path is needed for the journal.
    int fileCount = 0;
    juce::String folderPath;
    {
        // The block ends before the write step begins, so neither the lock nor the read connection
        // is still held by this method while it writes.
        const juce::ScopedReadLock lock (databaseLock);
        auto reader = pool->getReadConnection (1000);
        if (! reader)
            return false;
        Statement stmt (reader, "SELECT COUNT(*) FROM midi_files WHERE watched_folder_id = ?");
        if (stmt)
        {
            sqlite3_bind_int (stmt, 1, id);
            if (sqlite3_step (stmt) == SQLITE_ROW)
                fileCount = sqlite3_column_int (stmt, 0);
        }
        Statement pathOf (reader, "SELECT folder_path FROM watched_folders WHERE id = ?");
        if (pathOf)
        {
            sqlite3_bind_int (pathOf, 1, id);
            if (sqlite3_step (pathOf) == SQLITE_ROW)
                folderPath = columnText (pathOf, 0);
        }
    }

    // The folder's rows and everything that refers to them go together or not at all.
    bool removed = false;
    const bool ok = runWriteTransaction ("Failed to remove watched folder", [&] (sqlite3* writer) {
        // Files that also lie inside another watched folder (one added around or inside
        // this one) stay in the library with that folder, the nearest one around them,
        // keeping the user's ratings and notes.
        const char* const steps[] = {
            "UPDATE midi_files SET watched_folder_id = (SELECT w.id FROM watched_folders w WHERE w.id <> ?1 AND "
            "substr (midi_files.file_path, 1, length (w.folder_path) + 1) = w.folder_path || '/' "
            "ORDER BY length (w.folder_path) DESC LIMIT 1) "
            "WHERE watched_folder_id = ?1 AND EXISTS (SELECT 1 FROM watched_folders w WHERE w.id <> ?1 AND "
            "substr (midi_files.file_path, 1, length (w.folder_path) + 1) = w.folder_path || '/')",
            "DELETE FROM galaxy_layout WHERE file_id IN (SELECT id FROM midi_files WHERE watched_folder_id = ?)",
            "DELETE FROM galaxy_vectors WHERE file_id IN (SELECT id FROM midi_files WHERE watched_folder_id = ?)",
            "DELETE FROM midi_fingerprints WHERE file_id IN (SELECT id FROM midi_files WHERE watched_folder_id = ?)",
            "DELETE FROM collection_membership WHERE file_id IN (SELECT id FROM midi_files WHERE watched_folder_id = ?)",
            "DELETE FROM midi_files WHERE watched_folder_id = ?",
            "DELETE FROM drum_subfolder_paths WHERE watched_folder_id = ?",
            "DELETE FROM watched_folders WHERE id = ?",
        };

        // The order of the steps carries the logic. Files moved to another folder no longer match
        // the id and so escape the deletes. Dependent rows are found through midi_files and must
        // go before it. With "/m" removed and "/m/jazz" still watched, "/m/jazz/a.mid" moves to
        // the latter, while "/m/jazz2/a.mid" does not, as the slash is compared too.
        for (auto* sql : steps)
        {
            Statement stmt (writer, sql);
            if (! stmt)
                return false;
            // The first statement uses ?1 several times and the others have a single "?", so one
            // bind serves each of them.
            sqlite3_bind_int (stmt, 1, id);
            if (sqlite3_step (stmt) != SQLITE_DONE)
                return false;
        }
        // Holds the count of the last statement in the list, so the delete from watched_folders
        // has to stay at the end.
        removed = sqlite3_changes (writer) > 0; // the folder's own row
        return true;
    });

    if (! ok)
        return false;
    (void) readAllWatchedFolders(); // kept, should the file be lost in place
    // Told only when the row was really deleted. Listing the remaining folders afterwards could
    // not express this, as the journal does not take a folder's absence from the list as its
    // removal.
    if (auto* journal = folderJournal.load(); journal != nullptr && removed && folderPath.isNotEmpty())
        journal->unwatchFolder (folderPath);
    journalWatchedFolders();

    // The count was taken before the removal, so it includes files that went over to another
    // folder. More than 1000 of them start the shrinking, which may take a while, before this
    // method returns.
    if (removed && fileCount > 1000)
    {
        logDebug ("Large folder removed (" + juce::String (fileCount) + " files). Running automatic VACUUM to reclaim space...");
        const juce::File file (databasePath);
        const auto before = open ? file.getSize() : 0;
        if (! vacuumDatabase())
        {
            logDebug ("Automatic VACUUM failed. You can manually run it from Misc -> Shrink Database");
        }
        else
        {
            const auto after = file.getSize();
            // Bytes to megabytes: going from 31457280 to 10485760 bytes frees 20971520, logged as
            // 20.0 MB.
            logDebug ("Automatic VACUUM completed. Space reclaimed: " + juce::String ((double) (before - after) / 1048576.0, 1) + " MB");
        }
    }

    return removed;
}

// Compares the path exactly, so it must be spelled as it was stored, without an extra slash. Null
// also comes back if no read connection was free.
std::unique_ptr<WatchedFolder> SqliteDatabase::getWatchedFolderByPath (const juce::String& path)
{
    if (! open || path.isEmpty())
        return {};

    auto reader = pool->getReadConnection (1000);
    if (! reader)
        return {};
    Statement stmt (reader, juce::String ("SELECT ") + folderColumns + " FROM watched_folders WHERE folder_path = ?");
    if (! stmt)
        return {};
    bindText (stmt, 1, path);
    if (sqlite3_step (stmt) == SQLITE_ROW)
        return std::make_unique<WatchedFolder> (folderFromStatement (stmt));
    return {};
}

// Runs a folder query whose select list must be folderColumns. A list is returned only when the
// read reached its end; an error part-way gives nullopt, because a shortened list would look as if
// folders had been removed.
std::optional<std::vector<WatchedFolder>> SqliteDatabase::readFolders (const juce::String& sql)
{
    if (! open)
        return std::nullopt;

    std::vector<WatchedFolder> folders;
    auto reader = pool->getReadConnection (1000);
    if (! reader)
        return std::nullopt;

    Statement stmt (reader, sql);
    if (! stmt)
    {
        logDebug ("Failed to prepare watched folder query: " + errorText (reader));
        return std::nullopt;
    }

    int rc;
    while ((rc = sqlite3_step (stmt)) == SQLITE_ROW)
        folders.push_back (SqliteDatabase::folderFromStatement (stmt));

    if (rc != SQLITE_DONE)
        return std::nullopt;
    return folders;
}

// Reads the folders in the user's order and keeps a copy in lastKnownFolders. Some callers drop
// the result and want only that refresh.
std::optional<std::vector<WatchedFolder>> SqliteDatabase::readAllWatchedFolders()
{
    auto folders = readFolders (juce::String ("SELECT ") + folderColumns + " FROM watched_folders ORDER BY display_order, display_name");
    if (folders.has_value())
    {
        std::lock_guard<std::mutex> lock (knownFoldersLock);
        // Replaced only after a full read. When the library cannot be read, the last good list
        // stays, which is what it is there for.
        lastKnownFolders = *folders;
    }
    return folders;
}

// Leaves lastKnownFolders alone, since this list lacks the disabled folders and would make them
// look forgotten.
std::optional<std::vector<WatchedFolder>> SqliteDatabase::readEnabledWatchedFolders()
{
    return readFolders (juce::String ("SELECT ") + folderColumns + " FROM watched_folders WHERE enabled = 1 "
                                                                   "ORDER BY display_order, display_name");
}

// An empty list can also stand for a failed read. cleanupOrphanedFiles refuses an empty list for
// that reason.
std::vector<WatchedFolder> SqliteDatabase::getAllWatchedFolders()
{
    return readAllWatchedFolders().value_or (std::vector<WatchedFolder>());
}

std::vector<WatchedFolder> SqliteDatabase::getEnabledWatchedFolders()
{
    return readEnabledWatchedFolders().value_or (std::vector<WatchedFolder>());
}

// Shared by the lists that differ only in their conditions. clauses is SQL placed after the table
// name, from WHERE to LIMIT, and bind must set each parameter used in it. operation serves just
// the messages. An empty list means that nothing matched; nullopt means that the read failed.
std::optional<std::vector<MidiFileRecord>> SqliteDatabase::readRecordList (const juce::String& clauses,
                                                                           const std::function<void (sqlite3_stmt*)>& bind,
                                                                           const juce::String& operation)
{
    const juce::ScopedReadLock lock (databaseLock);
    auto reader = pool->getReadConnection (1000);
    if (! reader)
    {
        logInfo ("Database: " + operation + " found no free read connection");
        return std::nullopt;
    }
    Statement stmt (prepareStatementOnConnection (reader, "SELECT " + recordColumns() + " FROM midi_files " + clauses));
    if (! stmt)
        return std::nullopt;
    // Called once, before the first step; parameters cannot be changed while the statement is
    // delivering rows.
    bind (stmt);

    std::vector<MidiFileRecord> records;
    int rc;
    while ((rc = sqlite3_step (stmt)) == SQLITE_ROW)
        records.push_back (recordFromStatement (stmt));

    // A read broken off part-way is a failure, never a shorter folder.
    if (rc != SQLITE_DONE)
    {
        setError (DatabaseError::Type::QueryFailed, "Failed to read files (" + operation + "): " + errorText (reader), rc);
        logInfo ("Database: " + operation + " failed part-way after " + juce::String ((int) records.size()) + " rows: " + errorText (reader));
        return std::nullopt;
    }
    return records;
}

std::vector<MidiFileRecord> SqliteDatabase::getFilesByWatchedFolder (int32_t folderId)
{
    return readFilesByWatchedFolder (folderId).value_or (std::vector<MidiFileRecord>());
}

std::optional<std::vector<MidiFileRecord>> SqliteDatabase::readFilesByWatchedFolder (int32_t folderId)
{
    if (! open)
        return std::nullopt;
    // No folder has a negative id, so the answer is surely empty and not a failed read.
    if (folderId < 0)
        return std::vector<MidiFileRecord>();

    return readRecordList (
        "WHERE watched_folder_id = ? ORDER BY file_name", [&] (sqlite3_stmt* stmt) { sqlite3_bind_int (stmt, 1, folderId); },
        "getFilesByWatchedFolder");
}

std::optional<std::vector<MidiFileRecord>> SqliteDatabase::readFilesUnderFolder (const juce::String& folderPath)
{
    if (! open || folderPath.isEmpty())
        return std::nullopt;

    // Paths inside "/a/b" sort between "/a/b/" and "/a/b0" ('0' follows '/'), so the
    // unique path index gives exactly the folder's rows as one range.
    auto base = folderPath;
    // Without this a path given as "/a/b/" would look for rows starting with "/a/b//" and find
    // none.
    while (base.length() > 1 && base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    return readRecordList (
        "WHERE file_path >= ? AND file_path < ? ORDER BY file_path", [&] (sqlite3_stmt* stmt) {
            // For "/a/b" the range takes in "/a/b/c.mid" and deeper paths. "/a/b.mid" sorts before
            // it, as '.' comes before '/', and "/a/bc/x.mid" sorts after it, as 'c' comes after
            // '0'.
            bindText (stmt, 1, base + "/");
            bindText (stmt, 2, base + "0");
        },
        "readFilesUnderFolder");
}

// Collects the distinct folder ids by jumping from one to the next greater one, not by reading all
// rows. Rows with ids 3, 3, 3 and 7 take three steps: 3, then 7, then the end. Rows without a
// folder id are not found, since NULL is not greater than anything.
std::optional<std::vector<int>> SqliteDatabase::folderIdsOfRows()
{
    const juce::ScopedReadLock lock (databaseLock);
    auto reader = pool->getReadConnection (1000);
    if (! reader)
        return std::nullopt;
    Statement next (reader, "SELECT watched_folder_id FROM midi_files WHERE watched_folder_id > ? ORDER BY watched_folder_id LIMIT 1");
    if (! next)
        return std::nullopt;

    std::vector<int> ids;
    int64_t after = std::numeric_limits<int64_t>::min();
    for (;;)
    {
        // A statement must be reset before it can be bound again. The first time round this does
        // nothing.
        sqlite3_reset (next);
        sqlite3_bind_int64 (next, 1, after);
        const int rc = sqlite3_step (next);
        if (rc == SQLITE_DONE)
            return ids;
        if (rc != SQLITE_ROW)
            return std::nullopt;
        after = sqlite3_column_int64 (next, 0);
        ids.push_back ((int) after);
    }
}

// Deletes the rows whose watched folder is gone. It builds a list of ids to keep and removes the
// rest, so a doubt has to end with an id on that list. It does nothing when the folders are not
// known for certain.
void SqliteDatabase::cleanupOrphanedFiles (const std::vector<WatchedFolder>& folders,
                                           const std::function<bool (const juce::File&)>& isKnownMissingFolder)
{
    if (! open)
        return;

    // An empty list can only mean that the folders could not be read: never take it
    // as "no folders" and delete the whole library.
    if (folders.empty())
    {
        logInfo ("SqliteDatabase: cleanupOrphanedFiles called without folders - nothing deleted");
        return;
    }

    // Read afresh from the library, because the caller's list may lack folders that are still
    // watched, such as disabled ones.
    const auto watched = readAllWatchedFolders();
    if (! watched)
    {
        logInfo ("SqliteDatabase: cleanupOrphanedFiles could not read the watched folders - nothing deleted");
        return;
    }

    // A folder left out of the list still keeps its rows while it is watched and
    // either disabled or still there (or unreachable, as a drive behind a dropped
    // share): only a folder known to be gone from the disk loses them.
    std::vector<int> keep;
    for (const auto& folder : folders)
        keep.push_back (folder.id);

    for (const auto& folder : *watched)
    {
        if (std::find (keep.begin(), keep.end(), folder.id) != keep.end())
            continue;

        // Three things must hold before a folder loses its rows: it is enabled, its path is
        // absolute, and the caller's check says that it is gone. A disabled folder is kept without
        // asking the check at all.
        const bool gone = folder.enabled && juce::File::isAbsolutePath (folder.folderPath) && isKnownMissingFolder (juce::File (folder.folderPath));
        if (! gone)
            keep.push_back (folder.id);
    }

    // Most opens have no such rows: the folders the rows name, one index step each,
    // show that without the delete's walk over every row.
    if (const auto named = folderIdsOfRows())
        if (std::all_of (named->begin(), named->end(), [&] (int id) { return std::find (keep.begin(), keep.end(), id) != keep.end(); }))
            return;

    // With 1 and 2 to keep, rows of folder 5 go. The ids travel as one JSON text in a single
    // parameter, so their number does not run into the parameter limit. If the ids in use could
    // not be read above, this still runs, as the list to keep is complete by then.
    runWrite (
        "DELETE FROM midi_files WHERE watched_folder_id NOT IN (SELECT value FROM json_each(?))",
        [&] (sqlite3_stmt* stmt) { bindText (stmt, 1, idListJson (keep)); },
        "Failed to clean up orphaned files", RowRule::anyCount);
}

// Counts the files of the enabled folders in the given list, going by the flags the caller passes
// and not by the stored ones. A result of 0 can also mean that no reader was free.
int32_t SqliteDatabase::getActiveFileCount (const std::vector<WatchedFolder>& folders)
{
    if (! open)
        return 0;

    std::vector<int> ids;
    for (const auto& folder : folders)
        if (folder.enabled)
            ids.push_back (folder.id);

    if (ids.empty())
        return 0;

    const juce::ScopedReadLock lock (databaseLock);
    auto reader = pool->getReadConnection (1000);
    if (! reader)
        return 0;
    Statement stmt (reader, "SELECT COUNT(*) FROM midi_files WHERE watched_folder_id IN (SELECT value FROM json_each(?))");
    if (! stmt)
        return 0;
    bindText (stmt, 1, idListJson (ids));
    const int count = sqlite3_step (stmt) == SQLITE_ROW ? sqlite3_column_int (stmt, 0) : 0;
    juce::Logger::writeToLog ("SqliteDatabase: Active file count: " + juce::String (count));
    return count;
}

std::vector<juce::String> SqliteDatabase::getAllDrumSubfolderPaths()
{
    if (! open)
        return {};

    const juce::ScopedReadLock lock (databaseLock);
    std::vector<juce::String> paths;
    auto reader = pool->getReadConnection (1000);
    if (! reader)
        return paths;
    Statement stmt (reader, "SELECT subfolder_path FROM drum_subfolder_paths WHERE subfolder_path IS NOT NULL");
    if (! stmt)
        return paths;
    while (sqlite3_step (stmt) == SQLITE_ROW)
        paths.push_back (columnText (stmt, 0));
    return paths;
}

//==============================================================================
// Full-text search

juce::String SqliteDatabase::escapeLike (const juce::String& text)
{
    // Puts a backslash before the characters LIKE treats specially: "50%_a" becomes "50\%\_a". The
    // result is right only in a statement that carries likeEscapeClause. The 8 spare bytes leave
    // room for a few escapes without growing the text.
    juce::String out;
    out.preallocateBytes ((size_t) text.getNumBytesAsUTF8() + 8);
    for (auto c : text)
    {
        // The backslash itself is on the list, or a typed one would act on the character after it
        // and be lost from the search.
        if (c == '\\' || c == '%' || c == '_')
            out << '\\';
        out << juce::String::charToString (c);
    }
    return out;
}

// Turns typed text into an FTS5 expression in which each word must occur. "bass-line fu" becomes
// "bass" "line" "fu"* with each word in quotes. The last word matches as a beginning, so results
// appear while it is still being typed. An empty result means there is nothing to search for.
juce::String SqliteDatabase::buildMatchExpression (const juce::String& query)
{
    // A hyphen separates words here, so both halves are searched on their own.
    const auto text = query.replaceCharacter ('-', ' ').trim();
    if (text.isEmpty())
        return {};

    // Each typed word becomes one quoted FTS5 string, so that nothing typed is ever
    // read as FTS5 syntax; a word typed with a trailing "*" stays a prefix.
    const bool userMarked = text.containsChar ('*') || text.containsChar ('"');
    juce::StringArray words;
    words.addTokens (text, " \t\r\n", "");
    words.removeEmptyStrings();

    juce::StringArray terms;
    bool lastIsPrefix = false;
    for (const auto& word : words)
    {
        const bool prefix = word.endsWithChar ('*');
        // Stars and quotes are removed wherever they stand in the word. A quote left inside would
        // end the quoted string early and let the rest be read as syntax.
        const auto bare = word.removeCharacters ("*\"");
        // A word made only of stars or quotes leaves nothing, and an empty quoted string is no
        // search term.
        if (bare.isEmpty())
            continue;
        terms.add ("\"" + bare + "\"" + (prefix ? "*" : ""));
        lastIsPrefix = prefix;
    }

    if (terms.isEmpty())
        return {};

    // A star or quote typed anywhere shows that the user marks words by hand, so nothing is added:
    // fu* bass gives "fu"* "bass", where bass matches as a whole word.
    if (! userMarked && ! lastIsPrefix)
        terms.set (terms.size() - 1, terms[terms.size() - 1] + "*");

    return terms.joinIntoString (" ");
}

// Chooses the kind of search. A search that includes the path uses LIKE, since the full-text query
// below does not ask for paths; other searches use the full-text index and return the best matches
// first. LIKE also steps in when the full-text statement cannot be prepared.
std::vector<MidiFileRecord> SqliteDatabase::searchFiles (const juce::String& query, const SearchContext* context)
{
    if (! open || query.isEmpty())
        return {};

    const juce::ScopedReadLock lock (databaseLock);

    try
    {
        if (context != nullptr && context->searchInPath)
        {
            const bool folderScope = context->type == SearchContext::Folder && context->folderPath.isNotEmpty();
            return searchFilesLike (query, true, folderScope ? context->folderPath : juce::String());
        }

        // Checked before the query is built: text such as "--" or "*" leaves no term, and the
        // answer is no files instead of an error from MATCH.
        const auto expression = buildMatchExpression (query);
        if (expression.isEmpty())
            return {};

        const bool scoped = context != nullptr && context->type == SearchContext::Folder && context->folderPath.isNotEmpty();

        // A collection is searched within its own files: the global top rows of a common
        // word would leave most of a large collection's matches out.
        const bool inCollection = context != nullptr && context->type == SearchContext::Collection && ! context->collectionFileIds.empty();

        std::vector<MidiFileRecord> records;
        bool prepared = false;
        {
            // The block gives the reader back before the fallback below borrows one of its own, so
            // one search does not hold two.
            auto reader = borrowRead();
            juce::String sql;
            if (scoped)
            {
                // Ranking scores every match before the folder test sees it. The folder's
                // lowest and highest ids (read from the path index) bound the rows the
                // full-text engine visits; the folder test itself still decides. A folder
                // without rows gives an empty range. Reading the bounds of a very large
                // folder would cost more than it saves: past folderBoundsLimit rows the
                // range is left open.
                const juce::String inFolder = juce::String ("file_path LIKE ?2") + likeEscapeClause;
                // A folder whose ids run from 40 to 95 gives lo 40 and hi 95; one without rows
                // gives 1 and 0, which no id satisfies. Fetching at most folderBoundsLimit + 1
                // rows is just enough to see that the limit is passed. Being materialized, the
                // bounds are worked out once although two conditions read them.
                const juce::String limit (folderBoundsLimit);
                sql << "WITH bounds AS MATERIALIZED (SELECT "
                    << "CASE WHEN COUNT(*) > " << limit << " THEN -9223372036854775808 ELSE COALESCE(MIN(id), 1) END AS lo, "
                    << "CASE WHEN COUNT(*) > " << limit << " THEN 9223372036854775807 ELSE COALESCE(MAX(id), 0) END AS hi "
                    << "FROM (SELECT id FROM midi_files WHERE " << inFolder << " LIMIT " << (folderBoundsLimit + 1) << ")) ";
            }
            // The full-text table's rowid is the file's id, which is what joins a match to its
            // record.
            sql << "SELECT " << recordColumns ("m.") << " FROM midi_files m JOIN midi_files_fts "
                << "ON m.id = midi_files_fts.rowid WHERE midi_files_fts MATCH ?1";
            // ?2 is the folder pattern in one branch and the collection's id list in the other.
            // The two cannot both apply, as the context has a single type, and the binding below
            // follows the same branches.
            if (scoped)
                sql << " AND m.file_path LIKE ?2" << likeEscapeClause
                    << " AND midi_files_fts.rowid >= (SELECT lo FROM bounds) AND midi_files_fts.rowid <= (SELECT hi FROM bounds)";
            else if (inCollection)
                sql << " AND m.id IN (SELECT value FROM json_each(?2))";
            // Best match first, cut at 2000 rows. Because of the cut, the folder or collection has
            // to be tested inside the query; filtering the result afterwards could lose matches
            // that ranked lower.
            sql << " ORDER BY rank LIMIT 2000";

            Statement stmt (prepareStatementOnConnection (reader, sql));
            if (stmt)
            {
                prepared = true;
                bindText (stmt, 1, expression);
                if (scoped)
                {
                    // An absolute path is brought into juce's full form before the pattern is made
                    // from it. Anything else is used as given.
                    auto folder = context->folderPath;
                    if (juce::File::isAbsolutePath (folder))
                        folder = juce::File (folder).getFullPathName();
                    bindText (stmt, 2, folderPrefixPattern (folder));
                }
                else if (inCollection)
                {
                    bindText (stmt, 2, idListJson (context->collectionFileIds));
                }
                records = readRecords (stmt, 2000);
            }
        }

        // A search that ran and found nothing ends here with an empty list. Only a statement that
        // could not be prepared goes on to the fallback.
        if (prepared)
            return records;

        juce::Logger::writeToLog ("FTS5 query failed: " + getLastError().message + " - using LIKE fallback");
        return searchFilesLike (query, false, {});
    }
    catch (const std::exception&)
    {
        return {};
    }
}

// Finds the text anywhere in the name, description or instruments, and in the path on request. A
// pattern that starts with "%" cannot use an index, so rows are tested one by one. The order is by
// name, as LIKE gives no ranking.
std::vector<MidiFileRecord> SqliteDatabase::searchFilesLike (const juce::String& query, bool includePath, const juce::String& folderPath)
{
    if (! open)
        return {};

    try
    {
        auto reader = borrowRead();
        const juce::String esc = likeEscapeClause;
        juce::String sql = "SELECT " + recordColumns() + " FROM midi_files WHERE (file_name LIKE ?1" + esc + " OR description LIKE ?1" + esc + " OR instruments_data LIKE ?1" + esc;
        if (includePath)
            sql << " OR file_path LIKE ?1" << esc;
        // The brackets hold the OR tests together. Without them the folder condition would bind to
        // the last test alone, and matches in other folders would get through.
        sql << ")";
        if (folderPath.isNotEmpty())
            sql << " AND file_path LIKE ?2" << esc;
        sql << " ORDER BY file_name";

        Statement stmt (prepareStatementOnConnection (reader, sql));
        if (! stmt)
            return {};

        // Typed text is matched literally: LIKE wildcards in it are escaped.
        bindText (stmt, 1, "%" + escapeLike (query.removeCharacters ("\"")) + "%");
        // ?2 exists only if the folder condition was added above, so both places have to test the
        // same thing.
        if (folderPath.isNotEmpty())
            bindText (stmt, 2, folderPrefixPattern (folderPath));
        return readRecords (stmt);
    }
    catch (const std::exception&)
    {
        return {};
    }
}
