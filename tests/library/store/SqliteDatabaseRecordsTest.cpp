/*
 * Checks how SqliteDatabase writes, edits, finds and removes file records, and above all what it
 * reports when a write or read fails. The tests work on a temporary Library and provoke failures
 * with SQL triggers, a refusing commit hook, a lock held by a second connection, broken-off reads
 * or a closed database. After a failure they read the rows back to show that a batch left nothing
 * behind, and often repeat the call to show that the connection still works. Handles taken from
 * the connection pool must be given back before the tested method runs, since it takes its
 * connection from the same pool; that is why many of them sit in a block of their own.
 */
#include "library/LibraryTestSupport.h"

#include <functional>

using namespace LibraryTest;

namespace
{
// Makes every COMMIT on the write connection fail, as a full disk or I/O error would.
struct FailingCommits
{
    // Sets the hook and gives the write connection back at the end of the constructor, so the
    // database can use it while this object lives. The hook belongs to the connection, not to the
    // handle, and stays in place.
    explicit FailingCommits (SqliteDatabase& db)
        : pool (db.getConnectionPool())
    {
        auto writer = pool.getWriteConnection();
        // A commit hook that returns non-zero makes SQLite turn the COMMIT into a ROLLBACK. The
        // statements before it succeed, so only code that checks the result of the commit itself
        // notices the failure.
        sqlite3_commit_hook (
            writer, [] (void*) { return 1; }, nullptr);
    }
    ~FailingCommits()
    {
        auto writer = pool.getWriteConnection();
        // Without this the hook would outlive the object and make later commits on the same
        // connection fail too.
        sqlite3_commit_hook (writer, nullptr, nullptr);
    }
    // Held by reference: the database must stay open and outlive this object, because the
    // destructor takes the writer once more.
    SqliteConnectionPool& pool;
};
} // namespace

TEST (SqliteDatabaseRecords, RoundTripOfEveryField)
{
    Library lib;
    auto r = makeRecord ("/music/Main/Ünïcode Bass.mid", lib.folderId, "bass;melody");
    r.key = "F# minor";
    r.duration = 7.5;
    // Larger than 32 bits can hold, like the time stamp in the next line, so a column read or
    // bound as int would cut the value and fail the test.
    r.fileSize = 5'000'000'000LL;
    r.lastModified = 1'700'000'000'123LL;
    r.relativePath = "Ünïcode Bass.mid";
    r.rating = 5;
    r.description = "warm";
    r.octaveOffset = -4;
    r.lastPlayed = 11;
    r.lastAccessed = 12;
    r.playCount = 3;
    r.instrumentsData = "Bass;Piano";
    r.genre = "House;Techno";

    const int id = lib.db->addFile (r);
    ASSERT_GT (id, 0);
    const auto back = lib.db->getFileById (id);
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->fileName, r.fileName);
    EXPECT_EQ (back->filePath, r.filePath);
    EXPECT_EQ (back->key, r.key);
    EXPECT_DOUBLE_EQ (back->duration, 7.5);
    EXPECT_EQ (back->fileSize, r.fileSize);
    EXPECT_EQ (back->lastModified, r.lastModified);
    EXPECT_EQ (back->watchedFolderId, lib.folderId);
    EXPECT_EQ (back->relativePath, r.relativePath);
    EXPECT_EQ (back->octaveOffset, -4);
    EXPECT_EQ (back->playCount, 3);
    EXPECT_EQ (back->instrumentsData, r.instrumentsData);
    EXPECT_EQ (back->midiClassification, "bass;melody");
    EXPECT_EQ (back->genre, "House;Techno");
    // The record did not set a source; "auto" is what a genre has unless it is marked as set by
    // hand.
    EXPECT_EQ (back->genreSource, "auto");
    EXPECT_EQ (back->similarityScore, 0.0f);
    // A negative id and an empty path are answered with null, like a row that does not exist.
    EXPECT_EQ (lib.db->getFileById (-1), nullptr);
    EXPECT_EQ (lib.db->getFileByPath (""), nullptr);
}

