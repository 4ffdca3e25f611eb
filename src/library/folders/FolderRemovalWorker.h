#pragma once

#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** Removes a watched folder's rows from the library off the message thread.

    The left panel has normally removed the folder itself already; a removal then
    deletes the rows still stored under its path, cleans up rows of folders that are
    no longer watched and checkpoints the library. Each removal runs on a thread of
    its own; the destructor waits for them, so that none outlives the database (own
    the worker after the database, so that it goes first).
*/
class FolderRemovalWorker
{
public:
    struct Outcome
    {
        juce::String path;
        int folderFileCount = 0;   // the stored count of a folder that was still watched
        int rowsDeletedByPath = 0; // rows found under the path without a folder row
        bool cleanedUp = false;    // the orphan clean-up ran
        juce::String error;        // what stopped the work, empty when it went through
    };

    explicit FolderRemovalWorker (SqliteDatabase* database);
    ~FolderRemovalWorker();

    /** Starts the removal; onDone is called on the message thread afterwards, unless
        this worker is gone by then. */
    void start (const juce::String& path, std::function<void (const Outcome&)> onDone);

    /** The database work of one removal, on the calling thread. Never throws. */
    static Outcome removeFolder (SqliteDatabase* database, const juce::String& path);

    /** Which rows under a path a delete takes. */
    enum class Rows
    {
        all,
        unwatched // only rows no watched folder holds any more
    };

    /** Deletes the rows whose path is the folder's or lies inside it, comparing
        exactly (letter case counts, no character of the path is a wildcard). The number
        of rows deleted, or -1 when the delete could not run. */
    static int deleteRowsUnderPath (SqliteDatabase& database, const juce::String& path, Rows rows = Rows::all);

private:
    SqliteDatabase* database;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    std::mutex threadsLock;
    std::vector<std::thread> threads;

    JUCE_DECLARE_NON_COPYABLE (FolderRemovalWorker)
};
