/*
 * Brings the library's SQLite schema up to date, for a new database and for an older one alike.
 * The core tables, missing columns, indexes and triggers go into a first transaction, which has to
 * commit before the full-text index is checked through a reader. The collection, cache,
 * fingerprint and galaxy tables go into a second one, and later additions follow outside both. The
 * genre backfill comes last, because it needs the genre columns and their index. Most statements
 * are idempotent, so createTables can run again over a current library. The late steps return
 * nothing; fullDiskMet, cleared at the start and tested at the end, tells createTables of trouble
 * there.
 */
#include "SqliteDatabaseInternal.h"

using namespace SqliteDetail;

namespace
{
// IF NOT EXISTS leaves an existing table as it is, even one that lacks columns named here, so a
// new column also needs an ALTER TABLE step. is_drum is not in this statement:
// ensureWatchedFolderIsDrumColumn adds it to new libraries as well.
const char* const createWatchedFolders =
    "CREATE TABLE IF NOT EXISTS watched_folders ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "folder_path TEXT UNIQUE NOT NULL, "
    "display_name TEXT NOT NULL, "
    "enabled INTEGER DEFAULT 1, "
    "date_added INTEGER NOT NULL, "
    "last_scan INTEGER, "
    "file_count INTEGER DEFAULT 0, "
    "is_online INTEGER DEFAULT 1, "
    "display_order INTEGER DEFAULT 0, "
    "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
    "updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)";

// The CHECKs refuse a rating outside 0 to 5 and an octave_offset outside -4 to 4: writing a rating
// of 6 makes the statement fail. Columns that legacyColumns adds to an older table carry neither
// these checks nor the foreign key, so writers cannot count on the database to enforce them.
const char* const createMidiFiles =
    "CREATE TABLE IF NOT EXISTS midi_files ("
    "id INTEGER PRIMARY KEY AUTOINCREMENT, "
    "file_name TEXT NOT NULL, "
    "file_path TEXT UNIQUE NOT NULL, "
    "watched_folder_id INTEGER, "
    "relative_path TEXT, "
    "key TEXT, "
    "duration REAL, "
    "tempo INTEGER, "
    "note_count INTEGER, "
    "track_count INTEGER, "
    "file_size INTEGER, "
    "last_modified INTEGER, "
    "rating INTEGER DEFAULT 0 CHECK (rating >= 0 AND rating <= 5), "
    "description TEXT, "
    "octave_offset INTEGER DEFAULT 0 CHECK (octave_offset >= -4 AND octave_offset <= 4), "
    "date_added INTEGER NOT NULL, "
    "last_accessed INTEGER, "
    "last_played INTEGER, "
    "play_count INTEGER DEFAULT 0, "
    "instruments_data TEXT, "
    "midi_classification TEXT, "
    "genre TEXT, "
    "genre_source TEXT DEFAULT 'auto', "
    "time_signature TEXT, "
    "content_hash INTEGER, "
    "tracks_read INTEGER DEFAULT 0, "
    "tracks_declared INTEGER DEFAULT 0, "
    "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
    "updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
    "FOREIGN KEY (watched_folder_id) REFERENCES watched_folders(id) ON DELETE CASCADE)";

// One row per key; the timestamp trigger finds the row by that key, as this table has no id
// column.
const char* const createAppConfig =
    "CREATE TABLE IF NOT EXISTS app_config ("
    "key TEXT PRIMARY KEY, value TEXT, updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)";

// These run after ensureLegacyColumns, since creating an index on a missing column fails, and one
// failure ends createTables. The genre index is not listed, because the genre column may be added
// only later; ensureGenreColumns makes both. SQLite uses an expression index only when a query
// writes the same expression, so a search has to say ifnull(tempo, 0) and not just tempo.
const char* const midiFileIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_midi_files_folder ON midi_files(watched_folder_id)",
    "CREATE INDEX IF NOT EXISTS idx_midi_files_folder_filename ON midi_files(watched_folder_id, file_name)",
    "CREATE INDEX IF NOT EXISTS idx_midi_files_key ON midi_files(key)",
    "CREATE INDEX IF NOT EXISTS idx_midi_files_tempo ON midi_files(tempo)",
    "CREATE INDEX IF NOT EXISTS idx_midi_files_rating ON midi_files(rating)",
    "CREATE INDEX IF NOT EXISTS idx_midi_files_last_played ON midi_files(last_played)",
    "CREATE INDEX IF NOT EXISTS idx_midi_files_play_count ON midi_files(play_count)",
    // Search reads a missing number as 0, as the records do: ranges on these
    // expressions stay index ranges.
    "CREATE INDEX IF NOT EXISTS idx_midi_files_tempo_value ON midi_files(ifnull(tempo, 0))",
    "CREATE INDEX IF NOT EXISTS idx_midi_files_rating_value ON midi_files(ifnull(rating, 0))",
    "CREATE INDEX IF NOT EXISTS idx_midi_files_duration_value ON midi_files(ifnull(duration, 0))",
    // Folder prefixes are matched with LIKE, which ignores ASCII case: only a NOCASE
    // index lets SQLite turn such a prefix into an index range.
    "CREATE INDEX IF NOT EXISTS idx_midi_files_path_nocase ON midi_files(file_path COLLATE NOCASE)",
    // The rows still to learn their content hash, found at each start without reading
    // every row into a reader's cache.
    "CREATE INDEX IF NOT EXISTS idx_midi_files_unhashed ON midi_files(id) WHERE content_hash IS NULL",
};

