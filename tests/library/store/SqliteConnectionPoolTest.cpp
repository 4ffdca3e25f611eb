/*
 * Drives a pool that lends one writer and a fixed number of readers to a SQLite file, then
 * SqliteDatabase, which opens through such a pool. Borrowed handles give their connection back
 * when they are reset or leave scope, so the scopes and joins below decide when the pool is full
 * again. Threads hold or wait for handles while the test thread checks timeouts, wake-ups and
 * shutdown. Later tests bring in a second connection or the sqlite3 tool, and measure how much
 * page cache a returned reader keeps.
 */
#include "library/LibraryTestSupport.h"

#include <thread>

using namespace LibraryTest;

TEST (SqliteConnectionPool, SeventhReaderGivesUpAfterOneSecond)
{
    TestHelpers::ScratchFolder scratch;
    SqliteConnectionPool pool;
    ASSERT_TRUE (pool.initialize ((scratch / "pool.db").getFullPathName(), 6));

    LogCapture log;
    std::vector<std::thread> holders;
    std::atomic<int> borrowed{0};
    // Each holder keeps its reader for 2000 ms, twice as long as the seventh request is willing to
    // wait. The request therefore runs out at about 1000 ms, well before a reader comes back.
    for (int i = 0; i < 6; ++i)
        holders.emplace_back ([&] {
            auto handle = pool.getReadConnection (1000);
            // Only successful borrows count, so the loop below ends once all six readers are
            // really out, not merely when six threads have started.
            if (handle)
                ++borrowed;
            std::this_thread::sleep_for (std::chrono::milliseconds (2000));
        });

    while (borrowed.load() < 6)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    auto seventh = pool.getReadConnection (1000);
    const auto waited = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_FALSE (seventh);
    // The lower bound shows that the call really waited, with 10 ms of slack for timer rounding.
    // The upper bound stays below the 2000 ms hold, so a call that waited for a returned reader
    // would fail here.
    EXPECT_GE (waited, 990.0);
    EXPECT_LT (waited, 1800.0);
    EXPECT_GE (log.count ("[PERF] Connection pool: waited "), 1);
    EXPECT_GE (log.count ("(pool_size=6)"), 1);

    // A holder's handle is released as its lambda ends, so only after the joins must all six
    // readers be idle again.
    for (auto& t : holders)
        t.join();
    EXPECT_EQ (pool.getIdleReaderCount(), 6);
}

TEST (SqliteConnectionPool, ReturnedReaderWakesWaitingReaderWhileWriterWaits)
{
    TestHelpers::ScratchFolder scratch;
    SqliteConnectionPool pool;
    ASSERT_TRUE (pool.initialize ((scratch / "pool.db").getFullPathName(), 1));

    // With a pool size of 1, both kinds of connection are now used up, and the two threads below
    // have to block.
    auto reader = pool.getReadConnection (1000);
    auto writer = pool.getWriteConnection();
    ASSERT_TRUE (reader);
    ASSERT_TRUE (writer);

    std::atomic<bool> readerGot{false}, writerGot{false};
    std::thread waitingReader ([&] { auto h = pool.getReadConnection (3000); readerGot = (bool) h; });
    std::thread waitingWriter ([&] { auto h = pool.getWriteConnection(); writerGot = (bool) h; });
    // Gives both threads time to start waiting, so that the release below has two waiters to
    // choose between.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));

    // Only a reader comes back. If the wake-up went to the writer's waiter alone, the reader's
    // waiter would sleep on until its 3000 ms ran out.
    reader.reset();
    waitingReader.join();
    EXPECT_TRUE (readerGot);
    // A wrongly woken writer request gets time to show itself before the flag is checked.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (writerGot); // the writer is still lent out

    writer.reset();
    waitingWriter.join();
    EXPECT_TRUE (writerGot);
}

