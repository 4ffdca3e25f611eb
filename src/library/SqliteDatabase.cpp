/*
 * Runs one SQLite library file through a connection pool: opening, tuning, transactions, upkeep
 * and closing. Opening starts the pool, insists on WAL mode, applies the connection settings and
 * then creates the tables; a failure at the last two checks goes through closeDatabase. Plain
 * statements pass through executeSQL, which borrows the pool's writer and hands it to
 * executeSQLOnConnection, while code already holding a writer calls the latter directly. Failures
 * end up in one last error, guarded by its own mutex. The open and transactionActive flags decide
 * which calls do any work.
 */
#include "SqliteDatabaseInternal.h"

#include "midi/GenreManager.h"

using namespace SqliteDetail;

namespace SqliteDetail
{
// SQLite's LIKE has no escape character unless the query names one, so a pattern from
// folderPrefixPattern needs this clause after it. The C++ literal puts a single backslash into the
// SQL.
const char* const likeEscapeClause = " ESCAPE '\\'";

// The argument is put before every column name: "m." gives "m.id, m.file_name" and an empty string
// gives bare names. Code that reads these columns by index depends on the order here. A NULL genre
// reads as '' and a NULL genre_source as 'auto', and the aliases keep the plain column names on
// those two expressions.
juce::String recordColumns (const juce::String& a)
{
    return a + "id, " + a + "file_name, " + a + "file_path, " + a + "watched_folder_id, " + a + "relative_path, " + a + "key, " + a + "duration, " + a + "tempo, " + a + "note_count, " + a + "track_count, " + a + "file_size, " + a + "last_modified, " + a + "rating, " + a + "description, " + a + "octave_offset, " + a + "date_added, " + a + "last_accessed, " + a + "last_played, " + a + "play_count, " + a + "instruments_data, " + a + "midi_classification, " + "COALESCE(" + a + "genre, '') AS genre, COALESCE(" + a + "genre_source, 'auto') AS genre_source";
}

// "/music" and "/music/" both give "/music/%", which matches files at any depth below the folder
// but not "/music2/a.mid". Only the folder part is escaped, so the final % stays a wildcard. The
// root "/" is stripped to nothing and gives "/%".
juce::String folderPrefixPattern (const juce::String& folder)
{
    auto base = folder;
    while (base.endsWithChar ('/') && base.length() > 0)
        base = base.dropLastCharacters (1);
    return SqliteDatabase::escapeLike (base) + "/%";
}
} // namespace SqliteDetail

//==============================================================================
SqliteDatabase::SqliteDatabase()
    : pool (std::make_unique<SqliteConnectionPool>())
{
    genreDetector = [] (const juce::String& path) { return GenreDetector::detectGenre (path); };
}

SqliteDatabase::~SqliteDatabase()
{
    // The timer stops first so that no checkpoint starts during the close, and the pool goes last
    // because closeDatabase still borrows a writer from it.
    stopTimer();
    closeDatabase();
    pool.reset();
}

void SqliteDatabase::setGenreDetector (std::function<juce::String (const juce::String&)> detector)
{
    genreDetector = std::move (detector);
}

SqliteConnectionPool::ConnectionHandle SqliteDatabase::borrowRead()
{
    // Throws instead of returning an empty handle, so callers need a handler; executeSQL reports a
    // missing connection by returning false.
    if (pool == nullptr)
        throw std::runtime_error ("Connection pool not initialized");
    auto handle = pool->getReadConnection (1000);
    if (! handle)
        throw std::runtime_error ("Failed to get read connection from pool");
    return handle;
}

SqliteConnectionPool::ConnectionHandle SqliteDatabase::borrowWrite()
{
    if (pool == nullptr)
        throw std::runtime_error ("Connection pool not initialized");
    auto handle = pool->getWriteConnection();
    if (! handle)
        throw std::runtime_error ("Failed to get write connection from pool");
    return handle;
}

