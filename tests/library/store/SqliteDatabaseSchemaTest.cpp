/*
 * Checks how SqliteDatabase builds, migrates and repairs the tables of a library file when it is
 * opened. The tests prepare a scratch file, either through SqliteDatabase itself or with plain SQL
 * over a RawDb connection, and then open it as a library. The outcome is read back through the
 * library's own calls, the captured log or a raw connection. Blocks in braces end the life of one
 * connection before the next step starts, so the order of the blocks matters. writeLegacyLibrary
 * supplies the old file that the migration tests start from.
 */
#include "library/LibraryTestSupport.h"

using namespace LibraryTest;

namespace
{
// Reads the names of one kind of object, such as 'table' or 'trigger', from sqlite_master in
// sorted order. The kind is pasted into the SQL text, so pass plain literals without quotes. If
// the statement can't be prepared, s stays null, the loop sees no row and the list comes back
// empty, which shows up as missing names in the caller's checks.
juce::StringArray schemaObjects (RawDb& raw, const juce::String& type)
{
    juce::StringArray names;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2 (raw.db, ("SELECT name FROM sqlite_master WHERE type = '" + type + "' ORDER BY name").toRawUTF8(), -1, &s, nullptr);
    while (sqlite3_step (s) == SQLITE_ROW)
        names.add ((const char*) sqlite3_column_text (s, 0));
    sqlite3_finalize (s);
    return names;
}

bool hasColumn (RawDb& raw, const juce::String& table, const juce::String& column)
{
    return raw.number ("SELECT COUNT(*) FROM pragma_table_info('" + table + "') WHERE name = '" + column + "'") > 0;
}

// An older library: columns missing in every table, an old path index, old galaxy
// tables, a full-text table whose index is stale and whose update trigger is gone.
void writeLegacyLibrary (const juce::File& file)
{
    RawDb raw (file);
    // The order is part of the fixture. Both midi_files rows go in before the full-text table and
    // its insert trigger exist, so the index starts without either of them. Of the three full-text
    // triggers that the tests look for, just midi_files_ai is created here.
    const char* const statements[] = {
        "CREATE TABLE watched_folders (id INTEGER PRIMARY KEY AUTOINCREMENT, folder_path TEXT UNIQUE NOT NULL, "
        "display_name TEXT NOT NULL, enabled INTEGER DEFAULT 1, date_added INTEGER NOT NULL, last_scan INTEGER, "
        "file_count INTEGER DEFAULT 0, is_online INTEGER DEFAULT 1, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, "
        "updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
        "CREATE TABLE midi_files (id INTEGER PRIMARY KEY AUTOINCREMENT, file_name TEXT NOT NULL, file_path TEXT UNIQUE NOT NULL, "
        "watched_folder_id INTEGER, relative_path TEXT, key TEXT, duration REAL, tempo INTEGER, note_count INTEGER, "
        "file_size INTEGER, last_modified INTEGER, rating INTEGER DEFAULT 0, description TEXT, octave_offset INTEGER DEFAULT 0, "
        "date_added INTEGER NOT NULL, last_accessed INTEGER, last_played INTEGER, play_count INTEGER DEFAULT 0, "
        "instruments_data TEXT, created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)",
        "CREATE INDEX idx_midi_files_path ON midi_files(file_path)",
        "CREATE TABLE midi_fingerprints (file_id INTEGER PRIMARY KEY, version INTEGER DEFAULT 1, melody_intervals BLOB, rhythm_onsets BLOB)",
        "CREATE TABLE galaxy_layout (file_id INTEGER NOT NULL, layout_version INTEGER NOT NULL, x REAL NOT NULL, y REAL NOT NULL, "
        "PRIMARY KEY (file_id, layout_version))",
        "CREATE TABLE galaxy_layout_meta (layout_version INTEGER PRIMARY KEY, created_at TEXT NOT NULL DEFAULT (datetime('now')), "
        "updated_at TEXT NOT NULL DEFAULT (datetime('now')), vector_count INTEGER NOT NULL, method TEXT NOT NULL, "
        "interpolated_count INTEGER DEFAULT 0, duration_ms INTEGER, trigger_reason TEXT)",
        "INSERT INTO watched_folders (id, folder_path, display_name, date_added) VALUES (1, '/old/Zeta', 'Zeta', 1), (2, '/old/Alpha', 'Alpha', 1)",
        "INSERT INTO midi_files (id, file_name, file_path, watched_folder_id, key, duration, tempo, note_count, file_size, date_added, description) "
        "VALUES (1, 'Old Groove.mid', '/old/Zeta/Old Groove.mid', 1, 'A minor', 8, 95, 300, 4000, 1, 'dusty vinyl'), "
        "(2, 'Drm_Lp.mid', '/old/Alpha/Drm_Lp.mid', 2, 'C major', 4, 120, 64, 900, 1, NULL)",
        "CREATE VIRTUAL TABLE midi_files_fts USING fts5(file_name, description, instruments_data, content=midi_files, content_rowid=id)",
        "CREATE TRIGGER midi_files_ai AFTER INSERT ON midi_files BEGIN INSERT INTO midi_files_fts(rowid, file_name, description, instruments_data) "
        "VALUES (new.id, new.file_name, new.description, new.instruments_data); END",
        "INSERT INTO galaxy_layout VALUES (1, 1, 0.25, 0.75)",
        "INSERT INTO galaxy_layout_meta (layout_version, vector_count, method) VALUES (1, 1, 'full_umap_v3')",
    };
    for (auto* sql : statements)
        ASSERT_TRUE (raw.exec (sql)) << sql << ": " << raw.lastError;
}
} // namespace