// The UPDATE inside a trigger does not fire that same trigger again as long as recursive triggers
// are off, which is SQLite's default. Because of IF NOT EXISTS, an edited body here does not reach
// a library that already has the trigger; the full-text triggers below are compared and replaced
// instead.
const char* const timestampTriggers[] = {
    "CREATE TRIGGER IF NOT EXISTS update_midi_files_timestamp AFTER UPDATE ON midi_files "
    "BEGIN UPDATE midi_files SET updated_at = CURRENT_TIMESTAMP WHERE id = NEW.id; END",
    "CREATE TRIGGER IF NOT EXISTS update_watched_folders_timestamp AFTER UPDATE ON watched_folders "
    "BEGIN UPDATE watched_folders SET updated_at = CURRENT_TIMESTAMP WHERE id = NEW.id; END",
    "CREATE TRIGGER IF NOT EXISTS update_app_config_timestamp AFTER UPDATE ON app_config "
    "BEGIN UPDATE app_config SET updated_at = CURRENT_TIMESTAMP WHERE key = NEW.key; END",
};

// An external-content table: FTS5 keeps the word index but reads the text from midi_files,
// matching rowid to id. It does not notice changes there by itself, so the triggers below have to
// pass on each insert, delete and edit. The column names must be those of midi_files.
const char* const createFts =
    "CREATE VIRTUAL TABLE IF NOT EXISTS midi_files_fts USING fts5("
    "file_name, description, instruments_data, content=midi_files, content_rowid=id)";

// Name and body are kept apart so that createTables can look a trigger up by name, drop it, and
// build the exact text to compare with the stored one.
struct FtsTrigger
{
    const char* name;
    const char* body; // everything after "CREATE TRIGGER <name> "
};

// FTS5's 'delete' command must be given the very values that were indexed, which is why it gets
// the old ones. An edit therefore removes first and adds second: renaming "song.mid" to
// "waltz.mid" takes "song" out of the row's entry and then puts "waltz" in. Changing a body here
// makes the next open replace that trigger and check the whole index.
const FtsTrigger ftsTriggers[] = {
    {"midi_files_ai",
     "AFTER INSERT ON midi_files BEGIN "
     "INSERT INTO midi_files_fts(rowid, file_name, description, instruments_data) "
     "VALUES (new.id, new.file_name, new.description, new.instruments_data); END"},
    {"midi_files_ad",
     "AFTER DELETE ON midi_files BEGIN "
     "INSERT INTO midi_files_fts(midi_files_fts, rowid, file_name, description, instruments_data) "
     "VALUES ('delete', old.id, old.file_name, old.description, old.instruments_data); END"},
    // Only a change of an indexed column touches the index: a rating or a play on every
    // file (a library given its edits back) would otherwise rewrite it all, twice with
    // the timestamp trigger's own update.
    {"midi_files_au",
     "AFTER UPDATE OF file_name, description, instruments_data ON midi_files BEGIN "
     "INSERT INTO midi_files_fts(midi_files_fts, rowid, file_name, description, instruments_data) "
     "VALUES ('delete', old.id, old.file_name, old.description, old.instruments_data); "
     "INSERT INTO midi_files_fts(rowid, file_name, description, instruments_data) "
     "VALUES (new.id, new.file_name, new.description, new.instruments_data); END"},
};

// Columns that older libraries lack, added so that every record query can read them.
struct ColumnAddition
{
    const char* table;
    const char* column;
    // Type and default as ALTER TABLE takes them. SQLite accepts NOT NULL on an added column only
    // with a default that is not null, since existing rows take that value; see date_added.
    const char* declaration;
};

// A column added to createMidiFiles needs an entry here as well, or older libraries will lack it.
// genre, genre_source and display_order are handled by methods of their own, which also index the
// column or number the rows.
const ColumnAddition legacyColumns[] = {
    {"midi_files", "watched_folder_id", "INTEGER"},
    {"midi_files", "relative_path", "TEXT"},
    {"midi_files", "key", "TEXT"},
    {"midi_files", "duration", "REAL"},
    {"midi_files", "tempo", "INTEGER"},
    {"midi_files", "note_count", "INTEGER"},
    {"midi_files", "track_count", "INTEGER"},
    {"midi_files", "file_size", "INTEGER"},
    {"midi_files", "last_modified", "INTEGER"},
    {"midi_files", "rating", "INTEGER DEFAULT 0"},
    {"midi_files", "description", "TEXT"},
    {"midi_files", "octave_offset", "INTEGER DEFAULT 0"},
    {"midi_files", "date_added", "INTEGER NOT NULL DEFAULT 0"},
    {"midi_files", "last_accessed", "INTEGER"},
    {"midi_files", "last_played", "INTEGER"},
    {"midi_files", "play_count", "INTEGER DEFAULT 0"},
    {"midi_files", "instruments_data", "TEXT"},
    {"midi_files", "midi_classification", "TEXT"},
    {"midi_files", "time_signature", "TEXT"},
    {"midi_files", "content_hash", "INTEGER"},
    {"midi_files", "tracks_read", "INTEGER DEFAULT 0"},
    {"midi_files", "tracks_declared", "INTEGER DEFAULT 0"},
    {"watched_folders", "enabled", "INTEGER DEFAULT 1"},
    {"watched_folders", "last_scan", "INTEGER"},
    {"watched_folders", "file_count", "INTEGER DEFAULT 0"},
    {"watched_folders", "is_online", "INTEGER DEFAULT 1"},
};

// Applied by createGalaxyLayoutTable once both tables exist. Rows from before then read NULL for
// earth_x and earth_y, and 0 for earth_grid_size.
const ColumnAddition galaxyColumns[] = {
    {"galaxy_layout", "earth_x", "REAL"},
    {"galaxy_layout", "earth_y", "REAL"},
    {"galaxy_layout_meta", "earth_grid_size", "INTEGER DEFAULT 0"},
};
/** One write transaction around a run of schema statements; commits whatever
    succeeded when it goes. */
class SchemaTransaction
{
public:
    using Execute = std::function<bool (const juce::String&)>;