TEST (SqliteDatabaseRecords, UpsertKeepsIdAndManualGenre)
{
    Library lib;
    auto r = makeRecord ("/music/Main/a.mid", lib.folderId);
    r.genre = "Jazz";
    r.genreSource = "manual";
    const int id = lib.db->addFile (r);
    ASSERT_GT (id, 0);
    // An upsert that updates a row does not change SQLite's last insert id. With this insert in
    // between, code that relied on that id would return the one of other.mid for the second
    // addFile.
    ASSERT_GT (lib.add ("other.mid"), id); // another insert in between

    r.tempo = 99;
    r.genre = "Rock";
    r.genreSource = "auto";
    // The path is already known, so the row is updated and keeps its id. The tempo follows the new
    // record, but a genre set by hand is not overwritten by an automatic one.
    EXPECT_EQ (lib.db->addFile (r), id);
    auto back = lib.db->getFileById (id);
    EXPECT_EQ (back->tempo, 99);
    EXPECT_EQ (back->genre, "Jazz");
    EXPECT_EQ (back->genreSource, "manual");

    // An "auto" row takes the new genre.
    auto b = makeRecord ("/music/Main/b.mid", lib.folderId);
    b.genre = "Pop";
    const int bid = lib.db->addFile (b);
    b.genre = "Soul";
    EXPECT_EQ (lib.db->addFile (b), bid);
    EXPECT_EQ (lib.db->getFileById (bid)->genre, "Soul");
    expectHealthy (lib.file);
}

TEST (SqliteDatabaseRecords, ConstraintViolationsFail)
{
    Library lib;
    EXPECT_EQ (lib.db->addFile (makeRecord ("/x/nofolder.mid", -1)), -1); // foreign key
    auto bad = makeRecord ("/music/Main/bad.mid", lib.folderId);
    // Ratings go from 0 to 5; the table refuses 6, and addFile reports this as -1 with a query
    // error.
    bad.rating = 6;
    EXPECT_EQ (lib.db->addFile (bad), -1);
    EXPECT_EQ (lib.db->getLastError().type, SqliteDatabase::DatabaseError::Type::QueryFailed);

    MidiFileRecord unknown = makeRecord ("/music/Main/u.mid", lib.folderId);
    unknown.id = 999;
    // An update that finds no row is a failure, not a silent success, and so is one for a record
    // that was never stored.
    EXPECT_FALSE (lib.db->updateFile (unknown));
    EXPECT_EQ (lib.db->getLastError().message, "Failed to update file");
    unknown.id = -1;
    EXPECT_FALSE (lib.db->updateFile (unknown));
}

TEST (SqliteDatabaseRecords, SingleFieldEdits)
{
    Library lib;
    const int id = lib.add ("edit.mid");
    EXPECT_TRUE (lib.db->updateRating (id, 4));
    EXPECT_FALSE (lib.db->updateRating (id, 6));
    EXPECT_FALSE (lib.db->updateRating (id, -1));
    EXPECT_FALSE (lib.db->updateRating (9999, 3));
    // The refused ratings left the last valid one in place.
    EXPECT_EQ (lib.db->getFileById (id)->rating, 4);

    EXPECT_TRUE (lib.db->updateDescriptionByPath ("/music/Main/edit.mid", "shimmering"));
    // The search finds the new description at once, so an edit of a single field must also reach
    // what searchFiles looks through.
    EXPECT_EQ (lib.db->searchFiles ("shimmering").size(), 1u);

    // The accepted range is -4 to 4, with both ends included. The last entry has a valid offset
    // but a path that no row has.
    const struct
    {
        const char* path;
        int octave;
        bool stored;
    } octaves[] = {{"/music/Main/edit.mid", -4, true}, {"/music/Main/edit.mid", 4, true}, {"/music/Main/edit.mid", 5, false}, {"/music/Main/edit.mid", -5, false}, {"/music/Main/gone.mid", 1, false}};
    for (const auto& o : octaves)
        EXPECT_EQ (lib.db->updateOctaveOffsetByPath (o.path, o.octave), o.stored) << o.path << " " << o.octave;
    // The last accepted value was 4; the refused 5 and -5 were neither stored nor cut down to the
    // range. The file count shows that the unknown path did not create a row.
    EXPECT_EQ (lib.db->getFileById (id)->octaveOffset, 4);
    EXPECT_EQ (lib.db->getTotalFileCount(), 1);

    EXPECT_TRUE (lib.db->updatePlaybackTracking (id));
    EXPECT_TRUE (lib.db->updatePlaybackTracking (id));
    const auto back = lib.db->getFileById (id);
    EXPECT_EQ (back->playCount, 2);
    // One playback writes the same time to both fields.
    EXPECT_EQ (back->lastPlayed, back->lastAccessed);
    // The stamp is in milliseconds; a value in seconds would be about a thousand times smaller and
    // fail here.
    EXPECT_GT (back->lastPlayed, 1'600'000'000'000LL);

    EXPECT_TRUE (lib.db->removeFileByPath ("/music/Main/edit.mid"));
    // The second removal finds no row and says so.
    EXPECT_FALSE (lib.db->removeFileByPath ("/music/Main/edit.mid"));
    expectHealthy (lib.file);
}

