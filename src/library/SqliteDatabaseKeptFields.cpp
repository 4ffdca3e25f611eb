#include "SqliteDatabaseInternal.h"
#include "platform/FileNameBytes.h"

#include <sys/stat.h>

#include <array>

using namespace SqliteDetail;

// A row removed because its file seemed gone (a rescan, a folder check, the start-up
// clean-up) leaves the user's fields behind in kept_user_fields, keyed by the path and
// by the content (size and hash). A trigger does the keeping, so that every way a row
// is removed is covered without each one knowing of it; the writes that make a row or
// learn its content give the fields back (giveBackKeptFields), only ever to a row new
// to the library: a row that was there before never takes another row's fields.
namespace
{
// Kept rows beyond this many, oldest first, are forgotten: the table stays small even
// when a whole drive of rated files is removed again and again.
constexpr int keptRowLimit = 100000;

const char* const createKeptTable =
    "CREATE TABLE IF NOT EXISTS kept_user_fields ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "file_path TEXT UNIQUE NOT NULL, "
    "file_size INTEGER, "
    "content_hash INTEGER, "
    "rating INTEGER, "
    "description TEXT, "
    "octave_offset INTEGER, "
    "date_added INTEGER, "
    "last_accessed INTEGER, "
    "last_played INTEGER, "
    "play_count INTEGER, "
    "genre TEXT, "
    "genre_source TEXT, "
    "midi_classification TEXT, "
    "collections TEXT, "
    "kept_at INTEGER NOT NULL, "
    "tempo INTEGER, "
    "key TEXT, "
    "note_count INTEGER, "
    "duration REAL)";

// Added to a kept table made before they were kept: what a row without a hash is known by.
const char* const keptAnalysisColumns[][2] = {{"tempo", "INTEGER"}, {"key", "TEXT"}, {"note_count", "INTEGER"}, {"duration", "REAL"}};

const char* const otherStatements[] = {
    "CREATE INDEX IF NOT EXISTS idx_kept_user_fields_content ON kept_user_fields(content_hash, file_size)",
    "CREATE INDEX IF NOT EXISTS idx_midi_files_content ON midi_files(content_hash) WHERE content_hash IS NOT NULL",
    // Holds its one row only inside a removal the user asked for: nothing is kept then.
    "CREATE TABLE IF NOT EXISTS kept_user_fields_off (id INTEGER PRIMARY KEY CHECK (id = 1))",
    // A marker left by a removal that did not finish must not switch keeping off for good.
    "DELETE FROM kept_user_fields_off",
    // Where fields went to a file at another path: what is kept by path outside the
    // library (the loop regions) follows them there (takeUserFieldMoves).
    "CREATE TABLE IF NOT EXISTS user_field_moves (id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "from_path TEXT NOT NULL, to_path TEXT NOT NULL)",
    // The rows made since the library was opened that took nothing kept: the only rows
    // that may still take a removed row's fields (a file moved, its new place scanned
    // first). One that got a copy of an away row's fields names that row: should it go
    // as gone after all, the file moved, and what is kept by path follows it.
    "CREATE TABLE IF NOT EXISTS new_file_rows (file_id INTEGER PRIMARY KEY, copied_from INTEGER)",
    "DELETE FROM new_file_rows",
};

const char* const copiedFromColumn = "copied_from";
const char* const copiedFromIndex = "CREATE INDEX IF NOT EXISTS idx_new_file_rows_copied ON new_file_rows(copied_from) WHERE copied_from IS NOT NULL";

// Moves nobody took beyond this many, oldest first, are forgotten. As many as can be
// kept: every file of a scan that comes back elsewhere has its move told.
constexpr int moveRowLimit = keptRowLimit;

// The row m holds a user field of its own.
juce::String hasUserFields (const juce::String& m)
{
    return "(COALESCE(" + m + ".rating, 0) <> 0 OR COALESCE(" + m + ".description, '') <> '' OR COALESCE(" + m + ".octave_offset, 0) <> 0 "
                                                                                                                 "OR COALESCE(" +
           m + ".play_count, 0) > 0 OR COALESCE(" + m + ".last_played, 0) > 0 OR " + m + ".genre_source = 'manual' "
                                                                                         "OR EXISTS (SELECT 1 FROM collection_membership WHERE file_id = " +
           m + ".id))";
}