TEST (SqliteDatabaseSchema, NewLibraryHasEverySchemaObject)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("nested/db/Tessaro_Library.db");

    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (file)); // creates the missing folders
    EXPECT_TRUE (db.isOpen());
    db.closeDatabase();

    RawDb raw (file);
    EXPECT_EQ (raw.text ("PRAGMA journal_mode"), "wal");

    const auto tables = schemaObjects (raw, "table");
    // sqlite_master also lists the shadow tables that FTS5 makes for midi_files_fts, so an exact
    // comparison of the whole list would fail.
    for (auto* name : {"watched_folders", "midi_files", "app_config", "midi_files_fts", "collection_membership",
                       "collection_stats", "search_cache", "midi_fingerprints", "galaxy_vectors", "galaxy_layout",
                       "galaxy_layout_meta", "drum_subfolder_paths"})
        EXPECT_TRUE (tables.contains (name)) << name;

    const auto triggers = schemaObjects (raw, "trigger");
    for (auto* name : {"midi_files_ai", "midi_files_ad", "midi_files_au", "update_midi_files_timestamp",
                       "update_watched_folders_timestamp", "update_app_config_timestamp"})
        EXPECT_TRUE (triggers.contains (name)) << name;

    const auto indexes = schemaObjects (raw, "index");
    for (auto* name : {"idx_midi_files_folder", "idx_midi_files_folder_filename", "idx_midi_files_key", "idx_midi_files_tempo",
                       "idx_midi_files_rating", "idx_midi_files_last_played", "idx_midi_files_play_count", "idx_midi_files_genre",
                       "idx_galaxy_vectors_version", "idx_search_cache_expires"})
        EXPECT_TRUE (indexes.contains (name)) << name;
    // A new library must lack the separate path index too, the one writeLegacyLibrary creates and
    // the migration is expected to drop.
    EXPECT_FALSE (indexes.contains ("idx_midi_files_path"));

    for (auto* column : {"chord_degrees", "chord_count", "articulation_score"})
        EXPECT_TRUE (hasColumn (raw, "midi_fingerprints", column)) << column;
    EXPECT_TRUE (hasColumn (raw, "watched_folders", "is_drum"));
}

