#pragma once

#include <juce_core/juce_core.h>
#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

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

    /** Closes idle connections and the writer and wakes every waiter. With
        checkpointOnClose false no connection, not even one closed later when it comes
        back, plays the write-ahead log into the file at the path (it is not ours). */
    void shutdown (bool checkpointOnClose = true);

    /** While refused, no reader is lent: the file at the path holds another library,
        and the old log beside it would be read over its pages. */
    void refuseReaders (bool refused);

    int getPoolSize() const noexcept { return poolSize; }
    int getIdleReaderCount();
    bool hasWriter();

private:
    static void closeConnection (sqlite3* connection, bool checkpoint);

    juce::String databasePath;
    std::deque<sqlite3*> idleReaders;
    sqlite3* writeConnection = nullptr;
    bool writerLentOut = false;
    std::shared_ptr<const std::function<bool()>> writeGuard;
    bool started = false;
    bool readersRefused = false;
    bool closeWithoutCheckpoint = false; // for connections given back after a shutdown
    sqlite3* retiredWriter = nullptr;    // the writer lent out across a shutdown, closed when it comes back
    int poolSize = 4;
    std::mutex poolLock;
    std::condition_variable connectionAvailable;

    JUCE_DECLARE_NON_COPYABLE (SqliteConnectionPool)
};
