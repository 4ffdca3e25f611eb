#include "SqliteConnectionPool.h"

#include "SqliteSearchFunctions.h"
#include "config/LogManager.h"

#include <algorithm>
#include <chrono>

namespace
{
void logDebug (const juce::String& text)
{
    auto* log = LogManager::getInstance();
    if (log->getLogLevel() == LogManager::DEBUG)
        log->logWithLevel (LogManager::DEBUG, text);
}

// Applied to every new connection. The busy time-out is set before any of these so
// that a file another process holds open does not fail the open; the journal mode is
// left alone here (a WAL library must never be switched out of WAL by a reader).
const char* const connectionPragmas[] = {
    "PRAGMA schema_version;", // reads the header: a file that is no database fails here
    "PRAGMA synchronous = NORMAL;",
    "PRAGMA cache_size = -64000;",
    "PRAGMA temp_store = MEMORY;",
    "PRAGMA foreign_keys = ON;",
};
} // namespace

SqliteConnectionPool::~SqliteConnectionPool()
{
    shutdown();
}

bool SqliteConnectionPool::initialize (const juce::String& path, int readCount)
{
    std::unique_lock<std::mutex> lock (poolLock);

    // SQLite shares one state of a file (its locks, the log's index in shared memory)
    // among the connections of a process: a connection of the last start, on a file
    // since copied over in place, would give the new ones the old log's index.
    if (! waitForLingeringConnections (lock, 30000))
        logDebug ("SqliteConnectionPool: connections of the last start are still open");

    const juce::File file (path);
    const auto folder = file.getParentDirectory();

    if (! folder.isDirectory() && ! folder.createDirectory().wasOk())
    {
        logDebug ("SqliteConnectionPool: Failed to create database directory: " + folder.getFullPathName());
        return false;
    }

    databasePath = path;
    poolSize = readCount;
    readersRefused = false;
    readers.clear();

    writeConnection = createConnection (false);
    if (writeConnection == nullptr)
    {
        logDebug ("SqliteConnectionPool: Failed to create write connection");
        return false;
    }
    writerLentOut = false;

    for (int i = 0; i < poolSize; ++i)
    {
        if (auto* reader = createConnection (true))
        {
            idleReaders.push_back (reader);
            readers.push_back (reader);
        }
        else
            logDebug ("SqliteConnectionPool: Failed to create read connection " + juce::String (i));
    }

    if (idleReaders.empty())
    {
        logDebug ("SqliteConnectionPool: Failed to create any read connections");
        closeConnection (writeConnection, false);
        writeConnection = nullptr;
        connectionAvailable.notify_all();
        return false;
    }

    started = true;
    logDebug ("SqliteConnectionPool: Initialized with " + juce::String ((int) idleReaders.size()) + " read connections");
    return true;
}

