/*
 * Sets last_played back to 0 across midi_files with a single UPDATE, run under the exclusive
 * database lock on the pool's write connection.
 */
#include "SqliteDatabaseInternal.h"

using namespace SqliteDetail;

bool SqliteDatabase::clearRecentFiles()
{
    if (! open || pool == nullptr)
        return false;

    const juce::ScopedWriteLock lock (databaseLock);
    auto writer = pool->getWriteConnection();
    if (! writer)
    {
        logDebug ("Failed to get write connection from pool");
        return false;
    }

    // Without a WHERE clause, rows whose last_played is NULL become 0 too, and sqlite3_changes
    // below reports the whole table.
    Statement stmt (writer.get(), "UPDATE midi_files SET last_played = 0");
    if (! stmt)
    {
        logDebug ("Failed to prepare clearRecentFiles statement: " + juce::String (sqlite3_errmsg (writer.get())));
        return false;
    }

    if (sqlite3_step (stmt) != SQLITE_DONE)
    {
        logDebug ("Failed to execute clearRecentFiles: " + juce::String (sqlite3_errmsg (writer.get())));
        return false;
    }

    logDebug ("Cleared recent files - reset last_played for " + juce::String (sqlite3_changes (writer.get())) + " files");
    return true;
}
