#include "SqliteDatabaseInternal.h"

#include <array>

using namespace SqliteDetail;

// A row removed because its file seemed gone (a rescan, a folder check, the start-up
// clean-up) leaves the user's fields behind in kept_user_fields, keyed by the path and
// by the content (size and hash). A trigger does the keeping, so that every way a row
// is removed is covered without each one knowing of it; the writes that make a row or
// learn its content give the fields back (giveBackKeptFields).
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
    "kept_at INTEGER NOT NULL)";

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
};

// Moves nobody took beyond this many, oldest first, are forgotten.
constexpr int moveRowLimit = 1000;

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
    const juce::String hasUserFields =
        "(COALESCE(old.rating, 0) <> 0 OR COALESCE(old.description, '') <> '' OR COALESCE(old.octave_offset, 0) <> 0 "
        "OR COALESCE(old.play_count, 0) > 0 OR COALESCE(old.last_played, 0) > 0 OR old.genre_source = 'manual' "
        "OR EXISTS (SELECT 1 FROM collection_membership WHERE file_id = old.id))";

    // A copy with the same content made after this row (the file moved and the new
    // place was scanned first) takes the fields at once.
    const juce::String laterCopy =
        "(SELECT id FROM midi_files WHERE content_hash = old.content_hash AND file_size = old.file_size "
        "AND id > old.id ORDER BY id DESC LIMIT 1)";

    juce::String keep;
    keep << "CREATE TRIGGER midi_files_keep_user_fields BEFORE DELETE ON midi_files WHEN " << hasUserFields
         << " AND NOT EXISTS (SELECT 1 FROM kept_user_fields_off) BEGIN "
         << "INSERT OR REPLACE INTO kept_user_fields (file_path, file_size, content_hash, rating, description, "
            "octave_offset, date_added, last_accessed, last_played, play_count, genre, genre_source, "
            "midi_classification, collections, kept_at) "
            "VALUES (old.file_path, old.file_size, old.content_hash, old.rating, old.description, old.octave_offset, "
            "old.date_added, old.last_accessed, old.last_played, old.play_count, old.genre, old.genre_source, "
            "old.midi_classification, "
            "(SELECT json_group_array(collection_id) FROM collection_membership WHERE file_id = old.id), "
            "CAST(strftime('%s', 'now') AS INTEGER) * 1000); "
         << giveBack (laterCopy, "(SELECT id FROM kept_user_fields WHERE file_path = old.file_path)") << trimMoves << "; "
         << "DELETE FROM kept_user_fields WHERE id <= (SELECT MAX(id) FROM kept_user_fields) - " << keptRowLimit << "; END";

    return {{"midi_files_keep_user_fields", keep}};
}

// The kept row for the row ?1: the same path first, else the same size and hash, the
// one kept last.
const char* const keptFor =
    "(SELECT k.id FROM kept_user_fields k, midi_files m WHERE m.id = ?1 AND (k.file_path = m.file_path "
    "OR (m.content_hash IS NOT NULL AND k.content_hash = m.content_hash AND k.file_size = m.file_size)) "
    "ORDER BY k.file_path = m.file_path DESC, k.id DESC LIMIT 1)";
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

    // Most writes meet an empty table: one look, and nothing more to do.
    {
        Statement any (writer, "SELECT EXISTS (SELECT 1 FROM kept_user_fields)");
        if (! any)
            return true; // a library whose kept table could not be made keeps nothing either
        if (sqlite3_step (any) != SQLITE_ROW || sqlite3_column_int (any, 0) == 0)
            return true;
    }

    Statement steps[4];
    int index = 0;
    for (const auto& sql : giveBackSteps ("?1", keptFor))
        if (! (steps[index++] = Statement (writer, sql)))
            return false;

    for (const auto id : ids)
        for (auto& step : steps)
        {
            sqlite3_bind_int (step, 1, id);
            const bool done = sqlite3_step (step) == SQLITE_DONE;
            sqlite3_reset (step);
            if (! done)
                return false;
        }
    return executeSQLOnConnection (writer, trimMoves);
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