sqlite3* SqliteConnectionPool::createConnection (bool readOnly)
{
    sqlite3* connection = nullptr;
    const int flags = readOnly ? (SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX)
                               : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);

    if (sqlite3_open_v2 (databasePath.toRawUTF8(), &connection, flags, nullptr) != SQLITE_OK)
    {
        logDebug ("SqliteConnectionPool: Failed to open database: " + juce::String::fromUTF8 (connection != nullptr ? sqlite3_errmsg (connection) : "out of memory"));
        if (connection != nullptr)
            sqlite3_close (connection);
        return nullptr;
    }

    sqlite3_busy_timeout (connection, 5000);
    // Only SqliteDatabase's checkpoints, each after a look at the file, write it: none
    // on a commit, none on a close unless shutdown says the file is still ours.
    sqlite3_wal_autocheckpoint (connection, 0);
    sqlite3_db_config (connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);

    auto run = [connection] (const char* sql) -> juce::String {
        char* error = nullptr;
        const int rc = sqlite3_exec (connection, sql, nullptr, nullptr, &error);
        if (rc == SQLITE_OK)
            return {};
        juce::String text = error != nullptr ? juce::String::fromUTF8 (error) : juce::String (rc);
        sqlite3_free (error);
        return text.isEmpty() ? juce::String (rc) : text;
    };

    for (auto* sql : connectionPragmas)
    {
        const auto failure = run (sql);
        if (failure.isNotEmpty())
        {
            logDebug ("SqliteConnectionPool: Failed to execute pragma: " + juce::String (sql) + " - " + failure);
            sqlite3_close (connection);
            return nullptr;
        }
    }

    // Without them a field search falls back to testing every record in memory.
    if (! SqliteSearchFunctions::registerOn (connection))
        logDebug ("SqliteConnectionPool: Failed to register the search functions");

    if (readOnly)
    {
        // Readers do not map the file: each connection's mapping of the pages it read
        // stayed resident, the whole library several times over after a large list.
        // Reads go through the bounded page cache instead, a little slower.
        run ("PRAGMA mmap_size = 0;");

        const auto failure = run ("PRAGMA query_only = ON;");
        if (failure.isNotEmpty())
            logDebug ("SqliteConnectionPool: Failed to execute read-only pragma: PRAGMA query_only = ON; - " + failure);
    }

    return connection;
}

SqliteConnectionPool::ConnectionHandle SqliteConnectionPool::getReadConnection (int timeoutMs)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (;;)
    {
        std::unique_lock<std::mutex> lock (poolLock);

        if (! started || readersRefused)
            return {};

        if (! idleReaders.empty())
        {
            auto* connection = idleReaders.front();
            idleReaders.pop_front();
            return ConnectionHandle (connection, this);
        }

        const auto waited = (int) (juce::Time::getMillisecondCounterHiRes() - start);

        if (waited > 100)
        {
            lock.unlock();
            juce::Logger::writeToLog ("[PERF] Connection pool: waited " + juce::String (waited) + "ms (pool_size=" + juce::String (poolSize) + ")");
            lock.lock();
        }

        if (waited >= timeoutMs)
            return {};

        connectionAvailable.wait_for (lock, std::chrono::milliseconds (timeoutMs - waited));
    }
}

SqliteConnectionPool::ConnectionHandle SqliteConnectionPool::getWriteConnection()
{
    std::shared_ptr<const std::function<bool()>> guard;
    {
        std::lock_guard<std::mutex> lock (poolLock);
        guard = writeGuard;
    }
    if (guard != nullptr && *guard && ! (*guard)())
        return {};
    return getWriteConnectionUnguarded();
}

void SqliteConnectionPool::setWriteGuard (std::function<bool()> guard)
{
    auto shared = guard ? std::make_shared<const std::function<bool()>> (std::move (guard)) : nullptr;
    std::lock_guard<std::mutex> lock (poolLock);
    writeGuard = std::move (shared);
}

SqliteConnectionPool::ConnectionHandle SqliteConnectionPool::getWriteConnectionUnguarded()
{
    std::unique_lock<std::mutex> lock (poolLock);

    for (;;)
    {
        // Without a writer (never started, failed start or shut down) nobody could
        // ever hand one back: answer at once instead of waiting for ever.
        if (writeConnection == nullptr)
            return {};

        if (! writerLentOut)
        {
            writerLentOut = true;
            return ConnectionHandle (writeConnection, this);
        }

        connectionAvailable.wait (lock);
    }
}

