#pragma once

#include "TestHelpers.h"
#include "config/LogManager.h"
#include "config/LogFileWriter.h"
#include "library/store/SqliteDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

/** Reaches the statement helpers that the service keeps to itself, to test the errors they record. */
struct SqliteDatabaseTestAccess
{
    static sqlite3_stmt* prepare (SqliteDatabase& db, sqlite3* connection, const juce::String& sql)
    {
        return db.prepareStatementOnConnection (connection, sql);
    }

    static bool execute (SqliteDatabase& db, const juce::String& sql) { return db.executeSQL (sql); }

    /** Every look the library takes at the disk for a file goes through look. */
    static void lookForFilesWith (SqliteDatabase& db, std::function<bool (const juce::String&)> look) { db.fileIsThere = std::move (look); }

    /** True while another thread holds the library's write lock: asked from a thread of its own. */
    static bool writeLockHeld (SqliteDatabase& db)
    {
        bool free = false;
        std::thread asker ([&] {
            free = db.databaseLock.tryEnterRead();
            if (free)
                db.databaseLock.exitRead();
        });
        asker.join();
        return ! free;
    }

    /** Adds the virtual machine steps of every statement the writer runs, triggers
        included, to steps, until it is called with nullptr. */
    static void countWriterSteps (SqliteDatabase& db, std::atomic<int64_t>* steps)
    {
        auto writer = db.pool->getWriteConnection();
        ASSERT_NE ((sqlite3*) writer, nullptr);
        // Statements kept prepared (ours, the full-text index's) start from nothing.
        for (auto* kept = sqlite3_next_stmt (writer, nullptr); kept != nullptr; kept = sqlite3_next_stmt (writer, kept))
            sqlite3_stmt_status (kept, SQLITE_STMTSTATUS_VM_STEP, 1);
        sqlite3_trace_v2 (
            writer, steps != nullptr ? SQLITE_TRACE_PROFILE : 0,
            [] (unsigned, void* context, void* statement, void*) {
                *static_cast<std::atomic<int64_t>*> (context) += sqlite3_stmt_status (static_cast<sqlite3_stmt*> (statement), SQLITE_STMTSTATUS_VM_STEP, 1);
                return 0;
            },
            steps);
    }
};

namespace LibraryTest
{
/** What gives a library the tests open as the user's the watch over its file: the whole
    suite's start sets it; the store's own test program runs without the rooms above it. */
inline std::function<void (SqliteDatabase&)>& lifeAttacher()
{
    static std::function<void (SqliteDatabase&)> attach;
    return attach;
}
inline void attachLife (SqliteDatabase& db)
{
    if (const auto& attach = lifeAttacher())
        attach (db);
}

/** Collects what is written through the framework logger and through LogManager
    (the lines its file gains) while it exists. */
class LogCapture : public juce::Logger
{
public:
    LogCapture()
        : previous (juce::Logger::getCurrentLogger()),
          logFile (LogManager::getInstance()->getLogFile())
    {
        // Lines still queued from before belong to no one here.
        LogFileWriter::flush();
        logFileStart = logFile.getSize();
        juce::Logger::setCurrentLogger (this);
    }
    ~LogCapture() override { juce::Logger::setCurrentLogger (previous); }

    void logMessage (const juce::String& message) override
    {
        std::lock_guard<std::mutex> lock (mutex);
        lines.add (message);
    }

    juce::StringArray get()
    {
        juce::StringArray all;
        {
            std::lock_guard<std::mutex> lock (mutex);
            all = lines;
        }

        LogFileWriter::flush();
        juce::FileInputStream in (logFile);
        if (in.openedOk() && in.setPosition (logFileStart))
        {
            juce::StringArray written;
            written.addLines (in.readEntireStreamAsString());
            written.removeEmptyStrings();
            all.addArray (written);
        }
        return all;
    }

    int count (const juce::String& fragment)
    {
        int n = 0;
        for (auto& line : get())
            if (line.contains (fragment))
                ++n;
        return n;
    }

private:
    juce::Logger* previous;
    juce::File logFile;
    juce::int64 logFileStart;
    std::mutex mutex;
    juce::StringArray lines;
};

/** A plain SQLite connection of the test's own, beside the application's pool. */
class RawDb
{
public:
    explicit RawDb (const juce::File& file, int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE)
    {
        sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &db, flags, nullptr);
        sqlite3_busy_timeout (db, 2000);
    }
    ~RawDb() { sqlite3_close (db); }

    bool exec (const juce::String& sql)
    {
        char* error = nullptr;
        const int rc = sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, &error);
        if (rc != SQLITE_OK)
            lastError = error != nullptr ? juce::String (error) : juce::String (rc);
        sqlite3_free (error);
        return rc == SQLITE_OK;
    }

    /** The first column of the first row as text (empty when none). */
    juce::String text (const juce::String& sql)
    {
        sqlite3_stmt* s = nullptr;
        juce::String result;
        if (sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &s, nullptr) == SQLITE_OK && sqlite3_step (s) == SQLITE_ROW)
            if (auto* t = sqlite3_column_text (s, 0))
                result = juce::String::fromUTF8 ((const char*) t);
        sqlite3_finalize (s);
        return result;
    }

    int64_t number (const juce::String& sql) { return text (sql).getLargeIntValue(); }

    sqlite3* db = nullptr;
    juce::String lastError;
};