TEST (SqliteDatabaseSchema, SecondOpenChangesNothingAndKeepsAllTriggers)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "lib.db";

    {
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (file));
        const int folder = db.addWatchedFolder (makeFolder ("/m/Beats"));
        // Names without a vowel or digit used to be taken for a corrupt index.
        for (auto* name : {"Drm_Lp.mid", "xyz.mid", "Brth.mid"})
            ASSERT_GT (db.addFile (makeRecord (juce::String ("/m/Beats/") + name, folder)), 0);
    }

    int64_t schemaVersion = 0;
    {
        RawDb raw (file);
        // SQLite raises schema_version whenever the schema changes, so the same number later shows
        // that an open created, dropped or altered nothing. It is read after the first library
        // object has gone, when that object's own schema work is finished.
        schemaVersion = raw.number ("PRAGMA schema_version");
    }

    for (int open = 0; open < 2; ++open)
    {
        LogCapture log;
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (file));
        EXPECT_EQ (log.count ("Rebuilding FTS5 index"), 0);
        EXPECT_EQ (log.count ("FTS5 index valid (3 files), skipping rebuild"), 1);

        // The update trigger survives reopening: an edited description is searchable.
        auto record = db.getFileByPath ("/m/Beats/xyz.mid");
        ASSERT_NE (record, nullptr);
        // The first pass writes 'sparkling', the second replaces it with 'glimmering'. On the
        // second pass the other word must find nothing, so the update trigger has to remove the
        // old terms from the index as well as add the new ones.
        record->description = open == 0 ? "sparkling" : "glimmering";
        ASSERT_TRUE (db.updateFile (*record));
        EXPECT_EQ (db.searchFiles (open == 0 ? "sparkling" : "glimmering").size(), 1u);
        EXPECT_TRUE (db.searchFiles (open == 0 ? "glimmering" : "sparkling").empty());
        db.closeDatabase();

        RawDb raw (file);
        EXPECT_EQ (raw.number ("PRAGMA schema_version"), schemaVersion) << "open " << open;
        // In LIKE an underscore stands for any one character, so the pattern covers midi_files_ai,
        // midi_files_ad and midi_files_au: three in all.
        EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'midi_files_a_'"), 3);
    }
    expectHealthy (file);
}