TEST (SqliteDatabaseRecords, BatchInsertIsAllOrNothing)
{
    Library lib;
    EXPECT_TRUE (lib.db->addFilesBatch ({}).empty());

    const int existing = lib.add ("b.mid");
    std::vector<MidiFileRecord> batch{makeRecord ("/music/Main/a.mid", lib.folderId),
                                      makeRecord ("/music/Main/b.mid", lib.folderId),
                                      makeRecord ("/music/Main/c.mid", lib.folderId)};
    const auto ids = lib.db->addFilesBatch (batch);
    ASSERT_EQ (ids.size(), 3u);
    // Ids come back in the order of the input. The file that was already stored keeps its id, so
    // three records add only two rows.
    EXPECT_EQ (ids[1], existing);
    EXPECT_EQ (lib.db->getTotalFileCount(), 3);

    batch.push_back (makeRecord ("/music/Main/d.mid", lib.folderId));
    batch.push_back (makeRecord ("/music/Main/e.mid", lib.folderId));
    // The last of five records is invalid. The new d.mid before it was already written by then and
    // must be taken back with it.
    batch[4].rating = 9;
    EXPECT_TRUE (lib.db->addFilesBatch (batch).empty());
    EXPECT_EQ (lib.db->getFileByPath ("/music/Main/d.mid"), nullptr);
    EXPECT_EQ (lib.db->getLastError().message, "Batch insert failed");
    expectHealthy (lib.file);
}

TEST (SqliteDatabaseRecords, FailedCommitsAreReportedAndRolledBack)
{
    Library lib;
    const int id = lib.add ("keep.mid");
    auto record = *lib.db->getFileById (id);

    {
        // While this object lives the statements run normally and only the commit fails, so each
        // call below must pass that failure on in its own way: an empty list, false or -1.
        FailingCommits failing (*lib.db);

        EXPECT_TRUE (lib.db->addFilesBatch ({makeRecord ("/music/Main/lost.mid", lib.folderId)}).empty());

        record.tempo = 77;
        EXPECT_FALSE (lib.db->updateFilesBatch ({record}));

        EXPECT_EQ (lib.db->updateGenreBatch ({{id, "Dub"}}, "manual"), -1);

        SqliteDatabase::GalaxyLayoutPoint point;
        point.fileId = id;
        point.layoutVersion = 1;
        EXPECT_FALSE (lib.db->storeGalaxyLayoutBatch ({point}));
    }

    EXPECT_EQ (lib.db->getFileByPath ("/music/Main/lost.mid"), nullptr);
    // Neither the 77 of the failed batch nor the genre was kept; 120 is the tempo the file was
    // added with.
    EXPECT_EQ (lib.db->getFileById (id)->tempo, 120);
    EXPECT_EQ (lib.db->getFileById (id)->genre, "");
    EXPECT_EQ (lib.db->getGalaxyLayoutVersion(), 0);

    // The connection is usable again afterwards.
    record.tempo = 88;
    EXPECT_TRUE (lib.db->updateFilesBatch ({record}));
    EXPECT_EQ (lib.db->getFileById (id)->tempo, 88);
    expectHealthy (lib.file);
}