// What the scan stores of a file's music, for a kept row made before its hash was known;
// a row without notes says too little to go by.
juce::String sameAnalysis (const juce::String& a, const juce::String& b)
{
    return "(" + a + ".note_count > 0 AND " + a + ".file_size = " + b + ".file_size AND " + a + ".tempo IS " + b + ".tempo AND " + a + ".key IS " + b + ".key AND " + a + ".note_count IS " + b + ".note_count AND " + a + ".duration IS " + b + ".duration)";
}

/** The user's fields of the kept row k merged into a row: only fields still at their
    default take the kept value, the play count and last use take the larger, the date
    added the earlier, and the type, which analysis also writes, comes back only with the
    same content. */
const char* const mergeKeptFields =
    "rating = CASE WHEN COALESCE(midi_files.rating, 0) = 0 THEN k.rating ELSE midi_files.rating END, "
    "description = CASE WHEN COALESCE(midi_files.description, '') = '' THEN k.description ELSE midi_files.description END, "
    "octave_offset = CASE WHEN COALESCE(midi_files.octave_offset, 0) = 0 THEN k.octave_offset ELSE midi_files.octave_offset END, "
    "play_count = MAX(COALESCE(midi_files.play_count, 0), COALESCE(k.play_count, 0)), "
    "date_added = CASE WHEN COALESCE(k.date_added, 0) > 0 AND k.date_added < midi_files.date_added THEN k.date_added ELSE midi_files.date_added END, "
    "last_accessed = MAX(COALESCE(midi_files.last_accessed, 0), COALESCE(k.last_accessed, 0)), "
    "last_played = MAX(COALESCE(midi_files.last_played, 0), COALESCE(k.last_played, 0)), "
    "genre = CASE WHEN k.genre_source = 'manual' AND midi_files.genre_source IS NOT 'manual' THEN k.genre ELSE midi_files.genre END, "
    "genre_source = CASE WHEN k.genre_source = 'manual' THEN 'manual' ELSE midi_files.genre_source END, "
    "midi_classification = CASE WHEN midi_files.content_hash IS NOT NULL AND k.content_hash IS midi_files.content_hash "
    "AND k.file_size IS midi_files.file_size THEN k.midi_classification ELSE midi_files.midi_classification END";

/** The statements giving the kept row chosen by keptId to the row chosen by targetId
    (both single-value subqueries or parameters, NULL for none) and forgetting the kept
    row. The collections go first, the row's fields next, and the kept row last, so each
    step still finds what the ones before it read. */
std::array<juce::String, 4> giveBackSteps (const juce::String& targetId, const juce::String& keptId)
{
    return {"INSERT OR IGNORE INTO collection_membership (file_id, collection_id) SELECT " + targetId + ", value FROM json_each((SELECT collections FROM kept_user_fields WHERE id = " + keptId + ")) WHERE " + targetId + " IS NOT NULL",
            "UPDATE midi_files SET " + juce::String (mergeKeptFields) + " FROM (SELECT * FROM kept_user_fields WHERE id = " + keptId + ") AS k WHERE midi_files.id = " + targetId,
            "INSERT INTO user_field_moves (from_path, to_path) SELECT k.file_path, m.file_path FROM kept_user_fields k, "
            "midi_files m WHERE k.id = " +
                keptId + " AND m.id = " + targetId + " AND k.file_path <> m.file_path",
            "DELETE FROM kept_user_fields WHERE id = " + keptId + " AND " + targetId + " IS NOT NULL"};
}

const juce::String trimMoves = "DELETE FROM user_field_moves WHERE id <= (SELECT MAX(id) FROM user_field_moves) - " + juce::String (moveRowLimit);

juce::String giveBack (const juce::String& targetId, const juce::String& keptId)
{
    juce::String steps;
    for (const auto& step : giveBackSteps (targetId, keptId))
        steps << step << "; ";
    return steps;
}

struct Trigger
{
    juce::String name;
    juce::String sql;
};