TEST (SqliteConnectionPool, ReadersAreQueryOnlyAndEnforceForeignKeys)
{
    TestHelpers::ScratchFolder scratch;
    SqliteConnectionPool pool;
    ASSERT_TRUE (pool.initialize ((scratch / "pool.db").getFullPathName(), 2));
    {
        // The inner scope returns the writer before a reader is borrowed, so the tables are
        // committed and no write is under way.
        auto writer = pool.getWriteConnection();
        ASSERT_EQ (sqlite3_exec (writer, "CREATE TABLE p (id INTEGER PRIMARY KEY); "
                                         "CREATE TABLE c (pid INTEGER REFERENCES p(id))",
                                 nullptr, nullptr, nullptr),
                   SQLITE_OK);
        // Table p is empty, so 7 has no parent row. SQLite refuses the insert only where foreign
        // keys are switched on, which is a setting of each connection.
        EXPECT_NE (sqlite3_exec (writer, "INSERT INTO c VALUES (7)", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    auto reader = pool.getReadConnection (1000);
    ASSERT_TRUE (reader);
    // The same insert would be valid on the writer, so its failure shows that this connection may
    // not write.
    EXPECT_NE (sqlite3_exec (reader, "INSERT INTO p VALUES (1)", nullptr, nullptr, nullptr), SQLITE_OK);
}

TEST (SqliteConnectionPool, WriteRequestWithoutWriterFailsAtOnce)
{
    // This pool is never initialized: it has neither a writer nor readers, and both requests must
    // return an empty handle.
    SqliteConnectionPool never;
    auto handle = never.getWriteConnection();
    EXPECT_FALSE (handle);
    EXPECT_FALSE (never.getReadConnection (1000));

    // A borrower waiting for the writer is released by a shutdown.
    TestHelpers::ScratchFolder scratch;
    SqliteConnectionPool pool;
    ASSERT_TRUE (pool.initialize ((scratch / "pool.db").getFullPathName(), 1));
    // The writer stays lent out during the shutdown, so the waiter cannot end by receiving it;
    // only the shutdown itself can release the wait.
    auto held = pool.getWriteConnection();
    std::atomic<bool> returned{false};
    std::thread waiter ([&] { auto h = pool.getWriteConnection(); returned = true; EXPECT_FALSE (h); });
    std::this_thread::sleep_for (std::chrono::milliseconds (50));
    pool.shutdown();
    waiter.join();
    EXPECT_TRUE (returned);
    held.reset(); // the retired writer is closed now, not reused
    EXPECT_FALSE (pool.getWriteConnection());
}

TEST (SqliteConnectionPool, StartFailures)
{
    TestHelpers::ScratchFolder scratch;

    // Not a database: the first statement on the writer fails.
    const auto garbage = scratch / "garbage.db";
    // SQLite reads a file's header only when a statement needs it, so opening this text file
    // succeeds and the error appears later, inside initialize.
    ASSERT_TRUE (garbage.replaceWithText (juce::String::repeatedString ("not a database ", 100)));
    SqliteConnectionPool pool;
    EXPECT_FALSE (pool.initialize (garbage.getFullPathName(), 6));
    EXPECT_FALSE (pool.hasWriter());

    // A folder that cannot be created (its parent is a file).
    const auto blocker = scratch / "blocker";
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    // The same pool object is tried again after its first failure, this time with a path that
    // fails before any database file exists.
    EXPECT_FALSE (pool.initialize (blocker.getChildFile ("sub/lib.db").getFullPathName(), 6));

    SqliteDatabase db;
    EXPECT_FALSE (db.openDatabase (garbage));
    EXPECT_FALSE (db.isOpen());
    EXPECT_EQ (db.getLastError().message, "Failed to initialize connection pool");
    // Operations on the failed service neither hang nor throw.
    SqliteDatabase::MidiFingerprint fp;
    fp.fileId = 1;
    EXPECT_FALSE (db.storeFingerprint (fp));
    EXPECT_TRUE (db.getGalaxyLayoutWithMetadata().empty());
    EXPECT_EQ (db.getGalaxyLayoutVersion(), 0);
}

TEST (SqliteConnectionPool, OpensLibraryThatAnotherConnectionHoldsOpen)
{
    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "lib.db";
    {
        SqliteDatabase db;
        ASSERT_TRUE (db.openDatabase (file));
        db.addWatchedFolder (makeFolder ("/m/A"));
    }

    // Another process reading (a backup, the sqlite3 tool) keeps a read transaction open.
    RawDb other (file, SQLITE_OPEN_READWRITE);
    // A plain BEGIN takes no snapshot yet. The SELECT that follows does, and it fixes what this
    // connection sees until its COMMIT.
    ASSERT_TRUE (other.exec ("BEGIN"));
    EXPECT_EQ (other.text ("SELECT COUNT(*) FROM watched_folders"), "1");

    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (file));
    // The insert must succeed although the other connection is still reading: in WAL mode a reader
    // does not block the writer. Folder id 1 is the watched folder added above.
    EXPECT_GT (db.addFile (makeRecord ("/m/A/new.mid", 1)), 0);
    EXPECT_EQ (other.text ("PRAGMA journal_mode"), "wal");
    EXPECT_EQ (other.text ("SELECT COUNT(*) FROM midi_files"), "0"); // its snapshot
    other.exec ("COMMIT");
    // The COMMIT ended the old snapshot, so this query starts a new one and sees the added file.
    EXPECT_EQ (other.text ("SELECT COUNT(*) FROM midi_files"), "1");
}

TEST (SqliteConnectionPool, Sqlite3ToolReadsWhileApplicationWrites)
{
    if (! juce::File ("/usr/bin/sqlite3").existsAsFile())
        GTEST_SKIP() << "sqlite3 tool not installed";

    TestHelpers::ScratchFolder scratch;
    const auto file = scratch / "lib.db";
    SqliteDatabase db;
    ASSERT_TRUE (db.openDatabase (file));
    const int folder = db.addWatchedFolder (makeFolder ("/m/A"));

    std::atomic<bool> stop{false};
    std::thread writer ([&] {
        for (int i = 0; ! stop; ++i)
        {
            std::vector<MidiFileRecord> batch;
            // Batch and item number together make each path unique: w0_0 to w0_49, then w1_0 and
            // so on. No insert collides with an earlier one.
            for (int j = 0; j < 50; ++j)
                batch.push_back (makeRecord ("/m/A/w" + juce::String (i) + "_" + juce::String (j) + ".mid", folder));
            db.addFilesBatch (batch);
        }
    });

    for (int i = 0; i < 5; ++i)
    {
        juce::ChildProcess tool;
        // The query prints 1 whatever the row count is, so the expected output holds while the
        // writer keeps adding files. A lock error would print something else.
        ASSERT_TRUE (tool.start (juce::StringArray{"/usr/bin/sqlite3", file.getFullPathName(),
                                                   "SELECT COUNT(*) >= 0 FROM midi_files;"}));
        // Blocks until the tool has finished, so its exit code is ready afterwards.
        const auto output = tool.readAllProcessOutput().trim();
        EXPECT_EQ (output, "1") << output;
        EXPECT_EQ (tool.getExitCode(), 0u);
    }
    stop = true;
    writer.join();

    // The tool also holds the file open while the application opens it again.
    db.closeDatabase();
    juce::ChildProcess holder;
    // The first count opens the read transaction. The recursive query must then produce 3000000
    // rows to reach the last one, which keeps the tool busy inside that transaction while the
    // library is opened.
    ASSERT_TRUE (holder.start (juce::StringArray{"/usr/bin/sqlite3", file.getFullPathName(),
                                                 "BEGIN; SELECT COUNT(*) FROM midi_files; SELECT 1 FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c WHERE x < 3000000) SELECT x FROM c) LIMIT 1 OFFSET 2999999; COMMIT;"}));
    SqliteDatabase again;
    EXPECT_TRUE (again.openDatabase (file));
    EXPECT_GT (again.getTotalFileCount(), 0);
    holder.waitForProcessToFinish (10000);
}

// A connection lent out across a shutdown belongs to the file as it was then: the next
// start waits for it, and once back it is closed, never lent to a reader of that start.
TEST (SqliteConnectionPool, AConnectionLentAcrossAShutdownIsNeverLentAgain)
{
    TestHelpers::ScratchFolder scratch;
    const auto path = (scratch / "pool.db").getFullPathName();
    SqliteConnectionPool pool;
    ASSERT_TRUE (pool.initialize (path, 3));

    // Each round ends with the pool started again, so the second round borrows from a restarted
    // pool and covers the other shutdown argument.
    for (const bool ours : {true, false})
    {
        SCOPED_TRACE (ours ? "closed as ours" : "closed as another's");
        auto lent = pool.getReadConnection();
        ASSERT_TRUE (lent);
        pool.shutdown (ours);
        // The shutdown returned without waiting for the borrower; the lent connection is only
        // counted until it comes back.
        EXPECT_EQ (pool.getLingeringConnectionCount(), 1);

        std::thread giveBack ([&lent] {
            std::this_thread::sleep_for (std::chrono::milliseconds (300));
            lent.reset();
        });
        // The handle comes back on the other thread after 300 ms, so this call has to wait for it.
        // Giving it back on this thread afterwards would never let the wait end that way.
        ASSERT_TRUE (pool.initialize (path, 3));
        giveBack.join();
        EXPECT_EQ (pool.getLingeringConnectionCount(), 0);
        // Three new readers were opened. Had the old connection been put back among them, the
        // count would be 4.
        EXPECT_EQ (pool.getIdleReaderCount(), 3) << "only the readers of this start";
    }
}

// A read of a whole long table fills the connection's page cache; given back, the
// connection keeps no more than the pool's bound of it, while a short read keeps its pages.
TEST (SqliteConnectionPool, AConnectionGivenBackKeepsABoundedCache)
{
    TestHelpers::ScratchFolder scratch;
    SqliteConnectionPool pool;
    // Two readers are needed so that the long and the short read can each have a connection of
    // their own.
    ASSERT_TRUE (pool.initialize ((scratch / "pool.db").getFullPathName(), 2));
    {
        auto writer = pool.getWriteConnection();
        // Writes 6000 rows of 4000 random bytes, about 24 MB, so that a full scan reads far more
        // than a short one.
        ASSERT_EQ (sqlite3_exec (writer, "CREATE TABLE big (id INTEGER PRIMARY KEY, body BLOB); BEGIN; "
                                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 6000) "
                                         "INSERT INTO big SELECT i, randomblob (4000) FROM n; COMMIT",
                                 nullptr, nullptr, nullptr),
                   SQLITE_OK);
    }
    // Asks SQLite for the bytes of page cache this connection holds at the moment.
    const auto cacheOf = [] (sqlite3* connection) {
        int used = 0, highest = 0;
        sqlite3_db_status (connection, SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
        return used;
    };
    const auto readAll = [] (sqlite3* connection, const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2 (connection, sql, -1, &stmt, nullptr);
        int64_t bytes = 0;
        while (sqlite3_step (stmt) == SQLITE_ROW)
            bytes += sqlite3_column_bytes (stmt, 0);
        sqlite3_finalize (stmt);
        return bytes;
    };

    // These pointers outlive their handles and serve only to recognise the connections when they
    // are borrowed again.
    sqlite3* whole = nullptr;
    {
        auto reader = pool.getReadConnection (1000);
        ASSERT_TRUE (reader);
        EXPECT_EQ (readAll (reader, "SELECT body FROM big"), 6000 * 4000);
        // Without this check the later upper bound would prove nothing, since a cache that never
        // grew past it would pass as well.
        ASSERT_GT (cacheOf (reader), SqliteConnectionPool::keptCacheBytes) << "the read fills more than the bound";
        whole = reader.get();
    }
    sqlite3* part = nullptr;
    {
        auto reader = pool.getReadConnection (1000);
        ASSERT_TRUE (reader);
        // If the pool lent the same connection twice, the two cache sizes could not be told apart,
        // so the test stops here.
        ASSERT_NE (reader.get(), whole);
        readAll (reader, "SELECT body FROM big WHERE id <= 100");
        part = reader.get();
    }

    // Borrowing both at once empties the pool, so both connections are examined in whatever order
    // they are lent.
    auto first = pool.getReadConnection (1000);
    auto second = pool.getReadConnection (1000);
    for (auto* held : {first.get(), second.get()})
    {
        if (held == whole)
        {
            EXPECT_LE (cacheOf (held), SqliteConnectionPool::keptCacheBytes);
        }
        else
        {
            EXPECT_EQ (held, part);
            // The short read covered ids 1 to 100, at least 400000 bytes, which must still be
            // cached after the return.
            EXPECT_GT (cacheOf (held), 100 * 4000) << "a short read keeps its pages";
        }
    }
}