// A library that takes no writes refuses each statement, not the commit: the genre
// writes must say so rather than report a change of no rows.
TEST (SqliteDatabaseRecords, GenreWritesARefusingLibraryRejectsAreFailures)
{
    Library lib;
    const int id = lib.add ("tagged.mid");
    // Takes the writer for one statement and gives it back on return. A handle kept here would
    // hold the connection that the genre calls need.
    const auto onWriter = [&] (const char* sql) {
        auto writer = lib.db->getConnectionPool().getWriteConnection();
        ASSERT_EQ (sqlite3_exec (writer, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    };
    onWriter ("PRAGMA query_only = ON");

    // The result must be -1 and not 0, because 0 would read as a batch that had no rows to change.
    EXPECT_EQ (lib.db->updateGenreBatch ({{id, "Dub"}}, "manual"), -1);
    EXPECT_TRUE (lib.db->getLastError().describe().contains ("readonly")) << lib.db->getLastError().describe();
    EXPECT_FALSE (lib.db->updateGenre (id, "Dub", "manual"));

    onWriter ("PRAGMA query_only = OFF");
    EXPECT_EQ (lib.db->getFileById (id)->genre, "");

    // A missing row is no failure: nothing to write.
    EXPECT_EQ (lib.db->updateGenreBatch ({{id, "Dub"}, {9999, "Dub"}}, "manual"), 1);
    // A genre for an unknown id counts as done, whereas updateRating reports the same case as a
    // failure.
    EXPECT_TRUE (lib.db->updateGenre (9999, "Dub", "manual"));
    EXPECT_EQ (lib.db->getFileById (id)->genre, "Dub");
}

// One row the library refuses in the middle of a batch fails the whole batch: no genre
// is written for the rows before it either.
TEST (SqliteDatabaseRecords, AGenreBatchWithARefusedRowWritesNone)
{
    Library lib;
    // The file that will be refused comes second in the batch, so the update of the first one has
    // already run when the trigger aborts.
    const int first = lib.add ("first.mid");
    const int refused = lib.add ("refused.mid");
    {
        auto writer = lib.db->getConnectionPool().getWriteConnection();
        const auto trigger = "CREATE TRIGGER refuse BEFORE UPDATE OF genre ON midi_files WHEN OLD.id = " + juce::String (refused) + " BEGIN SELECT RAISE(ABORT, 'refused'); END";
        ASSERT_EQ (sqlite3_exec (writer, trigger.toRawUTF8(), nullptr, nullptr, nullptr), SQLITE_OK);
    }

    EXPECT_EQ (lib.db->updateGenreBatch ({{first, "Dub"}, {refused, "Dub"}}, "manual"), -1);
    EXPECT_EQ (lib.db->getFileById (first)->genre, "");
    EXPECT_EQ (lib.db->getFileById (refused)->genre, "");
}

TEST (SqliteDatabaseRecords, UpdateBatchRetriesThreeTimesThenFails)
{
    Library lib;
    const int id = lib.add ("locked.mid");
    auto record = *lib.db->getFileById (id);
    {
        auto writer = lib.db->getConnectionPool().getWriteConnection();
        // A short wait for locks keeps the test quick, as each attempt below runs into the lock.
        sqlite3_busy_timeout (writer, 20);
    }

    RawDb other (lib.file, SQLITE_OPEN_READWRITE);
    // BEGIN IMMEDIATE takes SQLite's single write lock at once, so the library's own connection
    // cannot start a write until the ROLLBACK below.
    ASSERT_TRUE (other.exec ("BEGIN IMMEDIATE"));

    record.tempo = 60;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (lib.db->updateFilesBatch ({record}));
    // The pauses between attempts grow and add up to 25 + 50 + 75 = 150 ms. Time spent waiting for
    // the lock comes on top, so only a lower bound can be checked.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 25.0 + 50.0 + 75.0);
    EXPECT_FALSE (lib.db->getLastError().message.isEmpty());
    EXPECT_EQ (lib.db->updateGenreBatch ({{id, "Dub"}}, "manual"), -1); // BEGIN refused

    other.exec ("ROLLBACK");
    // The same record is saved once the lock is gone, so the failed attempts left no transaction
    // open.
    EXPECT_TRUE (lib.db->updateFilesBatch ({record}));
    MidiFileRecord unsaved;
    EXPECT_TRUE (lib.db->updateFilesBatch ({unsaved})); // negative ids are skipped
    // A batch without records is refused, while a batch whose records are all skipped succeeds.
    EXPECT_FALSE (lib.db->updateFilesBatch ({}));
}

TEST (SqliteDatabaseRecords, FolderPrefixChecksEndAtSeparatorAndTakeNoWildcards)
{
    Library lib;
    // All five files belong to this watched folder, wherever their paths point. The counts below
    // can therefore only come from the path text.
    const int drums = lib.db->addWatchedFolder (makeFolder ("/lib/Drums"));
    lib.db->addFile (makeRecord ("/lib/Drums/kick.mid", drums));
    lib.db->addFile (makeRecord ("/lib/Drums 2/kick.mid", drums));
    lib.db->addFile (makeRecord ("/lib/DrumsX/kick.mid", drums));
    lib.db->addFile (makeRecord ("/lib/a_b/x.mid", drums));
    lib.db->addFile (makeRecord ("/lib/a%b/x.mid", drums));

    EXPECT_EQ (lib.db->getFileCountForFolder ("/lib/Drums"), 1);
    // A separator at the end makes no difference to the count.
    EXPECT_EQ (lib.db->getFileCountForFolder ("/lib/Drums/"), 1);
    // As a LIKE pattern the underscore would also match the percent sign in "a%b" and give 2. The
    // next two checks do the same for the percent sign.
    EXPECT_EQ (lib.db->getFileCountForFolder ("/lib/a_b"), 1);
    EXPECT_EQ (lib.db->getFileCountForFolder ("/lib/a%b"), 1);
    EXPECT_EQ (lib.db->getFileCountForFolder ("/lib/a%"), 0);
    // Files in subfolders count too, so the common parent holds all five.
    EXPECT_EQ (lib.db->getFileCountForFolder ("/lib"), 5);
    EXPECT_TRUE (lib.db->hasFilesInFolder ("/lib/Drums 2"));
    // "/lib/Drum" is the start of three folder names but not a folder itself.
    EXPECT_FALSE (lib.db->hasFilesInFolder ("/lib/Drum"));
    EXPECT_FALSE (lib.db->hasFilesInFolder (""));
}

TEST (SqliteDatabaseRecords, MissingFilesAndCounts)
{
    Library lib;
    const auto real = lib.scratch / "real.mid";
    ASSERT_TRUE (real.replaceWithText ("x"));
    lib.db->addFile (makeRecord (real.getFullPathName(), lib.folderId));
    lib.db->addFile (makeRecord ("/music/Main/gone.mid", lib.folderId));
    // A relative path counts as missing, so the result holds this file and gone.mid.
    lib.db->addFile (makeRecord ("relative/name.mid", lib.folderId));

    const auto missing = lib.db->getMissingFiles();
    ASSERT_EQ (missing.size(), 2u);
    // Looking for missing files only reports them; the rows stay.
    EXPECT_EQ (lib.db->getTotalFileCount(), 3);
    EXPECT_EQ (lib.db->getAllFiles().front().fileName, "gone.mid"); // by file name
}

TEST (SqliteDatabaseRecords, ClosedDatabaseAnswersWithFailureValues)
{
    // Never opened, so there is no connection behind it. Each call must return its failure value
    // instead of waiting for one or crashing.
    SqliteDatabase db;
    EXPECT_EQ (db.addFile (makeRecord ("/a.mid", 1)), -1);
    EXPECT_TRUE (db.getAllFiles().empty());
    EXPECT_EQ (db.getFileById (1), nullptr);
    EXPECT_TRUE (db.searchFiles ("x").empty());
    EXPECT_FALSE (db.beginTransaction());
    EXPECT_FALSE (db.commitTransaction());
    EXPECT_FALSE (db.vacuumDatabase());
    EXPECT_TRUE (db.getEnabledWatchedFolders().empty());
    // Unlike the getters above, the read functions return an optional, so a caller can tell a
    // failed read from a list that is really empty.
    EXPECT_FALSE (db.readEnabledWatchedFolders().has_value());
    EXPECT_FALSE (db.readFilesUnderFolder ("/music").has_value());
    EXPECT_FALSE (SqliteDatabaseTestAccess::execute (db, "SELECT 1")); // no writer: fails at once
    db.checkpointWAL();
}

TEST (SqliteDatabaseRecords, ErrorsAndTransactions)
{
    Library lib;
    EXPECT_FALSE (SqliteDatabaseTestAccess::execute (*lib.db, "SELEC nonsense"));
    auto error = lib.db->getLastError();
    EXPECT_EQ (error.type, SqliteDatabase::DatabaseError::Type::QueryFailed);
    EXPECT_TRUE (error.message.startsWith ("SQL execution failed: "));
    // 1 is SQLITE_ERROR, SQLite's general code, which a syntax error gives.
    EXPECT_EQ (error.code, 1);

    {
        // The read handle lives only in this block; the message of the failed prepare is kept by
        // the database and checked after it.
        auto reader = lib.db->getConnectionPool().getReadConnection (1000);
        EXPECT_EQ (SqliteDatabaseTestAccess::prepare (*lib.db, reader, "SELECT * FROM nowhere"), nullptr);
    }
    EXPECT_TRUE (lib.db->getLastError().message.startsWith ("Failed to prepare statement: SELECT * FROM nowhere: "));

    EXPECT_FALSE (lib.db->commitTransaction());
    EXPECT_TRUE (lib.db->beginTransaction());
    // Beginning again while a transaction is open also succeeds. One commit is then enough, and
    // the ten files added in between can be read.
    EXPECT_TRUE (lib.db->beginTransaction());
    for (int i = 0; i < 10; ++i)
        EXPECT_GT (lib.add ("t" + juce::String (i) + ".mid"), 0);
    EXPECT_TRUE (lib.db->commitTransaction());
    EXPECT_EQ (lib.db->getTotalFileCount(), 10);
}

TEST (SqliteDatabaseRecords, ReopenClosesFirstAndCloseIsIdempotent)
{
    Library lib;
    lib.add ("a.mid");
    {
        LogCapture log;
        ASSERT_TRUE (lib.db->openDatabase (lib.file));
        // Opening an open database closes it first, so both messages appear once each.
        EXPECT_EQ (log.count ("SQLite database closed"), 1);
        EXPECT_EQ (log.count ("SQLite database opened: " + lib.file.getFullPathName()), 1);
    }
    EXPECT_EQ (lib.db->getTotalFileCount(), 1);
    lib.db->closeDatabase();
    {
        LogCapture log;
        lib.db->closeDatabase();
        // The call through the base class runs the timer's work at once, without waiting for the
        // timer. On a closed database it must do nothing and write nothing to the log.
        static_cast<juce::Timer&> (*lib.db).timerCallback(); // closed: no checkpoint, no error
        EXPECT_TRUE (log.get().isEmpty());
    }
    EXPECT_FALSE (lib.db->isOpen());
}

TEST (SqliteDatabaseRecords, AllFilesComeInSqliteNameOrderWithEqualNamesById)
{
    // Bytes compared as SQLite compares them: capitals before small letters, a prefix
    // before its extensions, UTF-8 after ASCII; equal names in different folders by id.
    Library lib;
    // By bytes the order is 1, B, Z, _x, "a b", a twice, ab, b three times, and last the accented
    // name. The space sorts before the dot, which puts "a b.mid" ahead of "a.mid".
    const char* const paths[] = {"/a/b.mid", "/b/b.mid", "/a/B.mid", "/a/\xc3\xa9t\xc3\xa9.mid", "/a/a.mid", "/a/a b.mid",
                                 "/c/b.mid", "/a/ab.mid", "/a/_x.mid", "/a/1.mid", "/c/a.mid", "/a/Z.mid"};
    for (auto* path : paths)
        ASSERT_GT (lib.db->addFile (makeRecord (juce::String::fromUTF8 (path), lib.folderId)), 0);

    std::vector<int> expected;
    {
        // The expected order comes from SQLite itself over a separate read-only connection, so the
        // test holds no sort rules of its own.
        RawDb raw (lib.file, SQLITE_OPEN_READONLY);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ (sqlite3_prepare_v2 (raw.db, "SELECT id FROM midi_files ORDER BY file_name, id", -1, &s, nullptr), SQLITE_OK);
        while (sqlite3_step (s) == SQLITE_ROW)
            expected.push_back (sqlite3_column_int (s, 0));
        sqlite3_finalize (s);
    }

    std::vector<int> ids;
    for (const auto& r : lib.db->getAllFiles())
        ids.push_back (r.id);
    EXPECT_EQ (ids, expected);
    // Two empty lists would also be equal, so the size is checked against the number of paths.
    ASSERT_EQ (ids.size(), std::size (paths));
    EXPECT_EQ (lib.db->getFileById (ids.front())->fileName, "1.mid");
}

TEST (SqliteDatabaseRecords, ReadsBrokenOffPartWayAreFailuresNotShortLists)
{
    Library lib;
    for (int i = 0; i < 300; ++i)
        ASSERT_GT (lib.add ("f" + juce::String (i).paddedLeft ('0', 3) + ".mid"), 0);

    // Pairs a piece of the SQL, by which the failing read is picked out, with the call that runs
    // that statement.
    struct Case
    {
        const char* sql;
        std::function<std::vector<MidiFileRecord> (bool*)> read;
    };
    // Each read reports through ok whether it gave a value.
    auto told = [] (bool* ok, std::optional<std::vector<MidiFileRecord>> rows) {
        // The pointer may be null for a caller that does not ask for the outcome; the result is
        // then just an empty list.
        if (ok != nullptr)
            *ok = rows.has_value();
        return rows.value_or (std::vector<MidiFileRecord>());
    };
    const Case cases[] = {
        {"FROM midi_files ORDER BY id", [&] (bool* ok) { return told (ok, lib.db->readAllFiles()); }},
        {"WHERE watched_folder_id = ?", [&] (bool* ok) { return told (ok, lib.db->readFilesByWatchedFolder (lib.folderId)); }},
        {"WHERE file_path >= ?", [&] (bool* ok) { return told (ok, lib.db->readFilesUnderFolder ("/music/Main")); }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.sql);
        {
            // The failure ends with this block, so the reads after it use the same database
            // undisturbed.
            FailingReads failing (*lib.db, c.sql, 3000);
            // Starts with the value the read must not leave, so the check also proves that the
            // outcome was reported.
            bool ok = true;
            EXPECT_TRUE (c.read (&ok).empty());
            EXPECT_FALSE (ok);
            EXPECT_EQ (lib.db->getLastError().type, SqliteDatabase::DatabaseError::Type::QueryFailed);
            EXPECT_TRUE (c.read (nullptr).empty());
            // Proves that both reads really met the injected failure. If the SQL text no longer
            // matched, the checks above would have to fail for another reason.
            EXPECT_GE (failing.failures.load(), 2);
        }

        bool ok = false;
        // All 300 rows come back once reads work again, so the broken-off ones left nothing behind
        // that shortens a later list.
        EXPECT_EQ (c.read (&ok).size(), 300u);
        EXPECT_TRUE (ok);
    }
}

TEST (SqliteDatabaseRecords, LookUpByPathTellsAFailedReadFromNoRow)
{
    Library lib;
    ASSERT_GT (lib.add ("a.mid"), 0);

    // The look-up, with ok telling whether it gave an answer.
    auto lookUp = [&] (const juce::String& path, bool* ok) {
        // The result has two layers: the optional tells whether the read gave an answer, and the
        // pointer inside is null when no row has that path.
        auto found = lib.db->lookUpFileByPath (path);
        *ok = found.has_value();
        return found.has_value() ? std::move (*found) : nullptr;
    };

    bool ok = false;
    EXPECT_NE (lookUp ("/music/Main/a.mid", &ok), nullptr);
    EXPECT_TRUE (ok);
    ok = false;
    EXPECT_EQ (lookUp ("/music/Main/none.mid", &ok), nullptr);
    EXPECT_TRUE (ok);

    {
        FailingReads failing (*lib.db, "WHERE file_path = ?", 0);
        ok = true;
        EXPECT_EQ (lookUp ("/music/Main/a.mid", &ok), nullptr);
        EXPECT_FALSE (ok);
    }

    // No reader free within the time limit.
    std::vector<SqliteConnectionPool::ConnectionHandle> held;
    // With a limit of 0 an empty handle comes back at once when no reader is free, which ends the
    // loop. The vector keeps the handles, so none returns to the pool.
    while (auto handle = lib.db->getConnectionPool().getReadConnection (0))
        held.push_back (std::move (handle));
    ok = true;
    EXPECT_EQ (lookUp ("/music/Main/a.mid", &ok), nullptr);
    EXPECT_FALSE (ok);
    // The readers go back before the database is closed, so the last check meets a closed database
    // and not a drained pool.
    held.clear();

    lib.db->closeDatabase();
    ok = true;
    EXPECT_EQ (lookUp ("/music/Main/a.mid", &ok), nullptr);
    EXPECT_FALSE (ok);
}

TEST (SqliteDatabaseRecords, RemoveFileReportsWhetherTheDeleteRan)
{
    Library lib;
    const int kept = lib.add ("kept.mid");
    const int gone = lib.add ("gone.mid");
    ASSERT_GT (kept, 0);

    // Removing works before the trigger exists, so the refusal below can only come from the
    // trigger.
    EXPECT_TRUE (lib.db->removeFile (gone));
    EXPECT_EQ (lib.db->getFileById (gone), nullptr);

    {
        RawDb raw (lib.file, SQLITE_OPEN_READWRITE);
        ASSERT_TRUE (raw.exec ("CREATE TRIGGER refuse_delete BEFORE DELETE ON midi_files BEGIN SELECT RAISE(ABORT, 'refused'); END"))
            << raw.lastError;
    }
    EXPECT_FALSE (lib.db->removeFile (kept));
    // The refused delete is reported and the row is still there; a caller must not take the file
    // for removed.
    EXPECT_NE (lib.db->getFileById (kept), nullptr);
    EXPECT_EQ (lib.db->getLastError().message, "Failed to delete file");

    lib.db->closeDatabase();
    EXPECT_FALSE (lib.db->removeFile (kept));
}

TEST (SqliteDatabaseRecords, BatchWithFingerprintsIsOneTransaction)
{
    Library lib;
    std::vector<MidiFileRecord> batch{makeRecord ("/music/Main/a.mid", lib.folderId),
                                      makeRecord ("/music/Main/b.mid", lib.folderId)};
    // Fingerprints belong to records by their position in the batch. Their file ids are not known
    // yet and are filled in by the call.
    std::vector<SqliteDatabase::MidiFingerprint> fingerprints (2);
    fingerprints[0].melodyIntervals = {1, 2};
    fingerprints[0].chordDegrees = {4};
    // fingerprints[1] has neither melody nor rhythm: no row for it

    const auto ids = lib.db->addFilesBatch (batch, &fingerprints);
    ASSERT_EQ (ids.size(), 2u);
    // The vector is passed by pointer so that the new ids can be written back into it. The second
    // entry gets its id as well, although no fingerprint row is stored for it.
    EXPECT_EQ (fingerprints[0].fileId, ids[0]);
    EXPECT_EQ (fingerprints[1].fileId, ids[1]);
    ASSERT_NE (lib.db->getFingerprint (ids[0]), nullptr);
    EXPECT_EQ (lib.db->getFingerprint (ids[0])->chordDegrees, (std::vector<int8_t>{4}));
    EXPECT_EQ (lib.db->getFingerprint (ids[1]), nullptr);

    // One fingerprint per record, or nothing is written.
    std::vector<SqliteDatabase::MidiFingerprint> tooFew (1);
    EXPECT_TRUE (lib.db->addFilesBatch ({makeRecord ("/music/Main/c.mid", lib.folderId), makeRecord ("/music/Main/d.mid", lib.folderId)}, &tooFew).empty());

    // A commit that fails takes the rows and their fingerprints back together.
    {
        FailingCommits failing (*lib.db);
        std::vector<SqliteDatabase::MidiFingerprint> more (1);
        // Onsets alone are enough for a fingerprint row, so there is one to take back when the
        // commit fails.
        more[0].rhythmOnsets = {0.25f};
        EXPECT_TRUE (lib.db->addFilesBatch ({makeRecord ("/music/Main/e.mid", lib.folderId)}, &more).empty());
    }
    EXPECT_EQ (lib.db->getTotalFileCount(), 2);
    RawDb raw (lib.file, SQLITE_OPEN_READWRITE);
    // Only the row of the first batch is left. Counting the table shows that no fingerprint stayed
    // behind without its file.
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_fingerprints"), 1);
}

TEST (SqliteDatabaseRecords, WritesInsideACallersTransactionTakeBackOnlyTheirOwn)
{
    Library lib;
    ASSERT_TRUE (lib.db->beginTransaction());
    EXPECT_GT (lib.add ("first.mid"), 0);
    // The batch runs inside the transaction that is already open, so it must neither fail for that
    // reason nor commit it early.
    EXPECT_EQ (lib.db->addFilesBatch ({makeRecord ("/music/Main/second.mid", lib.folderId)}).size(), 1u);

    auto refused = makeRecord ("/music/Main/refused.mid", lib.folderId);
    refused.rating = 9;
    // third.mid is valid but shares its batch with a refused record. The batch has to undo both,
    // while first.mid and second.mid, written earlier in the same transaction, stay.
    EXPECT_TRUE (lib.db->addFilesBatch ({makeRecord ("/music/Main/third.mid", lib.folderId), refused}).empty());
    EXPECT_EQ (lib.db->getLastError().message, "Batch insert failed");
    // The caller's transaction is still open after the failed batch and can be committed normally.
    ASSERT_TRUE (lib.db->commitTransaction());

    EXPECT_NE (lib.db->getFileByPath ("/music/Main/first.mid"), nullptr);
    EXPECT_NE (lib.db->getFileByPath ("/music/Main/second.mid"), nullptr);
    EXPECT_EQ (lib.db->getFileByPath ("/music/Main/third.mid"), nullptr);
    EXPECT_EQ (lib.db->getTotalFileCount(), 2);
    expectHealthy (lib.file);
}

TEST (SqliteDatabaseRecords, BatchedStampsAndRemovalsRunInBoundedSteps)
{
    Library lib;
    // Two full steps and a rest of 100 rows, so the counts below must add up over the steps rather
    // than tell only the last one.
    const int rows = (int) SqliteDatabase::rowsPerWriteStep * 2 + 100; // three steps
    std::vector<MidiFileRecord> records;
    std::vector<std::pair<juce::String, int64_t>> stamps;
    juce::StringArray paths;
    for (int i = 0; i < rows; ++i)
    {
        records.push_back (userRecord ("/music/Main/" + juce::String (i) + ".mid", lib.folderId));
        // Each file gets a stamp of its own, so one that ended up on the wrong row would show.
        stamps.emplace_back (records.back().filePath, 7000 + i);
        paths.add (records.back().filePath);
    }
    ASSERT_EQ ((int) lib.db->addFilesBatch (records).size(), rows);

    stamps.emplace_back ("/music/Main/none.mid", 1);
    // The path without a row is passed over and not counted.
    EXPECT_EQ (lib.db->stampLastModified (stamps), rows);
    // The last row falls in the third, partly filled step, which is the one a wrong step limit
    // would miss.
    const auto last = lib.db->getFileByPath (paths[rows - 1]);
    ASSERT_NE (last, nullptr);
    EXPECT_EQ (last->lastModified, 7000 + rows - 1);
    // A stamp must touch only the modification time and leave the fields set by the user as they
    // were.
    expectUserFieldsKept (*last);

    {
        FailingCommits failing (*lib.db);
        EXPECT_EQ (lib.db->stampLastModified ({{paths[0], 1}}), -1);
        // Were the first file gone in spite of the failed commit, the removal below would count
        // one row too few.
        EXPECT_EQ (lib.db->removeFilesByPath ({paths[0]}), -1);
    }

    // Takes the last 50 paths off the list, so those rows must survive. The unknown path added
    // next must not change the count of rows - 50.
    paths.removeRange (rows - 50, 50);
    paths.add ("/music/Main/none.mid");
    EXPECT_EQ (lib.db->removeFilesByPath (paths), rows - 50);
    EXPECT_EQ (lib.db->getTotalFileCount(), 50);
    // No paths gives 0, which keeps an empty request apart from the -1 of a failure.
    EXPECT_EQ (lib.db->removeFilesByPath ({}), 0);
    expectHealthy (lib.file);
}