void SqliteConnectionPool::releaseConnection (sqlite3* connection)
{
    if (connection == nullptr)
        return;

    // A connection given back keeps a small cache: one read of a whole long library (its
    // list, its map) filled each connection that made it with up to 64 MB of pages, held
    // for the rest of the run. The file's pages stay in the system's cache.
    int cached = 0, highest = 0;
    if (sqlite3_db_status (connection, SQLITE_DBSTATUS_CACHE_USED, &cached, &highest, 0) == SQLITE_OK && cached > keptCacheBytes)
        sqlite3_db_release_memory (connection);

    {
        std::lock_guard<std::mutex> lock (poolLock);

        if (connection == writeConnection)
            writerLentOut = false;
        else if (const auto old = std::find (retired.begin(), retired.end(), connection); old != retired.end())
        {
            // Of a start since shut down: never a reader of this one.
            closeConnection (connection, false);
            retired.erase (old);
        }
        else if (started)
            idleReaders.push_back (connection);
        else
            closeConnection (connection, false);
    }

    connectionAvailable.notify_all();
}

void SqliteConnectionPool::shutdown (bool checkpointOnClose)
{
    {
        std::lock_guard<std::mutex> lock (poolLock);
        writeGuard.reset();

        for (auto* reader : readers)
        {
            if (std::find (idleReaders.begin(), idleReaders.end(), reader) != idleReaders.end())
                continue;
            retired.push_back (reader);
            // What it reads now is of a file that is not the library any more.
            if (! checkpointOnClose)
                sqlite3_interrupt (reader);
        }
        readers.clear();
        for (auto* connection : outside)
        {
            outsideRetired.push_back (connection);
            if (! checkpointOnClose)
                sqlite3_interrupt (connection);
        }
        outside.clear();

        for (auto* reader : idleReaders)
            closeConnection (reader, checkpointOnClose);
        idleReaders.clear();

        if (writeConnection != nullptr)
        {
            if (writerLentOut)
                retired.push_back (writeConnection);
            else
                closeConnection (writeConnection, checkpointOnClose);
        }

        writeConnection = nullptr;
        writerLentOut = false;
        started = false;
        readersRefused = false;
    }

    connectionAvailable.notify_all();
}

bool SqliteConnectionPool::takeOutsideConnection (sqlite3* connection)
{
    std::lock_guard<std::mutex> lock (poolLock);
    if (connection == nullptr || ! started || readersRefused)
        return false;
    outside.push_back (connection);
    return true;
}

void SqliteConnectionPool::closeOutsideConnection (sqlite3* connection)
{
    {
        // Closed under the lock: a shutdown may interrupt it until it is closed.
        std::lock_guard<std::mutex> lock (poolLock);
        for (auto* list : {&outside, &outsideRetired})
            list->erase (std::remove (list->begin(), list->end(), connection), list->end());
        sqlite3_db_config (connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_close_v2 (connection);
    }
    connectionAvailable.notify_all();
}

int SqliteConnectionPool::getLingeringConnectionCount()
{
    std::lock_guard<std::mutex> lock (poolLock);
    return (int) (retired.size() + outsideRetired.size());
}

bool SqliteConnectionPool::waitForLingeringConnections (std::unique_lock<std::mutex>& lock, int timeoutMs)
{
    return connectionAvailable.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this] { return retired.empty() && outsideRetired.empty(); });
}

void SqliteConnectionPool::refuseReaders (bool refused)
{
    std::lock_guard<std::mutex> lock (poolLock);
    readersRefused = refused;
}

void SqliteConnectionPool::closeConnection (sqlite3* connection, bool checkpoint)
{
    // SQLite's own checkpoint on the last close would write the log's pages into
    // whatever file now has the inode it opened.
    sqlite3_db_config (connection, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, checkpoint ? 0 : 1, nullptr);
    sqlite3_close_v2 (connection);
}

int SqliteConnectionPool::getIdleReaderCount()
{
    std::lock_guard<std::mutex> lock (poolLock);
    return (int) idleReaders.size();
}

bool SqliteConnectionPool::hasWriter()
{
    std::lock_guard<std::mutex> lock (poolLock);
    return writeConnection != nullptr;
}

bool SqliteConnectionPool::isWriterLentOut()
{
    std::lock_guard<std::mutex> lock (poolLock);
    return writeConnection != nullptr && writerLentOut;
}
