#include "library/maintenance/DatabaseOptimizer.h"

#include "config/LogManager.h"
#include "library/store/SqliteDatabase.h"
#include "library/drives/VanishedFiles.h"

#include <sqlite3.h>
#include <stdexcept>

namespace DatabaseMaintenance
{
namespace
{
    SqliteConnectionPool::ConnectionHandle borrowWriter (SqliteDatabase& database)
    {
        if (! database.isOpen())
            throw std::runtime_error ("Connection pool not initialized");
        auto writer = database.getConnectionPool().getWriteConnection();
        if (! writer)
            throw std::runtime_error ("Failed to get write connection from pool");
        return writer;
    }

    // Maintenance statements with no parameters, on the writer; the caller holds the write lock.
    bool runMaintenanceStatement (SqliteDatabase& database, const char* sql)
    {
        try
        {
            auto writer = borrowWriter (database);
            char* error = nullptr;
            if (sqlite3_exec (writer, sql, nullptr, nullptr, &error) == SQLITE_OK)
                return true;

            LogManager::info (juce::String (sql) + " failed: " + juce::String::fromUTF8 (error != nullptr ? error : "unknown error"));
            sqlite3_free (error);
        }
        catch (const std::exception& e)
        {
            LogManager::info (juce::String (sql) + " failed: " + e.what());
        }
        return false;
    }
} // namespace

bool runIntegrityCheck (SqliteDatabase& database)
{
    if (! database.isOpen())
    {
        LogManager::debug ("runIntegrityCheck: Database not open");
        return false;
    }

    LogManager::debug ("Starting database integrity check");
    auto writer = borrowWriter (database);

    sqlite3_stmt* statement = nullptr;
    bool passed = false;
    if (sqlite3_prepare_v2 (writer, "PRAGMA integrity_check", -1, &statement, nullptr) != SQLITE_OK)
    {
        LogManager::debug ("Failed to prepare integrity check statement: " + juce::String::fromUTF8 (sqlite3_errmsg (writer)));
    }
    else
    {
        int rows = 0;
        bool allOk = true;
        while (sqlite3_step (statement) == SQLITE_ROW)
        {
            const auto* raw = sqlite3_column_text (statement, 0);
            const auto text = raw != nullptr ? juce::String::fromUTF8 ((const char*) raw) : juce::String();
            ++rows;
            LogManager::debug ("Integrity check result " + juce::String (rows) + ": " + text);
            if (text != "ok")
            {
                allOk = false;
                LogManager::debug ("Integrity check failed: " + text);
                LogManager::info ("Database integrity check failed: " + text);
            }
        }

        if (rows == 0)
            LogManager::debug ("Integrity check returned no results");
        else if (allOk)
            LogManager::debug ("Integrity check passed successfully");
        passed = rows > 0 && allOk;
    }
    sqlite3_finalize (statement);
    writer.reset();

    LogManager::debug ("Integrity check complete, result: " + juce::String (passed ? "PASS" : "FAIL"));
    return passed;
}

void optimizeDatabase (SqliteDatabase& database)
{
    if (! database.isOpen())
    {
        LogManager::debug ("optimizeDatabase: Database not open");
        return;
    }

    const juce::ScopedWriteLock lock (database.getDatabaseLock());
    LogManager::debug ("Starting database optimization");
    LogManager::debug ("Running ANALYZE to update statistics");
    runMaintenanceStatement (database, "ANALYZE");
    LogManager::debug ("Running PRAGMA optimize");
    runMaintenanceStatement (database, "PRAGMA optimize");
    LogManager::debug ("Database optimization complete");
}

int removeDuplicateFiles (SqliteDatabase& database)
{
    if (! database.isOpen())
        return 0;

    LogManager::info ("SqliteDatabase: Removing duplicate file_path entries");
    const auto start = juce::Time::getMillisecondCounterHiRes();

    int removed = 0;
    {
        const juce::ScopedWriteLock lock (database.getDatabaseLock());
        auto writer = borrowWriter (database);

        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (writer, "DELETE FROM midi_files WHERE id NOT IN (SELECT MAX(id) FROM midi_files GROUP BY file_path)", -1,
                                &statement, nullptr) != SQLITE_OK)
        {
            LogManager::info ("SqliteDatabase: ERROR - Failed to prepare deduplication statement");
        }
        else if (sqlite3_step (statement) == SQLITE_DONE)
        {
            removed = sqlite3_changes (writer);
        }
        sqlite3_finalize (statement);
    }

    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    LogManager::info ("SqliteDatabase: Removed " + juce::String (removed) + " duplicates in " + juce::String (seconds, 2) + "s");
    return removed;
}