//==============================================================================
bool SqliteDatabase::openDatabase (const juce::File& file)
{
    // closeDatabase takes this lock again on the same thread, which juce::ReadWriteLock allows to
    // the thread that holds it for writing.
    const juce::ScopedWriteLock lock (databaseLock);

    if (open)
        closeDatabase();

    databasePath = file.getFullPathName();
    // SQLite creates a missing database file but not a missing folder.
    file.getParentDirectory().createDirectory();

    if (! pool->initialize (databasePath, 6))
    {
        setError (DatabaseError::Type::QueryFailed, "Failed to initialize connection pool", -1);
        return false;
    }

    // Set before the remaining steps because closeDatabase does nothing while this is false, and
    // the failure paths below rely on it to shut the pool down.
    open = true;

    {
        auto writer = pool->getWriteConnection();
        bool walOk = false;

        if (writer)
        {
            // When the switch is not possible, SQLite can answer with the mode still in force,
            // such as "delete", and no error. The returned text is therefore compared, not just
            // the step result.
            Statement stmt (writer, "PRAGMA journal_mode=WAL");
            walOk = stmt && sqlite3_step (stmt) == SQLITE_ROW && columnText (stmt, 0).equalsIgnoreCase ("wal");
        }

        if (! walOk)
        {
            // The message is read while the connection is still held; the writer then goes back to
            // the pool, since closeDatabase asks for one itself.
            setErrorFromSqlite (writer, "Failed to enable WAL mode");
            writer.reset();
            closeDatabase();
            return false;
        }

        logDebug ("WAL mode enabled");
    }

    // These settings belong to the connection and are not stored in the file, so each open applies
    // them again. Their results are ignored: a refused setting does not fail the open. A negative
    // cache_size counts KiB, and the mmap_size is 256 MiB.
    executeSQL ("PRAGMA synchronous = NORMAL");
    executeSQL ("PRAGMA cache_size = -64000");
    executeSQL ("PRAGMA temp_store = MEMORY");
    executeSQL ("PRAGMA mmap_size = 268435456");

    bool tablesOk = false;
    try
    {
        tablesOk = createTables();
    }
    catch (const std::exception& e)
    {
        // No connection during the schema check: a failed open, never a half-open one.
        setError (DatabaseError::Type::QueryFailed, juce::String ("Failed to create tables: ") + e.what(), 0);
        logInfo (juce::String ("SqliteDatabase: schema check failed: ") + e.what());
    }

    if (! tablesOk)
    {
        closeDatabase();
        return false;
    }

    juce::Logger::writeToLog ("SQLite database opened: " + databasePath);
    return true;
}

void SqliteDatabase::closeDatabase()
{
    const juce::ScopedWriteLock lock (databaseLock);

    if (! open)
        return;

    // Needs a live connection, so it comes before the shutdown, and the handle is released at the
    // end of this if. Its result is ignored, as a failure here must not stop the close.
    if (auto writer = pool->getWriteConnection())
        sqlite3_exec (writer, "PRAGMA optimize", nullptr, nullptr, nullptr);

    pool->shutdown();
    open = false;
    // Left set, it would make beginTransaction return true after a reopen without sending a BEGIN.
    transactionActive = false;
    juce::Logger::writeToLog ("SQLite database closed");
}

void SqliteDatabase::startCheckpointTimer()
{
    periodicCheckpointEnabled = true;
    startTimer (30000);
}

void SqliteDatabase::timerCallback()
{
    // A PASSIVE checkpoint does not wait for readers or writers: it copies what it can into the
    // main file and leaves the rest in the WAL for a later run.
    if (periodicCheckpointEnabled && open)
        executeSQL ("PRAGMA wal_checkpoint(PASSIVE)");
}