std::vector<Trigger> keptFieldTriggers()
{
    // A row new to the library, made after this one, with the same content (the file
    // moved and its new place was scanned first) takes the fields at once. Rows the user
    // edited leave the new rows first, so the choice cannot change between the steps.
    const juce::String newSameContent = "CASE WHEN old.content_hash IS NOT NULL THEN "
                                        "(SELECT m.id FROM midi_files m WHERE m.content_hash = old.content_hash AND m.file_size = old.file_size "
                                        "AND m.id > old.id AND EXISTS (SELECT 1 FROM new_file_rows WHERE file_id = m.id AND copied_from IS NULL) ORDER BY m.id DESC LIMIT 1) "
                                        "ELSE (SELECT m.id FROM new_file_rows n JOIN midi_files m ON m.id = n.file_id WHERE n.copied_from IS NULL AND m.id > old.id AND " +
                                        sameAnalysis ("m", "old") + " ORDER BY m.id DESC LIMIT 1) END";
    // Two statements rather than one with OR, so that the hash's index serves the first.
    const juce::String editedByHash = "DELETE FROM new_file_rows WHERE copied_from IS NULL AND file_id IN (SELECT m.id FROM midi_files m "
                                      "WHERE m.content_hash = old.content_hash AND EXISTS (SELECT 1 FROM new_file_rows WHERE file_id = m.id) AND " +
                                      hasUserFields ("m") + ")";
    const juce::String editedByAnalysis = "DELETE FROM new_file_rows WHERE old.content_hash IS NULL AND copied_from IS NULL AND file_id IN "
                                          "(SELECT m.id FROM new_file_rows n JOIN midi_files m ON m.id = n.file_id WHERE " +
                                          sameAnalysis ("m", "old") + " AND " + hasUserFields ("m") + ")";

    juce::String keep;
    keep << "CREATE TRIGGER midi_files_keep_user_fields BEFORE DELETE ON midi_files WHEN " << hasUserFields ("old")
         << " AND NOT EXISTS (SELECT 1 FROM kept_user_fields_off) BEGIN "
         << "INSERT OR REPLACE INTO kept_user_fields (file_path, file_size, content_hash, rating, description, "
            "octave_offset, date_added, last_accessed, last_played, play_count, genre, genre_source, "
            "midi_classification, collections, kept_at, tempo, key, note_count, duration) "
            "VALUES (old.file_path, old.file_size, old.content_hash, old.rating, old.description, old.octave_offset, "
            "old.date_added, old.last_accessed, old.last_played, old.play_count, old.genre, old.genre_source, "
            "old.midi_classification, "
            "(SELECT json_group_array(collection_id) FROM collection_membership WHERE file_id = old.id), "
            "CAST(strftime('%s', 'now') AS INTEGER) * 1000, old.tempo, old.key, old.note_count, old.duration); "
         << editedByHash << "; " << editedByAnalysis << "; "
         << giveBack ("(" + newSameContent + ")", "(SELECT id FROM kept_user_fields WHERE file_path = old.file_path)")
         // Only a row that took the fields leaves the new rows: the kept row is gone then.
         << "DELETE FROM new_file_rows WHERE file_id = (" << newSameContent << ") AND NOT EXISTS (SELECT 1 FROM kept_user_fields WHERE file_path = old.file_path); "
         << "INSERT INTO user_field_moves (from_path, to_path) SELECT old.file_path, m.file_path FROM new_file_rows n "
            "JOIN midi_files m ON m.id = n.file_id WHERE n.copied_from = old.id; "
         << "DELETE FROM kept_user_fields WHERE file_path = old.file_path AND EXISTS (SELECT 1 FROM new_file_rows WHERE copied_from = old.id); "
         << "DELETE FROM new_file_rows WHERE copied_from = old.id; "
         << trimMoves << "; "
         << "DELETE FROM kept_user_fields WHERE id <= (SELECT MAX(id) FROM kept_user_fields) - " << keptRowLimit << "; END";

    const juce::String forget = "CREATE TRIGGER midi_files_forget_new_row AFTER DELETE ON midi_files BEGIN "
                                "DELETE FROM new_file_rows WHERE file_id = old.id; END";

    return {{"midi_files_keep_user_fields", keep}, {"midi_files_forget_new_row", forget}};
}