int refreshFolderOnlineFlags (SqliteDatabase& database)
{
    if (! database.isOpen())
    {
        LogManager::debug ("refreshFolderOnlineFlags: Database not open");
        return 0;
    }

    const auto folders = database.getAllWatchedFolders();
    LogManager::info ("Checking folder online status...");

    int changed = 0;
    VanishedFiles rule (&database);
    for (const auto& folder : folders)
    {
        // Only the flag changes: an unplugged drive never costs the user a folder or its
        // files. Offline by the rule that keeps the rows: missing, unlisted, empty or on
        // another volume; an empty folder that holds no rows has nothing offline.
        const juce::File dir (juce::File::isAbsolutePath (folder.folderPath) ? folder.folderPath : juce::String());
        const bool present = dir.isDirectory() && (! rule.isFolderOffline (dir) || ! database.hasFilesInFolder (folder.folderPath));
        if (! present && folder.isOnline)
        {
            if (database.updateWatchedFolderOnlineStatus (folder.id, false))
            {
                LogManager::info ("Folder offline: " + folder.folderPath);
                ++changed;
            }
        }
        else if (present && ! folder.isOnline)
        {
            if (database.updateWatchedFolderOnlineStatus (folder.id, true))
            {
                LogManager::info ("Folder back online: " + folder.folderPath);
                ++changed;
            }
        }
    }

    LogManager::info (changed > 0 ? "Updated online status for " + juce::String (changed) + " folder(s)"
                                  : juce::String ("All folder online statuses up to date"));
    return changed;
}

void rebuildIndexes (SqliteDatabase& database)
{
    if (! database.isOpen())
    {
        LogManager::debug ("rebuildIndexes: Database not open");
        return;
    }

    const juce::ScopedWriteLock lock (database.getDatabaseLock());
    LogManager::debug ("Starting index rebuild");
    runMaintenanceStatement (database, "REINDEX");
    LogManager::debug ("Database indexes rebuilt successfully");
}

juce::String sizeText (int64_t bytes)
{
    return juce::String ((double) bytes / 1048576.0, 1) + " MB";
}

int64_t databaseFileSize (SqliteDatabase& database)
{
    if (! database.isOpen() || database.getDatabasePath().isEmpty())
        return 0;
    return juce::jmax ((int64_t) 0, (int64_t) juce::File (database.getDatabasePath()).getSize());
}
} // namespace DatabaseMaintenance

//==============================================================================
juce::String DatabaseOptimizationWorker::Result::title() const
{
    switch (kind)
    {
    case Kind::completed:
        return compacted ? "Database Optimization Complete" : "Optimization Partially Complete";
    case Kind::integrityFailure:
        return "Database Integrity Issue";
    case Kind::error:
        return "Optimization Failed";
    case Kind::cancelled:
        return "Optimization Cancelled";
    }
    return {};
}

juce::String DatabaseOptimizationWorker::Result::message() const
{
    switch (kind)
    {
    case Kind::completed:
        if (compacted)
            return "Database successfully optimized!\n\nSize before: " + before + "\nSize after: " + after + "\nSpace reclaimed: " + reclaimed + "\n\nSearch performance has been improved.";
        return "Database indexes rebuilt and analyzed.\nHowever, compaction was skipped.\n\nSize: " + before;
    case Kind::integrityFailure:
        return "Database integrity check failed. Please backup your data.";
    case Kind::error:
        return "An error occurred during optimization:\n" + error;
    case Kind::cancelled:
        return "The optimization was stopped. Steps already finished are kept; the library is intact.";
    }
    return {};
}

DatabaseOptimizationWorker::DatabaseOptimizationWorker()
    : juce::Thread ("DatabaseOptimization")
{
}

DatabaseOptimizationWorker::~DatabaseOptimizationWorker()
{
    alive->store (false);
    cancel();
    stopThread (-1);
}