    /** rollBack: ends a transaction the failed commit left open, keeping its error. */
    SchemaTransaction (Execute e, std::function<void()> rollBack)
        : execute (std::move (e)), rollBackLeftOver (std::move (rollBack)) { active = execute ("BEGIN IMMEDIATE"); }
    // Each early return in createTables passes through here, which is how the steps before a
    // failure still get committed. After an explicit commit() this does nothing.
    ~SchemaTransaction() { commit(); }

    /** False when the commit failed: what the transaction made is gone. */
    bool commit()
    {
        // An inactive transaction counts as committed and sends nothing. That covers a second
        // call, and also a BEGIN that was refused, after which the statements commit one by one.
        const bool committed = ! active || execute ("COMMIT");
        // SQLite can leave the transaction open after a refused COMMIT. It has to be ended here,
        // or the next BEGIN on the write connection would fail.
        if (! committed)
            rollBackLeftOver();
        active = false;
        return committed;
    }

private:
    Execute execute;
    std::function<void()> rollBackLeftOver;
    // True from a successful BEGIN until the first commit(), whether that commit succeeds or not.
    bool active = false;
};
} // namespace

//==============================================================================
bool SqliteDatabase::columnExists (sqlite3* connection, const juce::String& table, const juce::String& column, bool* probeFailed)
{
    // A missing column and a failed probe both return false. The flag, set when the statement
    // cannot be prepared, lets callers tell them apart and keep from altering a table they could
    // not inspect.
    if (probeFailed != nullptr)
        *probeFailed = false;

    Statement stmt (connection, "SELECT COUNT(*) FROM pragma_table_info(?) WHERE name = ?");
    if (! stmt)
    {
        if (probeFailed != nullptr)
            *probeFailed = true;
        return false;
    }

    bindText (stmt, 1, table);
    bindText (stmt, 2, column);
    return sqlite3_step (stmt) == SQLITE_ROW && sqlite3_column_int (stmt, 0) > 0;
}

// Returns the first column of the first row. A failed query gives 0 as well, so this suits callers
// for whom "none" and "unknown" may be treated alike; checkFullTextIndex reads its index count
// separately for that reason.
int64_t SqliteDatabase::queryCount (const juce::String& sql)
{
    auto reader = borrowRead();
    Statement stmt (reader, sql);
    if (! stmt || sqlite3_step (stmt) != SQLITE_ROW)
        return 0;
    return sqlite3_column_int64 (stmt, 0);
}