//==============================================================================
bool SqliteDatabase::executeSQL (const juce::String& sql)
{
    if (pool == nullptr)
        return false;

    // Without a writer (closed or failed open) report failure rather than throw:
    // callers elsewhere run maintenance statements without a handler.
    auto writer = pool->getWriteConnection();
    if (! writer)
    {
        setError (DatabaseError::Type::QueryFailed, "Failed to get write connection from pool", SQLITE_NOMEM);
        return false;
    }
    return executeSQLOnConnection (writer, sql);
}

bool SqliteDatabase::executeSQLOnConnection (sqlite3* connection, const juce::String& sql)
{
    if (connection == nullptr)
        return false;

    char* error = nullptr;
    // Several statements separated by semicolons run in order until the first failure, and result
    // rows are dropped.
    const int rc = sqlite3_exec (connection, sql.toRawUTF8(), nullptr, nullptr, &error);

    if (rc == SQLITE_OK)
        return true;

    const auto text = error != nullptr ? juce::String::fromUTF8 (error) : juce::String ("Unknown error");
    sqlite3_free (error);
    setError (DatabaseError::Type::QueryFailed, "SQL execution failed: " + text, rc);
    logDebug ("SQL Error: " + text + " (code: " + juce::String (rc) + ")");
    return false;
}

sqlite3_stmt* SqliteDatabase::prepareStatementOnConnection (sqlite3* connection, const juce::String& sql)
{
    sqlite3_stmt* stmt = nullptr;
    // The caller owns the returned statement and must finalize it. SQL that is empty or only a
    // comment prepares as SQLITE_OK with a null statement, so null can come back with no error
    // recorded.
    if (connection != nullptr && sqlite3_prepare_v2 (connection, sql.toRawUTF8(), -1, &stmt, nullptr) == SQLITE_OK)
        return stmt;

    sqlite3_finalize (stmt);
    setErrorFromSqlite (connection, "Failed to prepare statement: " + sql);
    return nullptr;
}

//==============================================================================
SqliteDatabase::DatabaseError SqliteDatabase::getLastError() const
{
    // Success does not clear the stored error, so the copy returned here means something only
    // straight after a failed call.
    std::lock_guard<std::mutex> lock (errorMutex);
    return lastError;
}

void SqliteDatabase::setError (DatabaseError::Type type, const juce::String& message, int code)
{
    std::lock_guard<std::mutex> lock (errorMutex);
    lastError.type = type;
    lastError.message = message;
    lastError.code = code;
}

void SqliteDatabase::setErrorFromSqlite (sqlite3* connection, const juce::String& context)
{
    const int code = connection != nullptr ? sqlite3_errcode (connection) : SQLITE_NOMEM;
    DatabaseError::Type type = DatabaseError::Type::QueryFailed;

    // Extended result codes keep the primary code in the low byte: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xff is 5, SQLITE_BUSY. The full code is still what gets stored.
    switch (code & 0xff)
    {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        type = DatabaseError::Type::Busy;
        break;
    case SQLITE_CORRUPT:
    case SQLITE_SCHEMA:
        type = DatabaseError::Type::Corrupt;
        break;
    case SQLITE_NOTFOUND:
        type = DatabaseError::Type::NotFound;
        break;
    default:
        break;
    }

    setError (type, context + ": " + errorText (connection), code);
}

//==============================================================================
bool SqliteDatabase::beginTransaction()
{
    if (! open)
        return false;
    // Calls are not counted: after two begins, the first commit ends the transaction and the
    // second returns false.
    if (transactionActive)
        return true;

    try
    {
        // IMMEDIATE takes the write lock now, so a competing writer shows up here and not at the
        // first change.
        if (! executeSQL ("BEGIN IMMEDIATE TRANSACTION"))
            return false;
    }
    catch (const std::exception& e)
    {
        setError (DatabaseError::Type::QueryFailed, e.what(), 0);
        return false;
    }

    transactionActive = true;
    return true;
}

