#pragma once

#include <juce_core/juce_core.h>
#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

/** Every SQLite connection to the library file: one writer lent to one borrower at
    a time and a queue of read-only connections.

    Connections are borrowed through ConnectionHandle, which gives them back when it
    goes. A null handle means no connection was had.
*/
class SqliteConnectionPool
{
public:
    class ConnectionHandle
    {
    public:
        ConnectionHandle() = default;
        ConnectionHandle (sqlite3* c, SqliteConnectionPool* p) noexcept
            : connection (c), pool (p) {}
        ~ConnectionHandle() { reset(); }

        ConnectionHandle (ConnectionHandle&& other) noexcept
            : connection (other.connection), pool (other.pool)
        {
            other.connection = nullptr;
            other.pool = nullptr;
        }

        ConnectionHandle& operator= (ConnectionHandle&& other) noexcept
        {
            if (this != &other)
            {
                reset();
                connection = other.connection;
                pool = other.pool;
                other.connection = nullptr;
                other.pool = nullptr;
            }
            return *this;
        }

        ConnectionHandle (const ConnectionHandle&) = delete;
        ConnectionHandle& operator= (const ConnectionHandle&) = delete;

        sqlite3* get() const noexcept { return connection; }
        operator sqlite3*() const noexcept { return connection; }
        explicit operator bool() const noexcept { return connection != nullptr; }

        /** Gives the connection back now. */
        void reset()
        {
            if (connection != nullptr && pool != nullptr)
                pool->releaseConnection (connection);
            connection = nullptr;
            pool = nullptr;
        }

    private:
        sqlite3* connection = nullptr;
        SqliteConnectionPool* pool = nullptr;
    };

    SqliteConnectionPool() = default;
    ~SqliteConnectionPool();

    /** Opens the writer and up to readCount readers; true when the writer and at least one reader opened. */
    bool initialize (const juce::String& path, int readCount = 6);

    /** Opens one connection with the library's settings; null on failure. */
    sqlite3* createConnection (bool readOnly);

    /** A read-only connection, or a null handle when none became free within the limit. */
    ConnectionHandle getReadConnection (int timeoutMs = 1000);

    /** The write connection; waits while it is lent out. A null handle when the pool has
        no writer, or when the write guard says no. */
    ConnectionHandle getWriteConnection();

    /** The writer whatever the guard says: for copying the library out of a file that
        is no longer where it was opened. */
    ConnectionHandle getWriteConnectionUnguarded();

    /** Asked, on the borrowing thread, each time the writer is asked for; false lends
        none. Kept until replaced or the pool shuts down. */
    void setWriteGuard (std::function<bool()> guard);

    void releaseConnection (sqlite3* connection);

    /** The page cache a connection keeps once given back; beyond it the cache is let go. */
    static constexpr int keptCacheBytes = 4 * 1024 * 1024;

    /** Closes idle connections and the writer and wakes every waiter. A connection lent
        out meanwhile is closed when it comes back, never taken into a later start and
        never playing the write-ahead log into the file. With checkpointOnClose false
        none does (the file at the path is not ours), and reads still running on lent
        connections are interrupted. */
    void shutdown (bool checkpointOnClose = true);

    /** A connection opened elsewhere on the library file (it reads the file through
        SQLite's state of it in this process): a shutdown interrupts it when the file is
        not ours, and the next start waits for it as for a lent one. False, and nothing
        is taken, while the pool lends no reader. */
    bool takeOutsideConnection (sqlite3* connection);

    /** Closes a connection taken by takeOutsideConnection. */
    void closeOutsideConnection (sqlite3* connection);

    /** Connections of the last start still lent out or open elsewhere. */
    int getLingeringConnectionCount();

    /** While refused, no reader is lent: the file at the path holds another library,
        and the old log beside it would be read over its pages. */
    void refuseReaders (bool refused);

    int getPoolSize() const noexcept { return poolSize; }
    int getIdleReaderCount();
    bool hasWriter();
    /** Whether a borrower holds the writer now. */
    bool isWriterLentOut();

private:
    static void closeConnection (sqlite3* connection, bool checkpoint);
    /** Under the lock: waits, at most the limit, for every connection of the last start. */
    bool waitForLingeringConnections (std::unique_lock<std::mutex>& lock, int timeoutMs);

    juce::String databasePath;
    std::deque<sqlite3*> idleReaders;
    sqlite3* writeConnection = nullptr;
    bool writerLentOut = false;
    std::shared_ptr<const std::function<bool()>> writeGuard;
    bool started = false;
    bool readersRefused = false;
    std::vector<sqlite3*> readers;        // every reader of this start, idle or lent
    std::vector<sqlite3*> retired;        // lent out across a shutdown, closed when they come back
    std::vector<sqlite3*> outside;        // taken by takeOutsideConnection in this start
    std::vector<sqlite3*> outsideRetired; // of an earlier start, still open
    int poolSize = 4;
    std::mutex poolLock;
    std::condition_variable connectionAvailable;

    JUCE_DECLARE_NON_COPYABLE (SqliteConnectionPool)
};
