/*
 * Takes a removed folder's rows out of the library on a thread of their own and posts the outcome
 * back to the message thread. start runs removeFolder, which drops a folder that is still
 * registered or else deletes leftover rows by path through deleteRowsUnderPath, then cleans up
 * orphans and saves. The threads and the posted callbacks share the alive flag instead of the
 * worker itself, so they can tell that it is gone without touching it. threadsLock guards the
 * thread list between start and the destructor.
 */
#include "FolderRemovalWorker.h"
#include "library/drives/FolderWalk.h"

#include "config/LogManager.h"

#include <juce_events/juce_events.h>
#include <sqlite3.h>

namespace
{
juce::String secondsSince (double startMs)
{
    return juce::String ((juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0, 2);
}
} // namespace

FolderRemovalWorker::FolderRemovalWorker (SqliteDatabase* db)
    : database (db)
{
}

FolderRemovalWorker::~FolderRemovalWorker()
{
    // Cleared before the joins: a thread that finishes during the wait posts no callback, and one
    // already queued does nothing when it runs.
    alive->store (false);

    // The list is swapped out under the lock and joined outside it, so the lock is not held for as
    // long as a removal takes. A thread that has already finished is still joinable and must be
    // joined too.
    std::vector<std::thread> running;
    {
        const std::lock_guard<std::mutex> lock (threadsLock);
        running.swap (threads);
    }

    for (auto& thread : running)
        if (thread.joinable())
            thread.join();
}

void FolderRemovalWorker::start (const juce::String& path, std::function<void (const Outcome&)> onDone)
{
    // The thread gets copies of the flag and the database pointer, never this. The database has to
    // stay alive until the join in the destructor returns.
    auto flag = alive;
    auto* db = database;

    const std::lock_guard<std::mutex> lock (threadsLock);
    threads.emplace_back ([db, path, flag, done = std::move (onDone)] {
        auto outcome = std::make_shared<Outcome> (removeFolder (db, path));

        // Checked twice: here to post nothing for a worker that is gone, and again inside the
        // callback, because the worker can go between the posting and the run. The outcome is
        // shared so that it outlives this thread.
        if (done != nullptr && flag->load())
            juce::MessageManager::callAsync ([flag, done, outcome] {
                if (flag->load())
                    done (*outcome);
            });
    });
}

FolderRemovalWorker::Outcome FolderRemovalWorker::removeFolder (SqliteDatabase* database, const juce::String& path)
{
    Outcome outcome;
    outcome.path = path;

    // An exception that left a std::thread would end the process, so both handlers turn it into
    // outcome.error. Fields filled in before the throw keep their values.
    try
    {
        LogManager::info ("FolderRemovalThread: Starting DB cleanup");
        const auto t0 = juce::Time::getMillisecondCounterHiRes();

        if (database == nullptr || ! database->isOpen())
        {
            outcome.error = "no library";
            return outcome;
        }

        // A folder that still has its row is removed by id, and its stored count is noted first.
        // Otherwise only the path is left to go by. An empty path deletes nothing here but still
        // goes on to the clean-up.
        if (const auto folder = database->getWatchedFolderByPath (path))
        {
            outcome.folderFileCount = folder->fileCount;
            database->removeWatchedFolder (folder->id);
        }
        else if (path.isNotEmpty())
        {
            // A folder nested in another watched folder shares its files with it: those
            // rows, with their ratings and notes, belong to the folder still watched.
            const auto deleted = deleteRowsUnderPath (*database, path, Rows::unwatched);
            // A failed delete is noted but does not stop the work: the clean-up and the save below
            // still run, so error and cleanedUp can both be set.
            if (deleted < 0)
                outcome.error = "the folder's rows could not be deleted";
            else
                outcome.rowsDeletedByPath = deleted;
        }

        LogManager::info ("FolderRemovalThread: Deleted " + juce::String (outcome.folderFileCount) + " files in " + secondsSince (t0) + "s");

        // An empty or failed read of the folders must never reach the clean-up: it
        // would take every row for an orphan.
        const auto t1 = juce::Time::getMillisecondCounterHiRes();
        // A failed read gives no value, which is different from an empty list; the two are logged
        // apart below.
        const auto folders = database->readAllWatchedFolders();
        if (folders && ! folders->empty())
        {
            database->cleanupOrphanedFiles (*folders, FolderWalk::isKnownMissingFolder);
            outcome.cleanedUp = true;
            LogManager::info ("FolderRemovalThread: Cleanup completed in " + secondsSince (t1) + "s");
        }
        else
        {
            LogManager::info (juce::String ("FolderRemovalThread: Cleanup skipped - ") + (folders ? "no watched folders" : "the watched folders could not be read"));
        }

        database->saveToFile();
        LogManager::info ("FolderRemovalThread: Total DB work completed in " + secondsSince (t0) + "s");
    }
    catch (const std::exception& e)
    {
        outcome.error = e.what();
        LogManager::info ("FolderRemovalThread: Removal failed: " + outcome.error);
    }
    catch (...)
    {
        outcome.error = "unknown error";
        LogManager::info ("FolderRemovalThread: Removal failed with an unknown error");
    }

    return outcome;
}

int FolderRemovalWorker::deleteRowsUnderPath (SqliteDatabase& database, const juce::String& path, Rows rows)
{
    // -1 means that the delete did not run, while 0 means that it ran and matched no row.
    if (! database.isOpen() || path.isEmpty())
        return -1;

    // Trailing slashes go, so "/Music//" becomes "/Music" and equals the stored form of the
    // folder's own path. The length check keeps the root "/" from becoming empty.
    auto base = path;
    while (base.length() > 1 && base.endsWithChar ('/'))
        base = base.dropLastCharacters (1);

    // A range on the binary-collated path instead of LIKE: exact, case-sensitive and
    // served by the path index. '0' is the character after '/'.
    const juce::ScopedWriteLock lock (database.getDatabaseLock());
    auto writer = database.getConnectionPool().getWriteConnection();
    if (! writer)
        return -1;

    sqlite3_stmt* statement = nullptr;
    juce::String sql ("DELETE FROM midi_files WHERE (file_path = ?1 OR (file_path >= ?2 AND file_path < ?3))");
    // NULL needs its own test: in SQL, NULL NOT IN a non-empty list is NULL, not true, so rows
    // without a folder id would be left behind.
    if (rows == Rows::unwatched)
        sql << " AND (watched_folder_id IS NULL OR watched_folder_id NOT IN (SELECT id FROM watched_folders))";

    if (sqlite3_prepare_v2 (writer, sql.toRawUTF8(), -1, &statement, nullptr) != SQLITE_OK)
    {
        sqlite3_finalize (statement);
        LogManager::info ("FolderRemovalThread: Failed to prepare delete statement");
        return -1;
    }

    // SQLITE_TRANSIENT makes SQLite copy the text at once. The string bound as the upper limit is
    // a temporary that is gone before the statement is stepped.
    const auto bind = [statement] (int index, const juce::String& text) {
        sqlite3_bind_text (statement, index, text.toRawUTF8(), -1, SQLITE_TRANSIENT);
    };
    // For "/Music" the range runs from "/Music/" up to, but not including, "/Music0":
    // "/Music/a.mid" is inside, "/Music2/a.mid" and "/Music-old/a.mid" are not. The root already
    // ends in its slash, so its range runs from "/" to "0".
    const auto inside = base == "/" ? base : base + "/";
    bind (1, base);
    bind (2, inside);
    bind (3, inside.dropLastCharacters (1) + "0");

    const bool ok = sqlite3_step (statement) == SQLITE_DONE;
    sqlite3_finalize (statement);
    // sqlite3_changes reports the latest completed change on this connection, so it is read only
    // after a successful step and while the write lock is still held.
    const int deleted = ok ? sqlite3_changes (writer) : -1;

    if (deleted > 0)
        LogManager::debug ("SqliteDatabase: Removed " + juce::String (deleted) + " files from folder: " + path);
    return deleted;
}
