#pragma once

#include <juce_core/juce_core.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

class SqliteDatabase;

/** Maintenance steps of the "Shrink Database" command, on the library's write connection. */
namespace DatabaseMaintenance
{
/** True only when the database is open and PRAGMA integrity_check says "ok" on every row. */
bool runIntegrityCheck (SqliteDatabase& database);

/** Refreshes the query planner's statistics (ANALYZE, PRAGMA optimize). */
void optimizeDatabase (SqliteDatabase& database);

/** Deletes every midi_files row that has a newer row with the same path; returns how many. */
int removeDuplicateFiles (SqliteDatabase& database);

/** Brings every watched folder's stored online flag in line with the file system;
    returns how many flags changed. Only the flag changes: no folder or row is removed. */
int refreshFolderOnlineFlags (SqliteDatabase& database);

/** REINDEX. */
void rebuildIndexes (SqliteDatabase& database);

/** Bytes as "12.3 MB". */
juce::String sizeText (int64_t bytes);

/** Size of the database's own file (not its write-ahead log); 0 when closed or unreadable. */
int64_t databaseFileSize (SqliteDatabase& database);
} // namespace DatabaseMaintenance

/** Runs the optimisation steps on a worker thread with progress, messages and cancel.

    The owner keeps it for as long as the database lives. Destroying it cancels the
    run (an interrupted compaction rolls back and leaves the library as it was) and
    waits for the worker; nothing it posted is delivered after that.
*/
class DatabaseOptimizationWorker : private juce::Thread
{
public:
    struct Result
    {
        enum class Kind
        {
            completed,
            integrityFailure,
            error,
            cancelled
        };

        Kind kind = Kind::completed;
        bool compacted = false;
        int64_t bytesBefore = 0, bytesAfter = 0;
        juce::String before, after, reclaimed; // "12.3 MB"
        juce::String error;

        /** The message-box title and text for this result. */
        juce::String title() const;
        juce::String message() const;
    };

    /** All called on the message thread, in the order the worker posted them. */
    std::function<void (const juce::String& text)> onMessage;
    std::function<void (double fraction)> onProgress;
    std::function<void (const Result&)> onFinished;

    DatabaseOptimizationWorker();
    ~DatabaseOptimizationWorker() override;

    /** Starts a run; false while one is running. The database must outlive this object. */
    bool start (SqliteDatabase& database);

    /** Stops the run after the current step, interrupting a compaction under way. */
    void cancel();

    /** False from the moment the result is posted, though the thread may take a moment
        longer to end: whoever hears the result can start the next run at once. */
    bool isRunning() const { return isThreadRunning() && ! resultPosted.load(); }
    double getProgress() const { return progress.load(); }

private:
    void run() override;
    void post (std::function<void()> call);
    void show (const juce::String& text);
    void advance (double fraction);
    void finish (Result result);
    Result cancelledResult() const;

    SqliteDatabase* database = nullptr;
    std::atomic<double> progress{0.0};
    std::atomic<bool> resultPosted{false};
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    std::mutex compactionLock;
    void* compactingConnection = nullptr; // the writer while VACUUM runs on it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DatabaseOptimizationWorker)
};