/** While it exists, the library file counts its rows after every row written or removed,
    whichever connection writes: a store that takes a row out before its new row is in
    shows a lower count at that step, however its steps are committed. */
class RowCountSamples
{
public:
    explicit RowCountSamples (const juce::File& library)
        : raw (library)
    {
        EXPECT_TRUE (raw.exec ("CREATE TABLE IF NOT EXISTS test_row_counts (n INTEGER)")) << raw.lastError;
        for (const juce::String change : {"INSERT", "DELETE"})
            EXPECT_TRUE (raw.exec ("CREATE TRIGGER IF NOT EXISTS test_count_after_" + change + " AFTER " + change +
                                   " ON midi_files BEGIN INSERT INTO test_row_counts VALUES ((SELECT COUNT(*) FROM midi_files)); END"))
                << raw.lastError;
    }

    ~RowCountSamples()
    {
        raw.exec ("DROP TRIGGER IF EXISTS test_count_after_INSERT");
        raw.exec ("DROP TRIGGER IF EXISTS test_count_after_DELETE");
        raw.exec ("DROP TABLE IF EXISTS test_row_counts");
    }

    int64_t taken() { return raw.number ("SELECT COUNT(*) FROM test_row_counts"); }
    int64_t fewest() { return raw.number ("SELECT MIN(n) FROM test_row_counts"); }

private:
    RawDb raw;
};

/** While it exists, every statement of the database's read connections whose SQL
    contains one of the fragments fails (SQLITE_INTERRUPT) after running for the given number
    of virtual-machine steps, so that a read breaks off part-way through its rows.
*/
class FailingReads
{
public:
    FailingReads (SqliteDatabase& database, const juce::StringArray& sqlFragments, int steps)
        : db (database)
    {
        std::vector<SqliteConnectionPool::ConnectionHandle> readers;
        while (auto handle = db.getConnectionPool().getReadConnection (0))
            readers.push_back (std::move (handle));
        for (auto& reader : readers)
        {
            hooks.push_back (std::make_unique<Hook> (Hook{reader.get(), {}, steps, 0, this}));
            for (const auto& fragment : sqlFragments)
                hooks.back()->fragments.push_back (fragment.toStdString());
            sqlite3_progress_handler (reader, 1, &FailingReads::onProgress, hooks.back().get());
        }
    }

    FailingReads (SqliteDatabase& database, const char* sqlFragment, int steps)
        : FailingReads (database, juce::StringArray{sqlFragment}, steps)
    {
    }

    ~FailingReads()
    {
        // A read still running on another thread holds its connection: wait for every
        // hooked one, or its next query would call into this object after it is gone.
        std::vector<SqliteConnectionPool::ConnectionHandle> readers;
        size_t cleared = 0;
        const auto giveUpAt = juce::Time::getMillisecondCounter() + 30000;
        while (cleared < hooks.size() && juce::Time::getMillisecondCounter() < giveUpAt)
        {
            // A file let go of lends no reader again, and its idle ones run nothing more.
            if (db.isLibraryFileLostInPlace())
                break;
            auto handle = db.getConnectionPool().getReadConnection (100);
            if (handle == nullptr)
                continue;
            const auto hooked = std::any_of (hooks.begin(), hooks.end(), [&] (const auto& h) { return h->connection == handle.get(); });
            sqlite3_progress_handler (handle.get(), 0, nullptr, nullptr);
            cleared += hooked ? 1 : 0;
            readers.push_back (std::move (handle));
        }
    }

    std::atomic<int> failures{0};

private:
    struct Hook
    {
        sqlite3* connection;
        std::vector<std::string> fragments;
        int limit;
        int count;
        FailingReads* owner;
    };

    static int onProgress (void* context)
    {
        auto* hook = static_cast<Hook*> (context);
        for (auto* s = sqlite3_next_stmt (hook->connection, nullptr); s != nullptr; s = sqlite3_next_stmt (hook->connection, s))
        {
            const char* sql = sqlite3_sql (s);
            if (! sqlite3_stmt_busy (s) || sql == nullptr)
                continue;
            const bool matches = std::any_of (hook->fragments.begin(), hook->fragments.end(),
                                              [sql] (const std::string& f) { return std::strstr (sql, f.c_str()) != nullptr; });
            if (matches)
            {
                if (++hook->count <= hook->limit)
                    return 0;
                hook->count = 0;
                ++hook->owner->failures;
                return 1;
            }
        }
        return 0;
    }

    SqliteDatabase& db;
    std::vector<std::unique_ptr<Hook>> hooks;
};