TEST (SqliteDatabaseSchema, LegacyLibraryMigratesBackfillsAndReads)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "legacy.db";
    writeLegacyLibrary (file);

    SqliteDatabase db;
    // Installed before the open because the backfill runs within it. 'Old Groove.mid' gets 'Funk';
    // the other path gives an empty string, and its genre is expected to stay empty.
    db.setGenreDetector ([] (const juce::String& path) { return path.contains ("Groove") ? juce::String ("Funk") : juce::String(); });
    ASSERT_TRUE (db.openDatabase (file));

    // Records of the old table are readable once the missing columns exist.
    const auto all = db.getAllFiles();
    ASSERT_EQ (all.size(), 2u);
    auto groove = db.getFileByPath ("/old/Zeta/Old Groove.mid");
    ASSERT_NE (groove, nullptr);
    EXPECT_EQ (groove->tempo, 95);
    EXPECT_EQ (groove->trackCount, 0);
    EXPECT_EQ (groove->midiClassification, "");
    EXPECT_EQ (groove->genre, "Funk");
    EXPECT_EQ (groove->genreSource, "auto");
    EXPECT_EQ (db.getFileByPath ("/old/Alpha/Drm_Lp.mid")->genre, "");

    // Whole-record writes work on the migrated table.
    groove->midiClassification = "drums";
    EXPECT_TRUE (db.updateFile (*groove));

    // Old full-text index rebuilt; search finds old rows and the description.
    EXPECT_EQ (db.searchFiles ("dusty").size(), 1u);
    // This row isn't written to after the migration, so its hit depends on the rebuild. The other
    // row has just been through updateFile, which may also have brought its terms into the index.
    EXPECT_EQ (db.searchFiles ("drm").size(), 1u);

    // Folders numbered by display name; new folders go after them.
    const auto folders = db.getAllWatchedFolders();
    ASSERT_EQ (folders.size(), 2u);
    // Zeta was inserted with id 1 and Alpha with id 2, so Alpha coming first shows an order by
    // display name and not by id.
    EXPECT_EQ (folders[0].displayName, "Alpha");
    EXPECT_EQ (folders[1].displayName, "Zeta");

    // Old galaxy tables: point readable; a grid size can be kept.
    const auto points = db.getGalaxyLayoutWithMetadata();
    // Just file 1 has a layout row. Its path and tempo come from midi_files, and earthX reads 0
    // because the old galaxy_layout had no such column.
    ASSERT_EQ (points.size(), 1u);
    EXPECT_EQ (points[0].filePath, "/old/Zeta/Old Groove.mid");
    EXPECT_EQ (points[0].tempo, 95);
    EXPECT_FLOAT_EQ (points[0].earthX, 0.0f);
    db.closeDatabase();

    {
        RawDb raw (file);
        for (auto* column : {"midi_classification", "track_count", "genre", "genre_source"})
            EXPECT_TRUE (hasColumn (raw, "midi_files", column)) << column;
        for (auto* column : {"display_order", "is_drum"})
            EXPECT_TRUE (hasColumn (raw, "watched_folders", column)) << column;
        EXPECT_TRUE (hasColumn (raw, "galaxy_layout", "earth_x"));
        EXPECT_TRUE (hasColumn (raw, "galaxy_layout_meta", "earth_grid_size"));
        EXPECT_TRUE (hasColumn (raw, "midi_fingerprints", "articulation_score"));
        EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM sqlite_master WHERE name = 'idx_midi_files_path'"), 0);
        EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE 'midi_files_a_'"), 3);
    }
    expectHealthy (file);

    // A second open of the migrated file changes nothing.
    int64_t schemaVersion = 0;
    {
        RawDb raw (file);
        schemaVersion = raw.number ("PRAGMA schema_version");
    }
    LogCapture log;
    SqliteDatabase again;
    ASSERT_TRUE (again.openDatabase (file));
    EXPECT_EQ (log.count ("Rebuilding FTS5 index"), 0);
    RawDb raw (file); // read while the library is open: the close's optimiser may add statistics
    EXPECT_EQ (raw.number ("PRAGMA schema_version"), schemaVersion);
}

TEST (SqliteDatabaseSchema, OlderLibraryGainsTheTimeSignatureColumnAndOnlyAnalysisFillsIt)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "legacy.db";
    writeLegacyLibrary (file);
    {
        RawDb raw (file);
        ASSERT_FALSE (hasColumn (raw, "midi_files", "time_signature"));
        // Each value differs from the zero that the batch below carries, so an overwritten column
        // would show.
        ASSERT_TRUE (raw.exec ("UPDATE midi_files SET rating = 4, octave_offset = -2, play_count = 9, last_played = 77 WHERE id = 1"));
    }

    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (file));
    EXPECT_EQ (db.getAllFiles().size(), 2u);
    auto row = db.getFileByPath ("/old/Zeta/Old Groove.mid");
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->timeSignature, ""); // unknown until the next rescan

    // The rescan's write: analysis columns only, whatever the record says of the user's.
    auto analysis = *row;
    analysis.timeSignature = "6/8";
    analysis.rating = 0;
    analysis.description = {};
    analysis.octaveOffset = 0;
    analysis.playCount = 0;
    analysis.lastPlayed = 0;
    // updateFilesBatch is expected to store the time signature and skip the user's columns, unlike
    // updateFile, which stores an edited description in the reopening test. The zeros and the
    // empty description in the record must therefore leave 4, -2, 9, 77 and 'dusty vinyl' in
    // place.
    ASSERT_TRUE (db.updateFilesBatch ({analysis}));

    const auto after = db.getFileByPath ("/old/Zeta/Old Groove.mid");
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (after->timeSignature, "6/8");
    EXPECT_EQ (after->rating, 4);
    EXPECT_EQ (after->description, "dusty vinyl");
    EXPECT_EQ (after->octaveOffset, -2);
    EXPECT_EQ (after->playCount, 9);
    EXPECT_EQ (after->lastPlayed, 77);
    EXPECT_EQ (db.getFileByPath ("/old/Alpha/Drm_Lp.mid")->timeSignature, "");
    db.closeDatabase();

    RawDb raw (file);
    EXPECT_TRUE (hasColumn (raw, "midi_files", "time_signature"));
}