// The kept row of the row ?1's own path.
const char* const keptAtPath = "SELECT k.id FROM kept_user_fields k, midi_files m WHERE m.id = ?1 AND k.file_path = m.file_path";

// Kept rows of other paths with the row ?1's content, the one kept last first: the same
// size and hash, or for one kept before its hash was known the same size and analysis.
const juce::String& keptWithContent()
{
    static const juce::String sql = "SELECT k.id, k.file_path FROM kept_user_fields k, midi_files m WHERE m.id = ?1 AND k.file_path <> m.file_path "
                                    "AND ((m.content_hash IS NOT NULL AND k.content_hash = m.content_hash AND k.file_size = m.file_size) "
                                    "OR (k.content_hash IS NULL AND " +
                                    sameAnalysis ("k", "m") + ")) ORDER BY k.id DESC";
    return sql;
}

// Rows that were there before with the row ?1's bytes and fields of their own, newest first.
const juce::String& editedRowsWithContent()
{
    static const juce::String sql = "SELECT o.id, o.file_path FROM midi_files o, midi_files m WHERE m.id = ?1 AND m.content_hash IS NOT NULL "
                                    "AND o.content_hash = m.content_hash AND o.file_size = m.file_size AND o.id <> m.id "
                                    "AND NOT EXISTS (SELECT 1 FROM new_file_rows WHERE file_id = o.id) AND " +
                                    hasUserFields ("o") + " ORDER BY o.id DESC";
    return sql;
}

// A copy of the row ?2's user fields for the row ?1; the row ?2 keeps its own.
const juce::String& copyRowFieldsSql (int step)
{
    static const juce::String collections = "INSERT OR IGNORE INTO collection_membership (file_id, collection_id) SELECT ?1, collection_id FROM collection_membership WHERE file_id = ?2";
    static const juce::String fields = "UPDATE midi_files SET " + juce::String (mergeKeptFields) + " FROM (SELECT * FROM midi_files WHERE id = ?2) AS k WHERE midi_files.id = ?1";
    return step == 0 ? collections : fields;
}

bool stepWith (sqlite3_stmt* stmt, int target, int source)
{
    sqlite3_bind_int (stmt, 1, target);
    sqlite3_bind_int (stmt, 2, source);
    const bool done = sqlite3_step (stmt) == SQLITE_DONE;
    sqlite3_reset (stmt);
    return done;
}

/** The first id the query for row ?1 gives whose path (the second column) holds no file
    now: a kept row whose own file is there waits for that file, and a row whose file is
    there is a copy of its own, not a file that went offline. 0 for none. */
int firstWithoutFile (sqlite3_stmt* query, int target)
{
    sqlite3_bind_int (query, 1, target);
    int found = 0;
    while (found == 0 && sqlite3_step (query) == SQLITE_ROW)
        if (struct stat info; ::stat (FileNameBytes::toNative (columnText (query, 1)).c_str(), &info) != 0)
            found = sqlite3_column_int (query, 0);
    sqlite3_reset (query);
    return found;
}

juce::String triggerSql (sqlite3* connection, const juce::String& name)
{
    Statement stmt (connection, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?");
    if (! stmt)
        return {};
    bindText (stmt, 1, name);
    return sqlite3_step (stmt) == SQLITE_ROW ? columnText (stmt, 0) : juce::String();
}
} // namespace

void SqliteDatabase::createKeptUserFieldsTable()
{
    if (! open || pool == nullptr)
        return;

    auto writer = borrowWrite();
    bool ok = executeSQLOnConnection (writer, createKeptTable);
    for (auto* sql : otherStatements)
        ok = ok && executeSQLOnConnection (writer, sql);
    for (const auto& [name, type] : keptAnalysisColumns)
        if (ok && ! columnExists (writer, "kept_user_fields", name))
            ok = executeSQLOnConnection (writer, juce::String ("ALTER TABLE kept_user_fields ADD COLUMN ") + name + " " + type);
    if (ok && ! columnExists (writer, "new_file_rows", copiedFromColumn))
        ok = executeSQLOnConnection (writer, juce::String ("ALTER TABLE new_file_rows ADD COLUMN ") + copiedFromColumn + " INTEGER");
    ok = ok && executeSQLOnConnection (writer, copiedFromIndex);

    // Replaced only when the definition differs, so that a current library is left as it is.
    for (const auto& trigger : keptFieldTriggers())
    {
        if (! ok)
            break;

        const auto stored = triggerSql (writer, trigger.name);
        if (stored == trigger.sql)
            continue;
        if (stored.isNotEmpty())
            executeSQLOnConnection (writer, "DROP TRIGGER IF EXISTS " + trigger.name);
        ok = executeSQLOnConnection (writer, trigger.sql);
    }

    if (! ok)
        logInfo ("Warning: user fields of removed files cannot be kept: " + getLastError().message);
}

