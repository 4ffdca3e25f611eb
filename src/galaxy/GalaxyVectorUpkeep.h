#pragma once

#include "GalaxyDbSuspendState.h"
#include "GalaxyVectorBatches.h"
#include "library/lists/MidiFileInfo.h"
#include "library/store/SqliteDatabase.h"
#include "platform/WorkerPool.h"

#include <atomic>
#include <functional>
#include <memory>

class ConfigurationManager;

/** Keeps the stored galaxy vectors complete and current with three background jobs:
    the enrichment (quick vectors to full ones), the once-per-launch migration (files
    without a vector of the current version) and the user's backfill (fingerprints and
    vectors of every file without a vector). Each ends by asking for a layout update.

    Starts and results run on the message thread; the per-file work runs in bounded
    batches on a pool of worker threads (GalaxyVectorBatches) that stop before their
    next file once the owner is gone. The destructor waits for a running job to reach
    that point.
*/
class GalaxyVectorUpkeep
{
public:
    enum class Job
    {
        enrichment,
        migration,
        backfill
    };

    GalaxyVectorUpkeep (SqliteDatabase* database, ConfigurationManager* configuration,
                        std::shared_ptr<GalaxyDbSuspendState> suspendState, std::shared_ptr<std::atomic<bool>> destroyedFlag);
    ~GalaxyVectorUpkeep();

    //==============================================================================
    /** The owner's reactions (message thread), each called only when set. */
    std::function<void (bool forceFull)> computeGalaxyLayout;
    std::function<void()> reloadMap;
    std::function<void (bool visible, const juce::String& text)> setComputingOverlay;
    std::function<void (const juce::String&)> setStatusMessage;
    std::function<void (bool)> onScanStateChanged;
    std::function<void (const juce::String&)> onScanStatusText;
    std::function<void (int current, int total)> onScanProgress;

    //==============================================================================
    void enrichGalaxyVectors();

    /** What the migration's check found, told on the message thread. */
    enum class MigrationCheck
    {
        started,     // the job runs; reloadMap and computeGalaxyLayout follow its end
        nothingToDo, // every vector is current: the version is stored
        failed       // the ids could not be read; logged, the next start checks again
    };

    /** Reads the files that need vectors on a worker, since at a large library that
        read alone would hold the window, then starts the job there or stores the version;
        `checked` hears which. False when no check started (one runs, the migration is
        done, or there is no library or settings): `checked` is never called. */
    bool startGalaxyVectorMigration (std::function<void (MigrationCheck)> checked);

    /** Called on the check's thread before its read; tests hold it there. */
    static std::function<void()> beforeMigrationCheck;

    void backfillGalaxyVectors();

    bool isEnrichmentRunning() const noexcept { return enrichmentRunning.load(); }
    bool isVectorJobRunning() const noexcept { return vectorJobRunning.load(); }
    bool isMigrationDone() const noexcept { return migrationDone.load(); }

    //==============================================================================
    /** Whether a path lies under a drum-marked watched folder or a stored drum subfolder (case-sensitive). */
    static bool isFileInDrumFolder (SqliteDatabase* db, const juce::String& path);

    /** Makes every stored vector's drums value follow the drum folders and the file's type,
        and gives fingerprinted files without a vector a quick one. Returns how many rows
        were stored; stops early when `stop` says so. Throws when the library cannot be read. */
    static int applyDrumFolderMarks (SqliteDatabase& db, const std::function<bool()>& stop);

    /** Stores the quick vector (fingerprint and metadata only, quality 0) of a file that
        was scanned or imported; the enrichment later replaces it by a full one. */
    static bool storeQuickVector (SqliteDatabase& db, int fileId, const MidiFileInfo& info,
                                  const SqliteDatabase::MidiFingerprint& fingerprint, bool inDrumFolder);

    /** Stores the vector of a file a scan has just stored: the full one its analysis
        computed when it carries one, else the quick one. */
    static bool storeScannedVector (SqliteDatabase& db, int fileId, const MidiFileInfo& info,
                                    const SqliteDatabase::MidiFingerprint& fingerprint);

    /** "<m> min" above 59 seconds, else "<s> sec". */
    static juce::String remainingTimeText (int handled, int total, double elapsedMs);

private:
    using Counters = GalaxyVectorBatches::Counts;

    void runJob (Job job, std::vector<int> ids);
    void checkMigration (std::function<void (MigrationCheck)> checked);      // a worker thread
    void reportProgress (Job job, int handled, int total, double elapsedMs); // a worker thread
    bool stopping() const { return destroyed->load() || ! alive->load(); }
    void post (std::function<void()> call);
    void finishJob (Job job, int total, Counters counters);

    SqliteDatabase* db;
    ConfigurationManager* config;
    std::shared_ptr<GalaxyDbSuspendState> suspend;
    std::shared_ptr<std::atomic<bool>> destroyed;
    std::shared_ptr<std::atomic<bool>> alive;
    std::atomic<bool> enrichmentRunning{false}, vectorJobRunning{false}, migrationDone{false};
    bool fullLayoutPending = false;
    WorkerPool pool{2};

    JUCE_DECLARE_NON_COPYABLE (GalaxyVectorUpkeep)
};