bool SqliteDatabase::commitTransaction()
{
    if (! open || ! transactionActive)
        return false;

    try
    {
        // A failed COMMIT leaves transactionActive set, so the commit can be tried again.
        if (! executeSQL ("COMMIT"))
            return false;
    }
    catch (const std::exception& e)
    {
        setError (DatabaseError::Type::QueryFailed, e.what(), 0);
        return false;
    }

    transactionActive = false;
    return true;
}

void SqliteDatabase::checkpointWAL()
{
    if (pool == nullptr)
        return;

    auto writer = pool->getWriteConnection();
    if (writer)
        executeSQLOnConnection (writer, "PRAGMA wal_checkpoint(PASSIVE)");
}

void SqliteDatabase::saveToFile()
{
    if (! open)
        return;

    bool ok = false;
    try
    {
        ok = executeSQL ("PRAGMA wal_checkpoint(PASSIVE)");
    }
    catch (const std::exception&)
    {
    }

    juce::Logger::writeToLog (ok ? "Database checkpoint completed successfully" : "WARNING: Database checkpoint failed");
}

bool SqliteDatabase::vacuumDatabase()
{
    if (! open)
    {
        logDebug ("vacuumDatabase: Database not open");
        return false;
    }

    const juce::File file (databasePath);
    const auto initialSize = file.getSize();
    logDebug ("Starting database VACUUM. Initial size: " + juce::String (initialSize / 1048576) + " MB");
    logDebug ("VACUUM starting, initial size: " + juce::String (initialSize) + " bytes");

    const juce::ScopedWriteLock lock (databaseLock);
    bool ok = false;

    try
    {
        auto writer = borrowWrite();

        logDebug ("Setting VACUUM timeout to 5 minutes");
        sqlite3_busy_timeout (writer, 300000);

        // Runs before VACUUM so that the pages it frees are given back too. If it fails, VACUUM
        // still goes ahead.
        if (executeSQLOnConnection (writer, "DELETE FROM midi_fingerprints WHERE file_id NOT IN (SELECT id FROM midi_files)"))
        {
            const int removed = sqlite3_changes (writer);
            if (removed > 0)
                logDebug ("Cleaned up " + juce::String (removed) + " orphaned fingerprints");
        }

        logDebug ("Executing VACUUM command");
        const auto start = juce::Time::getMillisecondCounterHiRes();
        char* error = nullptr;
        // SQLite refuses VACUUM inside an open transaction; that ends in the failure branch below.
        const int rc = sqlite3_exec (writer, "VACUUM", nullptr, nullptr, &error);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

        if (rc != SQLITE_OK)
        {
            const auto text = error != nullptr ? juce::String::fromUTF8 (error) : juce::String ("Unknown error");
            logInfo ("VACUUM failed: " + text);
            logDebug ("VACUUM failed with error code " + juce::String (rc) + ": " + text);
            setError (DatabaseError::Type::QueryFailed, "VACUUM failed: " + text, rc);
        }
        else
        {
            ok = true;
            logDebug ("VACUUM command completed successfully in " + juce::String (seconds, 2) + " seconds");
            logDebug ("VACUUM completed in " + juce::String (seconds, 2) + " seconds");
        }
        sqlite3_free (error);
    }
    catch (const std::exception& e)
    {
        setError (DatabaseError::Type::QueryFailed, juce::String ("VACUUM failed: ") + e.what(), 0);
        return false;
    }

    if (ok)
    {
        const auto finalSize = file.getSize();
        logDebug ("Database VACUUM completed. Final size: " + juce::String (finalSize / 1048576) + " MB. " + "Space reclaimed: " + juce::String ((initialSize - finalSize) / 1048576) + " MB");
        try
        {
            // Runs after the try block has released its writer, as executeSQL borrows its own. Its
            // outcome does not change the result of the VACUUM.
            executeSQL ("ANALYZE");
        }
        catch (const std::exception&)
        {
        }
    }

    return ok;
}