inline MidiFileRecord makeRecord (const juce::String& path, int folderId, const juce::String& classification = {})
{
    MidiFileRecord r;
    r.filePath = path;
    r.fileName = path.fromLastOccurrenceOf ("/", false, false);
    r.watchedFolderId = folderId;
    r.key = "C major";
    r.duration = 4.0;
    r.tempo = 120;
    r.noteCount = 50;
    r.trackCount = 1;
    r.fileSize = 1000;
    r.dateAdded = 1000;
    r.midiClassification = classification;
    return r;
}

/** A row carrying user fields that no scan, rescan or second add may touch. */
inline MidiFileRecord userRecord (const juce::String& path, int folderId)
{
    MidiFileRecord r;
    r.filePath = path;
    r.fileName = path.fromLastOccurrenceOf ("/", false, false);
    r.watchedFolderId = folderId;
    r.rating = 4;
    r.description = "my notes";
    r.octaveOffset = 2;
    r.playCount = 3;
    r.lastPlayed = 123456;
    r.lastAccessed = 123456;
    r.dateAdded = 1000;
    r.genre = "Rock";
    r.genreSource = "manual";
    return r;
}

inline void expectUserFieldsKept (const MidiFileRecord& row)
{
    EXPECT_EQ (row.rating, 4);
    EXPECT_EQ (row.description, "my notes");
    EXPECT_EQ (row.octaveOffset, 2);
    EXPECT_EQ (row.playCount, 3);
    EXPECT_EQ (row.lastPlayed, 123456);
    EXPECT_EQ (row.lastAccessed, 123456);
    EXPECT_EQ (row.dateAdded, 1000);
    EXPECT_EQ (row.genre, "Rock");
    EXPECT_EQ (row.genreSource, "manual");
}

inline WatchedFolder makeFolder (const juce::String& path, bool isDrum = false)
{
    WatchedFolder f;
    f.folderPath = path;
    f.displayName = path.fromLastOccurrenceOf ("/", false, false);
    f.isDrum = isDrum;
    return f;
}

/** Another library, closed, with one row of its own at path: what a user copies back.
    Its bytes. */
inline juce::MemoryBlock otherLibrary (const juce::File& file, const juce::String& path)
{
    {
        SqliteDatabase other;
        attachLife (other);
        EXPECT_TRUE (other.openDatabase (file));
        const int folderId = other.addWatchedFolder (makeFolder (path.upToLastOccurrenceOf ("/", false, false)));
        EXPECT_GT (other.addFile (userRecord (path, folderId)), 0);
    }
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    return bytes;
}

/** The rating the library file holds for the path, read by a library of its own; -1
    when it cannot be opened or has no such row. */
inline int storedRating (const juce::File& library, const juce::String& path)
{
    SqliteDatabase other;
    attachLife (other);
    if (! other.openDatabase (library))
        return -1;
    const auto row = other.getFileByPath (path);
    return row != nullptr ? row->rating : -1;
}

/** Overwrites the file's bytes in place, keeping its inode, as cp and cat do. */
inline bool writeBytesInPlace (const juce::File& file, const void* data, size_t size)
{
    auto* out = std::fopen (file.getFullPathName().toRawUTF8(), "r+b");
    if (out == nullptr)
        return false;
    const bool written = (size == 0 || std::fwrite (data, 1, size, out) == size) && ::ftruncate (fileno (out), (off_t) size) == 0;
    std::fclose (out);
    return written;
}

/** Holds back the threads that reach it until released (at most twenty seconds). */
class ThreadGate
{
public:
    void wait()
    {
        std::unique_lock<std::mutex> guard (lock);
        released.wait_for (guard, std::chrono::seconds (20), [this] { return open; });
    }
    void release()
    {
        {
            std::lock_guard<std::mutex> guard (lock);
            open = true;
        }
        released.notify_all();
    }

private:
    std::mutex lock;
    std::condition_variable released;
    bool open = false;
};

/** PRAGMA integrity_check and the FTS5 check against its content table both pass. */
inline void expectHealthy (const juce::File& file)
{
    RawDb raw (file, SQLITE_OPEN_READWRITE);
    EXPECT_EQ (raw.text ("PRAGMA integrity_check"), "ok");
    EXPECT_TRUE (raw.exec ("INSERT INTO midi_files_fts(midi_files_fts, rank) VALUES('integrity-check', 1)")) << raw.lastError;
}

/** A scratch folder holding one open library with one watched folder. */
struct Library
{
    Library()
    {
        file = scratch.get().getChildFile ("db/Tessaro_Library.db");
        db = std::make_unique<SqliteDatabase>();
        attachLife (*db);
        EXPECT_TRUE (db->openDatabase (file));
        folderId = db->addWatchedFolder (makeFolder ("/music/Main"));
    }

    int add (const juce::String& name, const juce::String& classification = {}, int folder = -2)
    {
        return db->addFile (makeRecord ("/music/Main/" + name, folder == -2 ? folderId : folder, classification));
    }

    TestHelpers::ScratchFolder scratch;
    juce::File file;
    std::unique_ptr<SqliteDatabase> db;
    int folderId = -1;
};
} // namespace LibraryTest