//==============================================================================
bool SqliteDatabase::createTables()
{
    logDebug ("Creating SQLite tables...");

    auto fail = [this] (const juce::String& what) {
        logDebug (what + getLastError().message);
        return false;
    };

    // The schema statements run in two transactions instead of one commit each:
    // creating a new library then costs two commits. What was created before a
    // failure is still committed.
    const auto execute = [this] (const juce::String& sql) { return executeSQL (sql); };
    // A full disk may refuse any step, also those whose failure is only logged: the
    // library is then not open, rather than open without some of its tables.
    fullDiskMet = false;
    // sqlite3_get_autocommit is 0 while a transaction is open. The test is needed because SQLite
    // rolls back by itself on some errors, such as a full disk, and a further ROLLBACK would then
    // fail.
    const auto rollBack = [this] {
        auto writer = borrowWrite();
        if (writer && ! sqlite3_get_autocommit (writer))
            sqlite3_exec (writer, "ROLLBACK", nullptr, nullptr, nullptr);
    };
    // Declared ahead of the first CREATE, so that the steps up to its commit() share one commit.
    SchemaTransaction coreSchema (execute, rollBack);

    if (! executeSQL (createWatchedFolders))
        return fail ("Failed to create watched_folders table: ");
    if (! executeSQL (createMidiFiles))
        return fail ("Failed to create midi_files table: ");
    if (! executeSQL (createAppConfig))
        return fail ("Failed to create app_config table: ");

    // An older library may lack columns that the indexes and record queries name.
    ensureLegacyColumns();

    for (auto* sql : midiFileIndexes)
        if (! executeSQL (sql))
            return fail ("Failed to create indexes: ");

    for (auto* sql : timestampTriggers)
        if (! executeSQL (sql))
            return fail ("Failed to create triggers: ");

    logDebug ("Attempting to create FTS5 table...");
    // Asked before the CREATE, which succeeds whether or not the table was there. The answer
    // decides below between a first build and a check; a failed query counts as a new index and
    // leads to a build.
    const bool ftsExisted = queryCount ("SELECT COUNT(*) FROM sqlite_master WHERE name = 'midi_files_fts'") > 0;
    // Failure here does not end createTables, as search can do without the full-text index. The
    // triggers are then not created either: they would insert into a table that does not exist,
    // and each write to midi_files would fail.
    if (! executeSQL (createFts))
    {
        logDebug ("FTS5 table creation failed - FTS5 not available");
        logDebug ("Warning: FTS5 not available, full-text search will use LIKE queries: " + getLastError().message);
    }
    else
    {
        logDebug ("FTS5 table created successfully");
        bool triggersOk = true;
        bool triggersReplaced = false;

        {
            // Borrowed in a block of its own so that the connection is handed back before commit()
            // below, whose roll-back borrows it too.
            auto writer = borrowWrite();

            for (const auto& trigger : ftsTriggers)
            {
                // Has to match the text in sqlite_master character for character; one extra space
                // makes the trigger count as changed. IF NOT EXISTS is left out because SQLite
                // does not store it, so a text with it would differ at each open.
                const juce::String wanted = juce::String ("CREATE TRIGGER ") + trigger.name + " " + trigger.body;

                // Replace a trigger only when its definition differs, so that a current
                // library is left untouched and every trigger always exists.
                juce::String stored;
                {
                    Statement stmt (writer, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?");
                    if (stmt)
                    {
                        bindText (stmt, 1, trigger.name);
                        if (sqlite3_step (stmt) == SQLITE_ROW)
                            stored = columnText (stmt, 0);
                    }
                }

                if (stored == wanted)
                    continue;

                // Set for a missing trigger as well as a changed one, because edits made in the
                // meantime may not have reached the index. It is set before the replacement is
                // tried, so a failed one also leads to the full check.
                triggersReplaced = true;

                // An empty text means that no trigger of this name was read, so there is nothing
                // to drop.
                if (stored.isNotEmpty())
                    executeSQLOnConnection (writer, juce::String ("DROP TRIGGER IF EXISTS ") + trigger.name);

                if (! executeSQLOnConnection (writer, wanted))
                {
                    triggersOk = false;
                    break;
                }
            }
        }

        if (! triggersOk)
            logDebug ("Warning: FTS5 not available, full-text search will use LIKE queries: " + getLastError().message);

        if (! coreSchema.commit()) // the check reads through a reader, which must see the tables
            return fail ("Failed to write the library's tables: ");
        // An index made just now is still empty, and a search would find nothing in it, so its
        // build cannot wait. One that was there before can serve searches while a later check
        // runs, and the flag is kept for that check.
        if (ftsExisted && fullTextCheckInBackground)
            backgroundCheckReplacedTriggers = triggersReplaced; // started when the open succeeded
        else
            checkFullTextIndex (! ftsExisted, triggersReplaced);
    }

    // Does nothing if the full-text branch has committed already. Without FTS5 this is the first
    // commit, and it must come before the next BEGIN because SQLite does not nest transactions.
    if (! coreSchema.commit())
        return fail ("Failed to write the library's tables: ");
    SchemaTransaction otherTables (execute, rollBack);

    {
        // The UNIQUE pair lets a file be in many collections but once in each. Deleting a file
        // takes its memberships along where foreign keys are enforced; collection_id refers to no
        // table, so nothing here follows the removal of a collection.
        const char* const membership[] = {
            "CREATE TABLE IF NOT EXISTS collection_membership ("
            "id INTEGER PRIMARY KEY AUTOINCREMENT, file_id INTEGER NOT NULL, collection_id TEXT NOT NULL, "
            "score REAL DEFAULT 1.0, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
            "FOREIGN KEY (file_id) REFERENCES midi_files(id) ON DELETE CASCADE, UNIQUE(file_id, collection_id))",
            "CREATE INDEX IF NOT EXISTS idx_collection_membership_file ON collection_membership(file_id)",
            "CREATE INDEX IF NOT EXISTS idx_collection_membership_collection ON collection_membership(collection_id)",
            "CREATE INDEX IF NOT EXISTS idx_collection_membership_score ON collection_membership(score DESC)",
        };
        for (auto* sql : membership)
            if (! executeSQL (sql))
                return fail ("Failed to create collection membership table: ");
    }

    if (! createCollectionStatsTable())
        return fail ("Failed to create collection stats table: ");
    if (! createSearchCacheTable())
        return fail ("Failed to create search cache table: ");
    if (! createFingerprintsTable())
        return fail ("Failed to create fingerprints table: ");
    if (! createGalaxyVectorsTable())
        return fail ("Failed to create galaxy_vectors table: ");
    if (! createGalaxyLayoutTable())
        return fail ("Failed to create galaxy_layout table: ");

    if (! otherTables.commit())
        return fail ("Failed to write the library's tables: ");
    logDebug ("All SQLite tables created successfully");

    // These come after the commit because the folder numbering and the genre backfill run write
    // transactions of their own. ensureGenreColumns must stay ahead of backfillGenres, whose query
    // names the index made there.
    ensureWatchedFolderDisplayOrderColumn();
    ensureChordFingerprintColumns();
    ensureWatchedFolderIsDrumColumn();
    createDrumSubfolderPathsTable();
    createUnreadableFilesTable();
    createFolderVolumesTable();
    removeDuplicateFilePathIndex();
    ensureGenreColumns();
    createKeptUserFieldsTable();
    backfillGenres();
    if (fullDiskMet)
        return fail ("The library's tables could not all be written: ");
    return true;
}

// Ends in one of three ways: a first build, no change, or a rebuild after a failed check. The
// tables must be committed before the call, since the counts come from a reader connection.
void SqliteDatabase::checkFullTextIndex (bool indexIsNew, bool triggersWereReplaced)
{
    const auto fileCount = queryCount ("SELECT COUNT(*) FROM midi_files");

    // FTS5 takes commands as inserts into the column named after the table. 'rebuild' throws the
    // whole index away and fills it again from midi_files.
    auto rebuild = [this] {
        auto writer = borrowWrite();
        return executeSQLOnConnection (writer, "INSERT INTO midi_files_fts(midi_files_fts) VALUES('rebuild')");
    };

    // Stays -1 when the count cannot be read. That equals no possible file count, so it leads to
    // the full check and is not mistaken for an empty index. The docsize table is counted because
    // a plain COUNT on midi_files_fts would read its content table, midi_files, and so agree with
    // it even when the index is incomplete.
    int64_t indexedCount = -1;
    {
        auto reader = borrowRead();
        Statement stmt (reader, "SELECT COUNT(*) FROM midi_files_fts_docsize");
        if (stmt && sqlite3_step (stmt) == SQLITE_ROW)
            indexedCount = sqlite3_column_int64 (stmt, 0);
    }

    // A library from before the index, or a copy of one sealed before its index was
    // made (empty beside rows): nothing to check, only a first build.
    if (indexIsNew || (indexedCount == 0 && fileCount > 0))
    {
        // With no files there is nothing to build; the insert trigger fills the index as files
        // arrive.
        if (fileCount == 0)
            return;

        juce::Logger::writeToLog ("Building FTS5 index for the first time (" + juce::String (fileCount) + " files)...");
        juce::Logger::writeToLog (rebuild() ? "FTS5 index built successfully" : "Warning: Could not build FTS5 index");
        return;
    }

    // The index can drift from midi_files while a trigger is missing or wrong, or when
    // another program wrote the file without them. The full check (which re-reads
    // every row, a tenth of a second per 100,000 files) runs when this open had to
    // replace a trigger, when the index holds a different number of rows than
    // midi_files (one docsize row per indexed row), or when a sample of rows is not
    // found under its own name in the index.
    const bool fullCheck = triggersWereReplaced || indexedCount != fileCount || fullTextIndexSampleDrifted();

    // FTS5's own check compares the index with the content table (rank 1).
    juce::String problem;
    // When the check is skipped, problem stays empty, which below means the same as a check that
    // passed.
    if (fullCheck)
    {
        auto writer = borrowWrite();
        char* error = nullptr;
        const int rc = sqlite3_exec (writer,
                                     "INSERT INTO midi_files_fts(midi_files_fts, rank) VALUES('integrity-check', 1)",
                                     nullptr, nullptr, &error);
        // Anything but SQLITE_OK counts as a problem and leads to a rebuild. The result code
        // stands in when there is no message, so that problem does not stay empty after a failure.
        if (rc != SQLITE_OK)
            problem = error != nullptr ? juce::String::fromUTF8 (error) : juce::String (rc);
        // sqlite3_exec allocates the message and leaves freeing it to the caller; a null pointer
        // is allowed here.
        sqlite3_free (error);
    }

    if (problem.isEmpty())
    {
        juce::Logger::writeToLog ("FTS5 index valid (" + juce::String (fileCount) + " files), skipping rebuild");
        return;
    }

    juce::Logger::writeToLog ("Rebuilding FTS5 index (integrity check failed: " + problem + ")...");
    juce::Logger::writeToLog (rebuild() ? "FTS5 index rebuilt successfully" : "Warning: Could not rebuild FTS5 index");
}

// Finds drift that equal row counts hide, such as a file renamed while the update trigger was
// missing. Returns true only for a row proven absent under its name; an empty table or a statement
// that cannot be prepared gives false. Damage between the sampled rows can go unseen.
bool SqliteDatabase::fullTextIndexSampleDrifted()
{
    // Up to this many rows, spread evenly over the id range, are each looked up by
    // the longest word of their name; one index probe per row keeps the cost a few
    // milliseconds at any library size.
    constexpr int sampleSize = 200;

    auto reader = borrowRead();
    Statement range (reader, "SELECT MIN(id), MAX(id), COUNT(*) FROM midi_files");
    // MIN and MAX are NULL on an empty table and would read as id 0, so the row count is tested
    // before they are used.
    if (! range || sqlite3_step (range) != SQLITE_ROW || sqlite3_column_int64 (range, 2) == 0)
        return false;

    const int64_t lowest = sqlite3_column_int64 (range, 0);
    const int64_t highest = sqlite3_column_int64 (range, 1);
    // For ids 1 to 100000 the step is 100000 / 200 = 500, giving starts at 1, 501, 1001 and so on.
    // For ids 1 to 50 the division gives 0, which is raised to 1; a step of 0 would keep the loop
    // from ending.
    const int64_t step = std::max<int64_t> (1, (highest - lowest + 1) / sampleSize);

    Statement row (reader, "SELECT id, file_name FROM midi_files WHERE id >= ? ORDER BY id LIMIT 1");
    Statement probe (reader, "SELECT COUNT(*) FROM midi_files_fts WHERE midi_files_fts MATCH ? AND rowid = ?");
    if (! row || ! probe)
        return false;

    // One below the lowest id, so that the first lookup starts at the lowest itself.
    int64_t lastSeen = (int64_t) lowest - 1;
    for (int64_t start = lowest; start <= highest; start += step)
    {
        // A statement that has been stepped must be reset before it takes new bindings; the same
        // goes for the probe below.
        sqlite3_reset (row);
        // Gaps in the ids could make two starts land on one row. With a step of 500, start 501 may
        // find id 1400 as the next row; start 1001 then searches from 1401 and does not probe 1400
        // again.
        sqlite3_bind_int64 (row, 1, std::max<int64_t> (start, lastSeen + 1));
        if (sqlite3_step (row) != SQLITE_ROW)
            break;

        const auto id = sqlite3_column_int64 (row, 0);
        lastSeen = id;

        // The words as the index's tokenizer cuts them: runs of letters and digits.
        juce::String longest, word;
        // The added space closes the last word, which would otherwise not be compared. "My
        // Song-01.mid" is cut into My, Song, 01 and mid, and Song is kept. Among words of equal
        // length the first one stays.
        for (auto c : columnText (row, 1) + " ")
        {
            if (juce::CharacterFunctions::isLetterOrDigit (c))
            {
                word += juce::String::charToString (c);
                continue;
            }
            if (word.length() > longest.length())
                longest = word;
            word.clear();
        }
        // A name made of signs alone, such as "--", has no word to look up.
        if (longest.isEmpty())
            continue;

        sqlite3_reset (probe);
        // The column filter keeps a match in the description from counting as a match in the name.
        // The quotes stop FTS5 from reading a word such as AND or NOT as an operator, and a run of
        // letters and digits holds no quote that would need escaping.
        bindText (probe, 1, "file_name : \"" + longest + "\"");
        sqlite3_bind_int64 (probe, 2, id);
        // Only a count that was read and is 0 shows drift; a probe that fails is passed over.
        if (sqlite3_step (probe) == SQLITE_ROW && sqlite3_column_int (probe, 0) == 0)
        {
            logInfo ("FTS5 index: row " + juce::String (id) + " is not indexed under its name");
            return true;
        }
    }
    return false;
}

bool SqliteDatabase::createCollectionStatsTable()
{
    return executeSQL ("CREATE TABLE IF NOT EXISTS collection_stats ("
                       "collection_id TEXT PRIMARY KEY, file_count INTEGER DEFAULT 0, total_duration REAL DEFAULT 0, "
                       "avg_tempo REAL DEFAULT 0, last_updated TIMESTAMP DEFAULT CURRENT_TIMESTAMP)");
}

bool SqliteDatabase::createSearchCacheTable()
{
    const bool ok = executeSQL ("CREATE TABLE IF NOT EXISTS search_cache ("
                                "id INTEGER PRIMARY KEY AUTOINCREMENT, query_hash TEXT UNIQUE NOT NULL, "
                                "result_count INTEGER NOT NULL, result_ids BLOB, "
                                "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, expires_at TIMESTAMP)");
    // The index only speeds up lookups by expiry, so its failure does not change the result. In
    // createGalaxyVectorsTable, by contrast, a failed index fails the step.
    if (ok)
        executeSQL ("CREATE INDEX IF NOT EXISTS idx_search_cache_expires ON search_cache(expires_at)");
    return ok;
}

// file_id is the primary key, so a file has at most one fingerprint row. The chord and
// articulation columns are not declared here: ensureChordFingerprintColumns adds them to new
// tables too.
bool SqliteDatabase::createFingerprintsTable()
{
    return executeSQL ("CREATE TABLE IF NOT EXISTS midi_fingerprints ("
                       "file_id INTEGER PRIMARY KEY, version INTEGER DEFAULT 1, "
                       "melody_intervals BLOB, rhythm_onsets BLOB, "
                       "FOREIGN KEY (file_id) REFERENCES midi_files(id) ON DELETE CASCADE)");
}

// A file has one vector whatever its version, since version is indexed but not part of the key.
// galaxy_layout differs: its key includes layout_version, so a file can hold one position in each
// layout.
bool SqliteDatabase::createGalaxyVectorsTable()
{
    const bool table = executeSQL ("CREATE TABLE IF NOT EXISTS galaxy_vectors ("
                                   "file_id INTEGER PRIMARY KEY, version INTEGER DEFAULT 1, vector BLOB NOT NULL, "
                                   "snippet_offset REAL DEFAULT 0, quality INTEGER DEFAULT 0, "
                                   "FOREIGN KEY (file_id) REFERENCES midi_files(id) ON DELETE CASCADE)");
    const bool index = table && executeSQL ("CREATE INDEX IF NOT EXISTS idx_galaxy_vectors_version ON galaxy_vectors(version)");
    return table && index;
}

bool SqliteDatabase::createGalaxyLayoutTable()
{
    const bool layout = executeSQL ("CREATE TABLE IF NOT EXISTS galaxy_layout ("
                                    "file_id INTEGER NOT NULL, layout_version INTEGER NOT NULL, "
                                    "x REAL NOT NULL, y REAL NOT NULL, earth_x REAL, earth_y REAL, "
                                    "PRIMARY KEY (file_id, layout_version), "
                                    "FOREIGN KEY (file_id) REFERENCES midi_files(id) ON DELETE CASCADE)");
    // Holds one row per layout_version. No foreign key ties it to galaxy_layout, so deleting from
    // one table leaves the other as it is.
    const bool meta = layout && executeSQL ("CREATE TABLE IF NOT EXISTS galaxy_layout_meta ("
                                            "layout_version INTEGER PRIMARY KEY, "
                                            "created_at TEXT NOT NULL DEFAULT (datetime('now')), "
                                            "updated_at TEXT NOT NULL DEFAULT (datetime('now')), "
                                            "vector_count INTEGER NOT NULL, method TEXT NOT NULL, "
                                            "interpolated_count INTEGER DEFAULT 0, duration_ms INTEGER, "
                                            "trigger_reason TEXT, earth_grid_size INTEGER DEFAULT 0)");
    if (! (layout && meta))
        return false;

    // Layout tables from before the grid columns: add them, so that a stored grid
    // size is never silently dropped.
    auto writer = borrowWrite();
    for (const auto& added : galaxyColumns)
    {
        bool probeFailed = false;
        // SQLite's ADD COLUMN has no IF NOT EXISTS, hence the probe first. A column that cannot be
        // added does not fail the step, which still returns true.
        if (! columnExists (writer, added.table, added.column, &probeFailed) && ! probeFailed)
            if (executeSQLOnConnection (writer, juce::String ("ALTER TABLE ") + added.table + " ADD COLUMN " + added.column + " " + added.declaration))
                logDebug (juce::String ("Added ") + added.column + " column to " + added.table);
    }
    return true;
}

//==============================================================================
void SqliteDatabase::ensureLegacyColumns()
{
    // Returns silently while the database is not marked open, so open has to be set before
    // createTables runs, or an older library keeps its missing columns.
    if (! open || pool == nullptr)
        return;

    auto writer = borrowWrite();
    for (const auto& added : legacyColumns)
    {
        bool probeFailed = false;
        if (columnExists (writer, added.table, added.column, &probeFailed) || probeFailed)
            continue;

        // Failure is only logged here, but if the column is one that midiFileIndexes names,
        // creating that index fails next and ends createTables.
        if (executeSQLOnConnection (writer, juce::String ("ALTER TABLE ") + added.table + " ADD COLUMN " + added.column + " " + added.declaration))
            logDebug (juce::String ("Added ") + added.column + " column to " + added.table);
        else
            logDebug (juce::String ("Warning: Could not add ") + added.column + " column to " + added.table);
    }
}

void SqliteDatabase::ensureWatchedFolderDisplayOrderColumn()
{
    if (! open || pool == nullptr)
        return;

    auto writer = borrowWrite();
    bool probeFailed = false;
    // Rows are numbered only at the open that adds the column, so an order stored later is not
    // overwritten. New libraries have the column from the start and leave here.
    if (columnExists (writer, "watched_folders", "display_order", &probeFailed) || probeFailed)
        return;

    if (! executeSQLOnConnection (writer, "ALTER TABLE watched_folders ADD COLUMN display_order INTEGER DEFAULT 0"))
        return;

    writer.reset(); // the numbering below borrows it again

    runWriteTransaction ("Failed to number the watched folders", [] (sqlite3* connection) {
        // The ids are collected and the SELECT is finished before any row changes, so that the
        // updates do not run under an open cursor on the same table.
        std::vector<int> ids;
        {
            Statement select (connection, "SELECT id FROM watched_folders ORDER BY display_name");
            if (! select)
                return false;
            while (sqlite3_step (select) == SQLITE_ROW)
                ids.push_back (sqlite3_column_int (select, 0));
        }

        Statement update (connection, "UPDATE watched_folders SET display_order = ? WHERE id = ?");
        if (! update)
            return false;

        // Numbers start at 0 in the order of display_name, which SQLite compares byte by byte
        // here, capitals first: Jazz, Pop and bach get 0, 1 and 2.
        for (size_t i = 0; i < ids.size(); ++i)
        {
            sqlite3_bind_int (update, 1, (int) i);
            sqlite3_bind_int (update, 2, ids[i]);
            if (sqlite3_step (update) != SQLITE_DONE)
                return false;
            sqlite3_reset (update);
        }
        return true;
    });
}

void SqliteDatabase::ensureChordFingerprintColumns()
{
    if (! open || pool == nullptr)
        return;

    auto writer = borrowWrite();
    bool probeFailed = false;
    const bool hasChords = columnExists (writer, "midi_fingerprints", "chord_degrees", &probeFailed);
    if (probeFailed)
        return;

    // The probe for chord_degrees stands for chord_count as well, since the two are added
    // together.
    if (! hasChords)
    {
        if (! executeSQLOnConnection (writer, "ALTER TABLE midi_fingerprints ADD COLUMN chord_degrees BLOB"))
            return logDebug ("Warning: Could not add chord_degrees column");
        if (! executeSQLOnConnection (writer, "ALTER TABLE midi_fingerprints ADD COLUMN chord_count INTEGER DEFAULT 0"))
            return logDebug ("Warning: Could not add chord_count column");
        logDebug ("Added chord fingerprint columns to midi_fingerprints table");
    }

    // Probed separately, because a library can have the chord columns without this one.
    if (columnExists (writer, "midi_fingerprints", "articulation_score", &probeFailed) || probeFailed)
        return;

    // Existing fingerprints read the default of 128 from then on, without their rows being
    // rewritten.
    if (executeSQLOnConnection (writer, "ALTER TABLE midi_fingerprints ADD COLUMN articulation_score INTEGER DEFAULT 128"))
        logDebug ("Added articulation_score column to midi_fingerprints table");
    else
        logDebug ("Warning: Could not add articulation_score column");
}

void SqliteDatabase::ensureWatchedFolderIsDrumColumn()
{
    if (! open || pool == nullptr)
        return;

    auto writer = borrowWrite();
    bool probeFailed = false;
    // Existing folders read 0 once the column is there.
    if (! columnExists (writer, "watched_folders", "is_drum", &probeFailed) && ! probeFailed)
        executeSQLOnConnection (writer, "ALTER TABLE watched_folders ADD COLUMN is_drum INTEGER DEFAULT 0");
}

void SqliteDatabase::createDrumSubfolderPathsTable()
{
    if (! open || pool == nullptr)
        return;

    auto writer = borrowWrite();
    // The same subfolder path may be listed under several watched folders, but once in each; the
    // rows go with their folder where foreign keys are enforced.
    executeSQLOnConnection (writer,
                            "CREATE TABLE IF NOT EXISTS drum_subfolder_paths ("
                            "id INTEGER PRIMARY KEY AUTOINCREMENT, watched_folder_id INTEGER NOT NULL, "
                            "subfolder_path TEXT NOT NULL, UNIQUE(watched_folder_id, subfolder_path), "
                            "FOREIGN KEY (watched_folder_id) REFERENCES watched_folders(id) ON DELETE CASCADE)");
}

void SqliteDatabase::createUnreadableFilesTable()
{
    if (! open || pool == nullptr)
        return;

    // Keyed by path, not row: a full scan records a new file before its row exists.
    auto writer = borrowWrite();
    // The path is the primary key, so a file recorded a second time has to replace or update its
    // row. With no foreign key, deleting a file's row from midi_files leaves its entry here.
    executeSQLOnConnection (writer, "CREATE TABLE IF NOT EXISTS unreadable_files ("
                                    "file_path TEXT PRIMARY KEY, reason TEXT NOT NULL, recorded_at INTEGER NOT NULL)");
}

// What the library keeps of the volumes its folders lie on: one row for each watched
// folder, and one for each folder below it that a scan found to be a mount point.
void SqliteDatabase::createFolderVolumesTable()
{
    if (! open || pool == nullptr)
        return;

    {
        // Each open learns the drives mounted now again.
        const std::lock_guard<std::mutex> learning (volumeLearningLock);
        // The mutex covers just this flag and is released before the write connection is borrowed,
        // so this method does not hold one while waiting for the other.
        volumesLearned = false;
    }

    auto writer = borrowWrite();
    // Keyed by path, while watched_folder_id ties the rows together: a folder /music with a drive
    // mounted at /music/usb has two rows with the same watched_folder_id, and both go when that
    // folder is deleted.
    executeSQLOnConnection (writer,
                            "CREATE TABLE IF NOT EXISTS folder_volumes ("
                            "folder_path TEXT PRIMARY KEY, watched_folder_id INTEGER NOT NULL, device INTEGER NOT NULL, "
                            "fs_identity TEXT, "
                            "FOREIGN KEY (watched_folder_id) REFERENCES watched_folders(id) ON DELETE CASCADE)");
    executeSQLOnConnection (writer, "CREATE INDEX IF NOT EXISTS idx_folder_volumes_folder ON folder_volumes(watched_folder_id)");
    // A table from before: the file systems of its drives are learned anew.
    if (bool probeFailed = false; ! columnExists (writer, "folder_volumes", "fs_identity", &probeFailed) && ! probeFailed)
        executeSQLOnConnection (writer, "ALTER TABLE folder_volumes ADD COLUMN fs_identity TEXT");

    // The watched folders that a scan walked knowing the mount table, or that were added
    // since it was read: none of a library made before.
    executeSQLOnConnection (writer, "CREATE TABLE IF NOT EXISTS watched_folder_mounts_known ("
                                    "watched_folder_id INTEGER PRIMARY KEY, "
                                    "FOREIGN KEY (watched_folder_id) REFERENCES watched_folders(id) ON DELETE CASCADE)");
}

void SqliteDatabase::removeDuplicateFilePathIndex()
{
    // IF EXISTS makes this succeed when there is nothing to drop as well.
    // idx_midi_files_path_nocase is not a duplicate and stays: its collation differs from that of
    // the UNIQUE constraint.
    if (executeSQL ("DROP INDEX IF EXISTS idx_midi_files_path"))
        logDebug ("Dropped duplicate file_path index (UNIQUE constraint provides same functionality)");
    else
        logDebug ("Warning: Could not drop duplicate file_path index: " + getLastError().message);
}

void SqliteDatabase::ensureGenreColumns()
{
    if (! open || pool == nullptr)
        return;

    auto writer = borrowWrite();
    // One flag can serve both probes, because columnExists clears it on entry.
    bool probeFailed = false;

    if (! columnExists (writer, "midi_files", "genre", &probeFailed) && ! probeFailed)
    {
        executeSQLOnConnection (writer, "ALTER TABLE midi_files ADD COLUMN genre TEXT");
        logDebug ("Added genre column to midi_files");
    }

    if (! columnExists (writer, "midi_files", "genre_source", &probeFailed) && ! probeFailed)
    {
        executeSQLOnConnection (writer, "ALTER TABLE midi_files ADD COLUMN genre_source TEXT DEFAULT 'auto'");
        logDebug ("Added genre_source column to midi_files");
    }

    // Run at each call and not just when the column is added: backfillGenres names this index with
    // INDEXED BY, and SQLite refuses to prepare such a query if the index is missing.
    executeSQLOnConnection (writer, "CREATE INDEX IF NOT EXISTS idx_midi_files_genre ON midi_files(genre)");
}

// Works through the untagged files in batches, each read through a reader and then written in a
// transaction of its own. Tagged rows drop out of the selection, so the next pass needs no offset,
// and after an interruption the next open carries on with the rest.
void SqliteDatabase::backfillGenres()
{
    // Throws where the schema steps above simply return, so the pool must exist before this is
    // called.
    if (pool == nullptr)
        throw std::runtime_error ("Connection pool not initialized");

    logDebug ("Genre backfill: checking for untagged files...");
    int64_t total = 0;

    for (;;)
    {
        // Filled before anything is written, and the reader is handed back at the end of the
        // block, so no read stays open during the update.
        std::vector<std::pair<int, juce::String>> batch;
        {
            auto reader = borrowRead();
            // By the index, whatever the statistics say: once ANALYZE finds the column
            // holding one value for every row, the planner reads the whole table at each open.
            Statement select (reader, "SELECT id, file_path FROM midi_files INDEXED BY idx_midi_files_genre WHERE genre IS NULL "
                                      "AND (genre_source IS NULL OR genre_source != 'manual') LIMIT ?");
            // If the query cannot be prepared, the batch stays empty and the loop ends. The query
            // tests genre_source for NULL explicitly because NULL != 'manual' is not true in SQL,
            // and such rows would otherwise be left out.
            if (select)
            {
                sqlite3_bind_int (select, 1, 5000);
                while (sqlite3_step (select) == SQLITE_ROW)
                {
                    auto path = columnText (select, 1);
                    // The genre is worked out from the path, so a row without one is passed over
                    // and stays untagged.
                    if (path.isNotEmpty())
                        batch.emplace_back (sqlite3_column_int (select, 0), path);
                }
            }
        }

        if (batch.empty())
            break;

        int updated = 0;
        const bool written = runWriteTransaction ("Genre backfill failed", [&] (sqlite3* writer) {
            // Set again inside the block, so that running it a second time would not count rows
            // twice.
            updated = 0;
            Statement update (writer, "UPDATE midi_files SET genre = ?, genre_source = 'auto' WHERE id = ?");
            if (! update)
                return false;

            for (const auto& [id, path] : batch)
            {
                const auto genre = genreDetector ? genreDetector (path) : juce::String();
                bindText (update, 1, genre);
                sqlite3_bind_int (update, 2, id);
                // A row that fails lowers the count but does not stop the batch. If 3 of 5000
                // fail, 4997 are counted and the 3 are selected again in the next pass; should
                // they be all that is left and fail again, the count is 0 and the loop stops.
                if (sqlite3_step (update) == SQLITE_DONE)
                    ++updated;
                sqlite3_reset (update);
                sqlite3_clear_bindings (update);
            }
            return true;
        });

        // Rows updated in a transaction that did not go through must not count as progress.
        if (! written)
            updated = 0;

        // A pass that tags nothing would select the same rows for ever.
        if (updated == 0)
        {
            // The error is recorded, not thrown or returned, so createTables still succeeds unless
            // a full disk was met. The files left over are tried again at the next open.
            setError (DatabaseError::Type::QueryFailed, "Genre backfill stopped: a batch updated no file", 0);
            logInfo ("Genre backfill stopped: a batch of " + juce::String ((int) batch.size()) + " files could not be updated (" + juce::String (total) + " files updated)");
            return;
        }

        total += updated;
        // A pass adds at most 5000, so a remainder below 5000 shows that a multiple of 50000 was
        // just reached or passed: 49998 logs nothing, 54998 leaves 4998 and logs, 59998 leaves
        // 9998 and does not.
        if (total > 0 && total % 50000 < 5000)
            logDebug ("Genre backfill: " + juce::String (total) + " files updated so far");
    }

    if (total > 0)
        logDebug ("Genre backfill complete: " + juce::String (total) + " files updated");
}