bool DatabaseOptimizationWorker::start (SqliteDatabase& db)
{
    if (isRunning())
        return false;

    // A run that has posted its result is only returning: wait for its last steps.
    stopThread (-1);
    resultPosted = false;
    database = &db;
    progress = 0.0;
    startThread();
    return true;
}

void DatabaseOptimizationWorker::cancel()
{
    signalThreadShouldExit();
    const std::lock_guard<std::mutex> lock (compactionLock);
    if (compactingConnection != nullptr)
        sqlite3_interrupt (static_cast<sqlite3*> (compactingConnection));
}

void DatabaseOptimizationWorker::post (std::function<void()> call)
{
    juce::MessageManager::callAsync ([flag = alive, call = std::move (call)] {
        if (flag->load())
            call();
    });
}

void DatabaseOptimizationWorker::show (const juce::String& text)
{
    // Each step begins once the user's edits queued during the last one are in.
    if (database != nullptr)
        database->getEditQueue().letEditsIn();

    post ([this, text] {
        if (onMessage != nullptr)
            onMessage (text);
    });
}

void DatabaseOptimizationWorker::advance (double fraction)
{
    progress = fraction;
    post ([this, fraction] {
        if (onProgress != nullptr)
            onProgress (fraction);
    });
}

void DatabaseOptimizationWorker::finish (Result result)
{
    resultPosted = true;
    post ([this, result] {
        if (onFinished != nullptr)
            onFinished (result);
    });
}

DatabaseOptimizationWorker::Result DatabaseOptimizationWorker::cancelledResult() const
{
    Result result;
    result.kind = Result::Kind::cancelled;
    return result;
}

void DatabaseOptimizationWorker::run()
{
    using namespace DatabaseMaintenance;
    auto& db = *database;

    try
    {
        show ("Checking database integrity...");
        const bool healthy = runIntegrityCheck (db);
        advance (0.15);
        if (! healthy)
        {
            Result result;
            result.kind = Result::Kind::integrityFailure;
            finish (result);
            return;
        }

        if (threadShouldExit())
            return finish (cancelledResult());
        show ("Analyzing tables...");
        optimizeDatabase (db);
        advance (0.25);

        if (threadShouldExit())
            return finish (cancelledResult());
        show ("Removing duplicate entries...");
        const auto duplicates = removeDuplicateFiles (db);
        LogManager::info ("Shrink Database: Removed " + juce::String (duplicates) + " duplicate entries");
        advance (0.35);

        if (threadShouldExit())
            return finish (cancelledResult());
        show ("Updating folder online status...");
        try
        {
            refreshFolderOnlineFlags (db);
        }
        catch (const std::exception& e)
        {
            LogManager::info ("ERROR: Error during folder status check: " + juce::String (e.what()));
        }
        advance (0.45);

        if (threadShouldExit())
            return finish (cancelledResult());
        show ("Rebuilding indexes...");
        rebuildIndexes (db);
        advance (0.6);

        if (threadShouldExit())
            return finish (cancelledResult());
        show ("Compacting database (this may take a while)...");
        Result result;
        // The library runs in WAL mode: only a checkpoint puts the pages (and the
        // compaction) into the file whose size is reported.
        db.checkpointWAL();
        result.bytesBefore = databaseFileSize (db);
        {
            // Note the writer so that cancel() can interrupt the compaction on it.
            auto writer = db.getConnectionPool().getWriteConnection();
            const std::lock_guard<std::mutex> lock (compactionLock);
            compactingConnection = writer.get();
        }
        if (! threadShouldExit())
            result.compacted = db.vacuumDatabase();
        {
            const std::lock_guard<std::mutex> lock (compactionLock);
            compactingConnection = nullptr;
        }
        if (result.compacted)
            db.checkpointWAL();
        result.bytesAfter = databaseFileSize (db);
        if (threadShouldExit())
            return finish (cancelledResult());
        advance (0.95);

        show ("Finalizing...");
        advance (1.0);

        result.before = sizeText (result.bytesBefore);
        result.after = sizeText (result.bytesAfter);
        result.reclaimed = sizeText (result.bytesBefore - result.bytesAfter);
        finish (result);
    }
    catch (const std::exception& e)
    {
        Result result;
        result.kind = Result::Kind::error;
        result.error = e.what();
        finish (result);
    }
}
