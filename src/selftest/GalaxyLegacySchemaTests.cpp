/*
 * Builds small SQLite files by hand in table shapes that lack newer midi_files columns, then
 * checks that SqliteDatabase still loads the stored galaxy positions from them. Both sections
 * follow the same path: a raw sqlite3 connection creates the tables and one row in each, that
 * connection is closed, and a SqliteDatabase opens the same file and joins layout with file
 * metadata. The first file lacks both track_count and midi_classification, the second lacks only
 * track_count, so the pair shows that a missing column costs just its own value. The raw handle
 * must be closed before the second opening, and the database closed before its files are deleted.
 */
#include "library/store/SqliteDatabase.h"

#include <sqlite3.h>

/** Opens libraries written with older schemas and loads their galaxy layout. */
class GalaxyLegacySchemaTests : public juce::UnitTest
{
public:
    GalaxyLegacySchemaTests()
        : juce::UnitTest ("GALAXY-DB-01: Legacy schema layout loading", "Unit") {}

    void runTest() override
    {
        const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("TessaroGalaxySchemaTests");
        // Each section has its own database object, so nothing the first one learned about its
        // file's columns can carry over to the second.
        SqliteDatabase firstDb, secondDb;

        beginTest ("Legacy Galaxy layout rows load without optional midi_files columns");
        {
            scratch.createDirectory();
            const auto file = scratch.getChildFile ("legacy_galaxy_schema.db");
            deleteWithCompanions (file);

            sqlite3* raw = nullptr;
            expect (sqlite3_open (file.getFullPathName().toRawUTF8(), &raw) == SQLITE_OK, "Should create legacy database");
            // SQLite normally hands back a handle even when opening fails, and leaves it null only
            // when it can't allocate one. Without a handle no statement can run, and this return
            // also skips the second section.
            if (raw == nullptr)
                return;

            // The lambda holds a copy of the raw pointer, so it may only be called between the
            // successful open above and sqlite3_close below.
            auto execSql = [this, raw] (const juce::String& sql, const juce::String& label) { runSql (raw, sql, label); };
            execSql (legacyMidiFilesTable (false), "Should create legacy midi_files table");
            execSql (legacyLayoutTable, "Should create legacy galaxy_layout table");
            execSql ("INSERT INTO midi_files (id, file_name, file_path, watched_folder_id, relative_path, key, duration, tempo, "
                     "note_count, file_size, last_modified, rating, description, octave_offset, date_added, last_accessed, "
                     "last_played, play_count, instruments_data) VALUES (1, 'legacy.mid', '/legacy/path/legacy.mid', NULL, '', "
                     "'C major', 12.5, 123, 42, 2048, 1000, 4, 'legacy test file', 0, 1000, 0, 0, 0, '')",
                     "Should insert legacy midi file");
            // file_id 1 refers to the midi_files row with id 1 inserted just before. Without that
            // match there would be no metadata to return with the position.
            execSql ("INSERT INTO galaxy_layout (file_id, layout_version, x, y) VALUES (1, 1, 0.25, 0.75)",
                     "Should insert legacy Galaxy layout row");
            // Closing the raw connection releases its hold on the file, so what follows is read
            // from the stored database through a fresh connection.
            sqlite3_close (raw);

            expect (firstDb.openDatabase (file), "Current database layer should open legacy schema");
            const auto points = firstDb.getGalaxyLayoutWithMetadata();
            expectEquals ((int) points.size(), 1, "Should still load legacy Galaxy layout row");
            // A failed expectation only records the failure and execution goes on, so this guard
            // is what keeps front() from being called on an empty vector.
            if (! points.empty())
            {
                const auto& p = points.front();
                expectEquals (p.fileId, 1);
                expect (std::abs (p.x - 0.25f) < 0.0001f, "Should preserve legacy x coordinate");
                expect (std::abs (p.y - 0.75f) < 0.0001f, "Should preserve legacy y coordinate");
                expectEquals (p.filePath, juce::String ("/legacy/path/legacy.mid"));
                expectEquals (p.key, juce::String ("C major"));
                expectEquals (p.tempo, 123);
                expectEquals (p.rating, 4);
                expectEquals (p.trackCount, 0, "Missing legacy track_count should degrade to 0");
                expectEquals (p.midiClassification, juce::String(), "Missing legacy midi_classification should degrade to empty");
            }

            // The connection has to go before the files do: an open database can't be deleted on
            // Windows, and its companion files may still be in use.
            firstDb.closeDatabase();
            deleteWithCompanions (file);
            // The whole folder goes here, which is why the next section calls createDirectory
            // again before it builds its own file.
            scratch.deleteRecursively();
        }

        beginTest ("Legacy fallback keeps midi_classification when only track_count is missing");
        {
            scratch.createDirectory();
            const auto file = scratch.getChildFile ("legacy_galaxy_with_classification.db");
            deleteWithCompanions (file);

            sqlite3* raw = nullptr;
            expect (sqlite3_open (file.getFullPathName().toRawUTF8(), &raw) == SQLITE_OK, "Should create legacy database with classification");
            if (raw == nullptr)
                return;

            auto execSql = [this, raw] (const juce::String& sql, const juce::String& label) { runSql (raw, sql, label); };
            execSql (legacyMidiFilesTable (true), "Should create legacy midi_files table with classification");
            execSql (legacyLayoutTable, "Should create legacy galaxy_layout table");
            // Same row shape as in the first section plus a final midi_classification value,
            // 'bass'. That value must survive loading even though track_count is absent from this
            // table too.
            execSql ("INSERT INTO midi_files (id, file_name, file_path, watched_folder_id, relative_path, key, duration, tempo, "
                     "note_count, file_size, last_modified, rating, description, octave_offset, date_added, last_accessed, "
                     "last_played, play_count, instruments_data, midi_classification) VALUES (1, 'legacy_bass.mid', "
                     "'/legacy/path/legacy_bass.mid', NULL, '', 'A minor', 8.0, 110, 24, 1024, 1000, 5, 'legacy classified file', "
                     "0, 1000, 0, 0, 0, '', 'bass')",
                     "Should insert legacy midi file with classification");
            execSql ("INSERT INTO galaxy_layout (file_id, layout_version, x, y) VALUES (1, 1, 0.4, 0.6)",
                     "Should insert legacy Galaxy layout row");
            sqlite3_close (raw);

            expect (secondDb.openDatabase (file), "Current database layer should open legacy schema with classification");
            const auto points = secondDb.getGalaxyLayoutWithMetadata();
            expectEquals ((int) points.size(), 1, "Should load legacy Galaxy layout row with classification");
            if (! points.empty())
            {
                expectEquals (points.front().midiClassification, juce::String ("bass"), "Reduced legacy fallback should preserve midi_classification");
                expectEquals (points.front().trackCount, 0, "Missing legacy track_count should still degrade to 0");
            }

            secondDb.closeDatabase();
            deleteWithCompanions (file);
            scratch.deleteRecursively();
        }
    }

private:
    // Reports a failing statement through expect and then returns normally, so later statements
    // still run. SQLite allocates the error text, so it is released here; after a success the
    // pointer is still null, and sqlite3_free ignores null.
    void runSql (sqlite3* raw, const juce::String& sql, const juce::String& label)
    {
        char* error = nullptr;
        const int rc = sqlite3_exec (raw, sql.toRawUTF8(), nullptr, nullptr, &error);
        expect (rc == SQLITE_OK, label + ": " + (error != nullptr ? juce::String (error) : juce::String ("unknown SQLite error")));
        sqlite3_free (error);
    }