bool SqliteDatabase::setKeepsUserFields (sqlite3* writer, bool keeps)
{
    const char* sql = keeps ? "DELETE FROM kept_user_fields_off" : "INSERT OR IGNORE INTO kept_user_fields_off (id) VALUES (1)";
    return writer != nullptr && sqlite3_exec (writer, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

int64_t SqliteDatabase::getKeptUserFieldCount()
{
    if (! open)
        return -1;
    try
    {
        return queryCount ("SELECT COUNT(*) FROM kept_user_fields");
    }
    catch (const std::exception&)
    {
        return -1;
    }
}

bool SqliteDatabase::giveBackKeptFields (sqlite3* writer, const std::vector<int32_t>& ids)
{
    // Not a trigger of its own: SQLite runs a table's triggers newest first, and the
    // full-text index must have heard of a new row before the give-back changes it.
    if (ids.empty())
        return true;

    // Only rows new to the library take anything; most writes are of rows that were there.
    std::vector<int32_t> fresh;
    {
        Statement isNew (writer, "SELECT 1 FROM new_file_rows WHERE file_id = ? AND copied_from IS NULL");
        if (! isNew)
            return true; // a library whose kept tables could not be made keeps nothing either
        for (const auto id : ids)
        {
            sqlite3_bind_int (isNew, 1, id);
            if (sqlite3_step (isNew) == SQLITE_ROW)
                fresh.push_back (id);
            sqlite3_reset (isNew);
        }
    }
    if (fresh.empty())
        return true;

    bool anyKept = false;
    {
        Statement any (writer, "SELECT EXISTS (SELECT 1 FROM kept_user_fields)");
        anyKept = any && sqlite3_step (any) == SQLITE_ROW && sqlite3_column_int (any, 0) != 0;
    }

    // Most new rows take nothing (a first scan, a new download): the statements that give
    // are prepared only once a row has something to take, as preparing them costs more
    // than the look-ups.
    Statement edited (writer, editedRowsWithContent());
    if (! edited)
        return false;

    Statement steps[4], atPath, withContent, settled;
    if (anyKept)
    {
        int index = 0;
        for (const auto& sql : giveBackSteps ("?1", "?2"))
            if (! (steps[index++] = Statement (writer, sql)))
                return false;
        atPath = Statement (writer, keptAtPath);
        withContent = Statement (writer, keptWithContent());
        settled = Statement (writer, "DELETE FROM new_file_rows WHERE file_id = ?");
        if (! atPath || ! withContent || ! settled)
            return false;
    }

    Statement copyCollections, copyFields, copied;
    const auto copy = [&] (int target, int offline) {
        if (! copied)
        {
            copyCollections = Statement (writer, copyRowFieldsSql (0));
            copyFields = Statement (writer, copyRowFieldsSql (1));
            copied = Statement (writer, "UPDATE new_file_rows SET copied_from = ?2 WHERE file_id = ?1");
            if (! copyCollections || ! copyFields || ! copied)
                return false;
        }
        return stepWith (copyCollections, target, offline) && stepWith (copyFields, target, offline) && stepWith (copied, target, offline);
    };

    bool gaveAny = false;
    const auto give = [&] (int target, int kept) {
        gaveAny = true;
        for (auto& step : steps)
            if (! stepWith (step, target, kept))
                return false;
        return stepWith (settled, target, 0);
    };

    // Each kept row goes to one file: its own path first, for every row of the write,
    // so that two copies coming back together take the rows of their own paths; then
    // by content.
    std::vector<int32_t> waiting;
    for (const auto id : fresh)
    {
        int kept = 0;
        if (anyKept)
        {
            sqlite3_bind_int (atPath, 1, id);
            if (sqlite3_step (atPath) == SQLITE_ROW)
                kept = sqlite3_column_int (atPath, 0);
            sqlite3_reset (atPath);
        }
        if (kept == 0)
            waiting.push_back (id);
        else if (! give (id, kept))
            return false;
    }

    for (const auto id : waiting)
    {
        if (const int kept = anyKept ? firstWithoutFile (withContent, id) : 0; kept != 0)
        {
            if (! give (id, kept))
                return false;
        }
        // The same bytes as an edited row whose file is away (a drive back under another
        // name): a copy of its fields, and it keeps its own.
        else if (const int offline = firstWithoutFile (edited, id); offline != 0)
        {
            if (! copy (id, offline))
                return false;
        }
    }
    return ! gaveAny || executeSQLOnConnection (writer, trimMoves);
}

bool SqliteDatabase::noteNewFileRows (sqlite3* writer, const std::vector<int32_t>& ids)
{
    if (ids.empty())
        return true;
    Statement insert (writer, "INSERT OR IGNORE INTO new_file_rows (file_id) VALUES (?)");
    if (! insert)
        return true; // no kept tables: nothing to take either
    for (const auto id : ids)
    {
        sqlite3_bind_int (insert, 1, id);
        const bool done = sqlite3_step (insert) == SQLITE_DONE;
        sqlite3_reset (insert);
        if (! done)
            return false;
    }
    return true;
}

std::vector<std::pair<juce::String, juce::String>> SqliteDatabase::takeUserFieldMoves()
{
    std::vector<std::pair<juce::String, juce::String>> moves;
    if (! open)
        return moves;

    runWriteTransaction ("Failed to read moved user fields", [&] (sqlite3* writer) {
        moves.clear();
        Statement select (writer, "SELECT from_path, to_path FROM user_field_moves ORDER BY id");
        if (! select)
            return true; // a library without the table has nothing to tell
        while (sqlite3_step (select) == SQLITE_ROW)
            moves.emplace_back (columnText (select, 0), columnText (select, 1));
        return moves.empty() || sqlite3_exec (writer, "DELETE FROM user_field_moves", nullptr, nullptr, nullptr) == SQLITE_OK;
    });
    return moves;
}

std::vector<SqliteDatabase::UnhashedFile> SqliteDatabase::getFilesWithoutContentHash (int32_t afterId, int limit)
{
    std::vector<UnhashedFile> rows;
    if (! open)
        return rows;
    try
    {
        auto reader = borrowRead();
        Statement select (reader, "SELECT id, file_path, COALESCE(file_size, 0) FROM midi_files WHERE content_hash IS NULL AND id > ? ORDER BY id LIMIT ?");
        if (! select)
            return rows;
        sqlite3_bind_int (select, 1, afterId);
        sqlite3_bind_int (select, 2, limit);
        while (sqlite3_step (select) == SQLITE_ROW)
            rows.push_back ({sqlite3_column_int (select, 0), columnText (select, 1), sqlite3_column_int64 (select, 2)});
    }
    catch (const std::exception&)
    {
        rows.clear();
    }
    return rows;
}

int SqliteDatabase::storeContentHashes (const std::vector<std::pair<int32_t, int64_t>>& hashes)
{
    if (! open)
        return -1;
    int changed = 0;
    const bool ok = runWriteTransaction ("Failed to store content hashes", [&] (sqlite3* writer) {
        changed = 0;
        Statement update (writer, "UPDATE midi_files SET content_hash = ?2 WHERE id = ?1 AND content_hash IS NULL");
        if (! update)
            return false;
        for (const auto& [id, hash] : hashes)
        {
            sqlite3_bind_int (update, 1, id);
            sqlite3_bind_int64 (update, 2, hash);
            const bool done = sqlite3_step (update) == SQLITE_DONE;
            sqlite3_reset (update);
            if (! done)
                return false;
            changed += sqlite3_changes (writer);
        }
        return true;
    });
    return ok ? changed : -1;
}