TEST (SqliteDatabaseSchema, GenreBackfillEndsWhenABatchUpdatesNothing)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "lib.db";
    {
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (file));
        const int folder = db.addWatchedFolder (makeFolder ("/m/A"));
        for (int i = 0; i < 3; ++i)
            db.addFile (makeRecord ("/m/A/f" + juce::String (i) + ".mid", folder));
    }
    {
        // Files whose genre was never set, and an update that can never succeed.
        RawDb raw (file);
        // This has to come before the trigger below, which would abort it too, since it also sets
        // genre.
        ASSERT_TRUE (raw.exec ("UPDATE midi_files SET genre = NULL, genre_source = NULL"));
        // UPDATE OF genre fires for statements that set that column, and RAISE(ABORT) undoes the
        // statement with an error. The rows therefore keep their NULL genre and would be picked
        // again by a loop that went on until none were left.
        ASSERT_TRUE (raw.exec ("CREATE TRIGGER refuse_genre BEFORE UPDATE OF genre ON midi_files BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    }

    SqliteDatabase db;
    const auto start = juce::Time::getMillisecondCounter();
    // A backfill that can't write doesn't fail the open: the call returns true and the reason is
    // left in getLastError.
    EXPECT_TRUE (db.openDatabase (file)); // returns instead of looping
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 60000u);
    EXPECT_TRUE (db.getLastError().message.contains ("Genre backfill stopped"));
}

TEST (SqliteDatabaseSchema, BackfillLeavesManualGenresAlone)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "lib.db";
    {
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (file));
        const int folder = db.addWatchedFolder (makeFolder ("/m/A"));
        auto manual = makeRecord ("/m/A/manual.mid", folder);
        manual.genreSource = "manual";
        db.addFile (manual);
        db.addFile (makeRecord ("/m/A/auto.mid", folder));
    }
    {
        RawDb raw (file);
        // genre_source is left as it was. Both genres are now NULL, and 'manual' as the source of
        // one row is what must hold the backfill off.
        ASSERT_TRUE (raw.exec ("UPDATE midi_files SET genre = NULL"));
    }
    SqliteDatabase db;
    db.setGenreDetector ([] (const juce::String&) { return juce::String ("House"); });
    ASSERT_TRUE (db.openDatabase (file));
    EXPECT_EQ (db.getFileByPath ("/m/A/auto.mid")->genre, "House");
    // The detector answers 'House' for any path, so an empty genre here shows that the row was
    // skipped; its NULL reads back as an empty string.
    EXPECT_EQ (db.getFileByPath ("/m/A/manual.mid")->genre, "");
    EXPECT_EQ (db.getFileByPath ("/m/A/manual.mid")->genreSource, "manual");
}