    // Returns the CREATE statement in one of two shapes. The optional piece carries its own
    // trailing comma, so the column list stays valid with or without it; track_count appears in
    // neither shape.
    static juce::String legacyMidiFilesTable (bool withClassification)
    {
        return juce::String ("CREATE TABLE midi_files (id INTEGER PRIMARY KEY AUTOINCREMENT, file_name TEXT NOT NULL, "
                             "file_path TEXT UNIQUE NOT NULL, watched_folder_id INTEGER, relative_path TEXT, key TEXT, "
                             "duration REAL, tempo INTEGER, note_count INTEGER, file_size INTEGER, last_modified INTEGER, "
                             "rating INTEGER DEFAULT 0, description TEXT, octave_offset INTEGER DEFAULT 0, "
                             "date_added INTEGER NOT NULL, last_accessed INTEGER, last_played INTEGER, "
                             "play_count INTEGER DEFAULT 0, instruments_data TEXT, ") +
               (withClassification ? "midi_classification TEXT, " : "") + "created_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP, updated_at TIMESTAMP DEFAULT CURRENT_TIMESTAMP)";
    }

    // SQLite names its companions by adding a suffix to the full file name, so
    // "legacy_galaxy_schema.db" gets "legacy_galaxy_schema.db-wal", not a replaced extension. A
    // stale log left beside a newly created database could disturb it, hence the call before
    // creation as well as after. Files that don't exist are no problem.
    static void deleteWithCompanions (const juce::File& file)
    {
        file.deleteFile();
        file.getSiblingFile (file.getFileName() + "-wal").deleteFile();
        file.getSiblingFile (file.getFileName() + "-shm").deleteFile();
    }

    // The two-column key allows one position per file and layout version, so the same file may
    // hold a second row under another version.
    static constexpr const char* legacyLayoutTable =
        "CREATE TABLE galaxy_layout (file_id INTEGER NOT NULL, layout_version INTEGER NOT NULL, "
        "x REAL NOT NULL, y REAL NOT NULL, PRIMARY KEY (file_id, layout_version))";
};

// Constructing this object adds the test to JUCE's global list of unit tests, from which a runner
// picks it up.
static GalaxyLegacySchemaTests galaxyLegacySchemaTests;