TEST (SqliteDatabaseSchema, IndexDriftBehindTheTriggersIsRebuiltAtOpen)
{
    // Ways the index drifts from midi_files: a row deleted behind a lost delete trigger,
    // a lost update trigger (the counts still agree) and an index row removed while the
    // triggers are intact. Each is rebuilt once, and the next open leaves it alone.
    struct Damage
    {
        const char* what;
        const char* sql;
        // A word that must match exactly one file once the index is rebuilt: 'keys' finds Keys
        // One.mid after Keys Two.mid is deleted, and 'renamed' finds the new name.
        const char* findsAfterRebuild;
        // Rows left in midi_files, the number that the valid-index log line must report: 1 after
        // the delete, 2 in the other cases.
        int filesAfter;
    };
    // FTS5's 'delete' command needs the very values that were indexed, so the third case selects
    // them from midi_files. The row in midi_files stays, so the delete trigger doesn't run and the
    // file count is still 2.
    const Damage damages[] = {
        {"row deleted behind a lost delete trigger",
         "DROP TRIGGER midi_files_ad; DELETE FROM midi_files WHERE file_name = 'Keys Two.mid'",
         "keys", 1},
        {"lost update trigger",
         "DROP TRIGGER midi_files_au; UPDATE midi_files SET file_name = 'Pads Renamed.mid' WHERE file_name = 'Keys Two.mid'",
         "renamed", 2},
        {"index row removed",
         "INSERT INTO midi_files_fts(midi_files_fts, rowid, file_name, description, instruments_data) "
         "SELECT 'delete', id, file_name, description, instruments_data FROM midi_files WHERE file_name = 'Keys Two.mid'",
         "two", 2},
    };

    // Checked during the open, on a thread of its own after it, or on that thread once
    // started (as at start-up, after the window's first paint).
    enum class Check
    {
        duringOpen,
        inBackground,
        whenStarted
    };
    // Three ways of checking times three kinds of damage make nine runs, each in a folder of its
    // own because the damage and the repair both change the file.
    for (const auto check : {Check::duringOpen, Check::inBackground, Check::whenStarted})
        for (const auto& damage : damages)
        {
            const bool inBackground = check != Check::duringOpen;
            SCOPED_TRACE (check == Check::duringOpen ? "checked during the open" : check == Check::inBackground ? "checked in the background"
                                                                                                                : "checked once started");
            TestHelpers::ScratchFolder scratch;
            const auto file = scratch / "lib.db";
            {
                SqliteDatabase db;
                ASSERT_TRUE (db.openDatabase (file));
                const int folder = db.addWatchedFolder (makeFolder ("/m/A"));
                db.addFile (makeRecord ("/m/A/Keys One.mid", folder));
                db.addFile (makeRecord ("/m/A/Keys Two.mid", folder));
            }
            {
                RawDb raw (file);
                ASSERT_TRUE (raw.exec (damage.sql)) << damage.what << ": " << raw.lastError;
            }
            {
                // One log spans all the opens in this block: one for duringOpen, two for
                // inBackground and three for whenStarted. The counts below therefore say that
                // exactly one of them rebuilt the index.
                LogCapture log;
                SqliteDatabase db;
                db.setFullTextCheckInBackground (inBackground);
                db.setFullTextCheckWaitsForStart (check == Check::whenStarted);
                if (check == Check::whenStarted)
                {
                    // Never started: a close skips it and the next open still finds the drift.
                    ASSERT_TRUE (db.openDatabase (file));
                    db.closeDatabase();
                    EXPECT_EQ (log.count ("Rebuilding FTS5 index"), 0) << damage.what;
                }
                ASSERT_TRUE (db.openDatabase (file));
                db.startFullTextCheck();
                if (inBackground)
                {
                    db.closeDatabase(); // waits for the check
                    // The reopening must add no rebuild, so the search below runs on the index
                    // that the background check left.
                    db.setFullTextCheckInBackground (false);
                    ASSERT_TRUE (db.openDatabase (file));
                }
                EXPECT_EQ (log.count ("Rebuilding FTS5 index"), 1) << damage.what;
                EXPECT_EQ (log.count ("FTS5 index rebuilt successfully"), 1) << damage.what;
                EXPECT_EQ (db.searchFiles (damage.findsAfterRebuild).size(), 1u) << damage.what;
            }
            expectHealthy (file);
            {
                LogCapture log;
                SqliteDatabase db;
                ASSERT_TRUE (db.openDatabase (file));
                EXPECT_EQ (log.count ("Rebuilding FTS5 index"), 0) << damage.what;
                const auto validLine = "FTS5 index valid (" + juce::String (damage.filesAfter) + " files), skipping rebuild";
                EXPECT_EQ (log.count (validLine), 1) << damage.what;
            }
        }
}
