/*
 * Finds files whose galaxy vectors are missing, quick or outdated and has them computed on worker
 * threads, then asks the owner for a new layout. A start reads the ids, takes a suspend count and
 * sets a running flag; runJob works through the ids, gives the count back and posts finishJob,
 * which clears the flag and calls the owner's callbacks. The migration also reads its ids on a
 * worker, while the other two read them in the caller. Workers reach the owner only through post.
 * The static functions at the end store or correct single vectors without any job.
 */
#include "GalaxyVectorUpkeep.h"

#include "GalaxyDatabase.h"
#include "GalaxyFeatureExtractor.h"
#include "config/ConfigurationManager.h"
#include "config/LogManager.h"
#include "library/folders/DrumFolderMarks.h"
#include "library/scanning/ScanResultProcessor.h"

#include <juce_events/juce_events.h>

namespace
{
void log (const juce::String& text)
{
    LogManager::info (text);
}

// Serves only the log line that migration and backfill share in runJob; an enrichment has its own
// line there and would come out here as "Backfill".
const char* jobName (GalaxyVectorUpkeep::Job job)
{
    return job == GalaxyVectorUpkeep::Job::migration ? "Migration" : "Backfill";
}
} // namespace

std::function<void()> GalaxyVectorUpkeep::beforeMigrationCheck;

// A missing destroyedFlag is replaced by a private one holding false, so stopping() and post can
// read the pointer without a null check. The alive flag belongs to this object and covers its own
// destruction, while the other lets the owner announce its end earlier.
GalaxyVectorUpkeep::GalaxyVectorUpkeep (SqliteDatabase* database, ConfigurationManager* configuration,
                                        std::shared_ptr<GalaxyDbSuspendState> suspendState, std::shared_ptr<std::atomic<bool>> destroyedFlag)
    : db (database), config (configuration), suspend (std::move (suspendState)),
      destroyed (destroyedFlag != nullptr ? std::move (destroyedFlag) : std::make_shared<std::atomic<bool>> (false)),
      alive (std::make_shared<std::atomic<bool>> (true))
{
}

GalaxyVectorUpkeep::~GalaxyVectorUpkeep()
{
    // Cleared before the pool is emptied: a running job sees stopping() and ends before its next
    // file, and results already posted are dropped. The other way round, the wait would last for
    // the whole job.
    alive->store (false);
    pool.removeAllJobs (true, -1);
}

// Queues a call for the message thread. The lambda holds its own copies of both flags and tests
// them before the call, because by then this object may be gone and the `this` inside the call
// would dangle.
void GalaxyVectorUpkeep::post (std::function<void()> call)
{
    juce::MessageManager::callAsync ([call = std::move (call), alivePtr = alive, destroyedPtr = destroyed] {
        if (alivePtr->load() && ! destroyedPtr->load())
            call();
    });
}

//==============================================================================
bool GalaxyVectorUpkeep::isFileInDrumFolder (SqliteDatabase* database, const juce::String& path)
{
    return database != nullptr && DrumFolderMarks::read (*database).contains (path);
}

juce::String GalaxyVectorUpkeep::remainingTimeText (int handled, int total, double elapsedMs)
{
    // The mean time per handled file times the files left. With 256 of 1024 handled in 30000 ms,
    // 768 files at about 0.117 s give 90 seconds, shown as "1 min" since the division drops the
    // rest. Before the first file is handled the answer is "0 sec", which also avoids a division
    // by zero.
    const int seconds = handled > 0 ? (int) ((double) (total - handled) * (elapsedMs / 1000.0 / (double) handled)) : 0;
    return seconds > 59 ? juce::String (seconds / 60) + " min" : juce::String (seconds) + " sec";
}

//==============================================================================
void GalaxyVectorUpkeep::enrichGalaxyVectors()
{
    // Only another enrichment holds this one back; migration and backfill share a different flag.
    if (enrichmentRunning.load() || db == nullptr)
        return;

    std::vector<int> ids;
    // Neither the flag nor the suspend count is taken yet, so a failed read leaves nothing to undo
    // and a later start can try again.
    try
    {
        ids = GalaxyDatabase::readIds (*db, "SELECT file_id FROM galaxy_vectors WHERE quality = ?", {0});
    }
    catch (const std::exception& e)
    {
        log ("[Galaxy] Enrichment could not start: " + juce::String (e.what()));
        return;
    }

    const int n = (int) ids.size();
    if (n == 0)
    {
        if (LogManager::isDebugEnabled())
            LogManager::debug ("[Galaxy] Enrichment: no quality=0 vectors, checking layout");
        if (computeGalaxyLayout)
            computeGalaxyLayout (false);
        return;
    }

    log ("[Galaxy] Enrichment: found " + juce::String (n) + " quality=0 vectors to upgrade");
    if (suspend != nullptr)
        suspend->acquire();
    enrichmentRunning.store (true);
    log ("[Galaxy] Enrichment: upgrading " + juce::String (n) + " vectors to Full quality (parsing MIDI files)...");
    // finishJob tests the same limit of 500 before it reports the scan state as false. Both must
    // change together, or the owner would keep a scan state that never ends.
    if (n > 500 && onScanStateChanged)
    {
        onScanStateChanged (true);
        if (onScanStatusText)
            onScanStatusText ("Enriching Galaxy View data...");
    }
    if (setComputingOverlay)
        setComputingOverlay (true, "Enriching Galaxy data: 0/" + juce::String (n) + " files...");

    pool.addJob ([this, ids = std::move (ids)]() mutable { runJob (Job::enrichment, std::move (ids)); });
}

bool GalaxyVectorUpkeep::startGalaxyVectorMigration (std::function<void (MigrationCheck)> checked)
{
    if (vectorJobRunning.load() || migrationDone.load() || db == nullptr || config == nullptr)
        return false;

    const int stored = config->getConfiguration().galaxyMigrationVersion;
    // Only an older stored version asks for a full layout. When the versions match and files
    // merely lack vectors, the migration ends with an ordinary update. finishJob reads and clears
    // the flag on the message thread, so it needs no atomic.
    if (stored < GalaxyFeatureVersion)
    {
        fullLayoutPending = true;
        log ("[Galaxy] Version bump detected (" + juce::String (stored) + " -> " + juce::String (GalaxyFeatureVersion) + "), layout will be fully recomputed");
    }

    // Running from here: a second start or a backfill waits for the check's answer.
    vectorJobRunning.store (true);
    if (suspend != nullptr)
        suspend->acquire(); // the check's count, then the job's, given back when it ends
    pool.addJob ([this, checked = std::move (checked)]() mutable { checkMigration (std::move (checked)); });
    return true;
}

// Runs on a worker and, when there is work, goes straight on into the job on the same thread. The
// holder below gives the suspend count back on every way out, early returns included.
void GalaxyVectorUpkeep::checkMigration (std::function<void (MigrationCheck)> checked)
{
    std::shared_ptr<void> countHeld (nullptr, [state = suspend] (void*) {
        if (state != nullptr)
            state->release();
    });
    // Posts the outcome to the message thread, where the settings are saved. The running flag is
    // cleared here unless the job started; in that case it stays set until finishJob, so no
    // backfill can slip in between.
    const auto answer = [this, checked] (MigrationCheck found) {
        post ([this, checked, found] {
            if (found == MigrationCheck::nothingToDo)
            {
                config->getConfiguration().galaxyMigrationVersion = GalaxyFeatureVersion;
                config->saveConfiguration (config->getConfiguration());
                migrationDone.store (true);
            }
            if (found != MigrationCheck::started)
                vectorJobRunning.store (false);
            if (checked)
                checked (found);
        });
    };

    if (beforeMigrationCheck)
        beforeMigrationCheck();
    std::vector<int> ids;
    try
    {
        // The inner join leaves out files without a fingerprint; the left join keeps those without
        // a vector, whose gv columns are then null. A file is chosen when its vector is missing or
        // older than the current version, or when its fingerprint is outdated even though the
        // vector is current.
        ids = GalaxyDatabase::readIds (*db,
                                       "SELECT mf.id FROM midi_files mf INNER JOIN midi_fingerprints fp ON mf.id = fp.file_id "
                                       "LEFT JOIN galaxy_vectors gv ON mf.id = gv.file_id "
                                       "WHERE gv.file_id IS NULL OR (? > 0 AND gv.version < ?) OR fp.version < ?",
                                       {GalaxyFeatureVersion, GalaxyFeatureVersion, LibraryFingerprint::currentVersion});
    }
    catch (const std::exception& e)
    {
        log ("[Galaxy] Migration could not start: " + juce::String (e.what()));
        answer (MigrationCheck::failed);
        return;
    }
    // No answer is given: post would drop it anyway, as it tests the same two flags.
    if (stopping())
        return;
    if (ids.empty())
    {
        answer (MigrationCheck::nothingToDo);
        return;
    }

    log ("[Galaxy] Migration starting: " + juce::String ((int) ids.size()) + " files need vectors (version " + juce::String (GalaxyFeatureVersion) + ")");
    const auto text = "Indexing " + juce::String ((int) ids.size()) + " files for Galaxy View...";
    post ([this, text] {
        if (setStatusMessage)
            setStatusMessage (text);
    });
    answer (MigrationCheck::started);
    // The job keeps the check's count and gives it back when it ends.
    if (suspend != nullptr)
        suspend->acquire();
    // The job's count is acquired before the check's is released, so the total never drops to zero
    // between the two and nothing waiting on it resumes early.
    countHeld.reset();
    runJob (Job::migration, std::move (ids));
}

void GalaxyVectorUpkeep::backfillGalaxyVectors()
{
    // Shares its flag with the migration, so the two never run together.
    if (db == nullptr || vectorJobRunning.load())
        return;

    GalaxyDbSuspendGuard guard (suspend);
    std::vector<int> ids;
    try
    {
        // Takes files without a fingerprint too, unlike the migration's query, but leaves outdated
        // vectors alone: any stored row excludes its file.
        ids = GalaxyDatabase::readIds (*db, "SELECT id FROM midi_files WHERE id NOT IN (SELECT file_id FROM galaxy_vectors)");
    }
    catch (const std::exception& e)
    {
        log ("[Galaxy] Backfill could not start: " + juce::String (e.what()));
        return;
    }

    if (ids.empty())
    {
        log ("[Galaxy] Backfill: no files missing vectors");
        // Given back before the layout is asked for, as runJob does with its own count before
        // finishJob.
        guard.release();
        if (computeGalaxyLayout)
            computeGalaxyLayout (false);
        return;
    }

    vectorJobRunning.store (true);
    log ("[Galaxy] Backfill: " + juce::String ((int) ids.size()) + " files need fingerprints + vectors");
    if (setComputingOverlay)
        setComputingOverlay (true, "Galaxy backfill: 0/" + juce::String ((int) ids.size()) + " files...");
    if (suspend != nullptr)
        suspend->acquire();
    pool.addJob ([this, ids = std::move (ids)]() mutable { runJob (Job::backfill, std::move (ids)); });
}

//==============================================================================
void GalaxyVectorUpkeep::runJob (Job job, std::vector<int> ids)
{
    // The count taken at the start goes back however the job ends.
    std::shared_ptr<void> countHeld (nullptr, [state = suspend] (void*) {
        if (state != nullptr)
            state->release();
    });

    const int n = (int) ids.size();
    const double start = juce::Time::getMillisecondCounterHiRes();
    auto elapsedMs = [start] { return juce::Time::getMillisecondCounterHiRes() - start; };
    const auto rule = job == Job::enrichment  ? GalaxyVectorBatches::Rule::upgrade
                      : job == Job::migration ? GalaxyVectorBatches::Rule::migrate
                                              : GalaxyVectorBatches::Rule::backfill;

    // Returns only when every batch is done or a stop was seen. The counters hold totals over all
    // batches, not the last one's share.
    const auto counters = GalaxyVectorBatches::run (
        *db, ids, rule, GalaxyVectorBatches::backgroundThreads(), [this] { return stopping(); },
        [this, job, n, elapsedMs] (const Counters& sofar) { reportProgress (job, sofar.handled(), n, elapsedMs()); });

    // A stopped job reports nothing and stores no version. The batches already stored stay, and
    // the next start's query finds just the files that are left.
    if (stopping())
        return;

    if (job == Job::enrichment)
        log ("[Galaxy] Enrichment complete: " + juce::String (counters.stored) + " upgraded, " + juce::String (counters.failed) + " failed");
    else
        log ("[Galaxy] " + juce::String (jobName (job)) + " complete in " + juce::String ((int) (elapsedMs() / 1000.0)) + "s: " + juce::String (counters.stored) + " stored, " + juce::String (counters.skipped) + " skipped, " + juce::String (counters.failed) + " failed (of " + juce::String (n) + ")");

    countHeld.reset();
    post ([this, job, n, counters] { finishJob (job, n, counters); });
}

void GalaxyVectorUpkeep::reportProgress (Job job, int handled, int n, double elapsedMs)
{
    // Small jobs stay silent, and the last batch is left to finishJob. With 600 files in batches
    // of 256, progress is reported at 256 and 512 but not at 600.
    if (n <= 500 || handled >= n)
        return;

    if (job == Job::enrichment)
    {
        post ([this, handled, n] {
            if (onScanProgress)
                onScanProgress (handled, n);
            if (setComputingOverlay)
                setComputingOverlay (true, "Enriching Galaxy data: " + juce::String (handled) + "/" + juce::String (n) + " files...");
        });
        return;
    }

    const auto text = juce::String (handled) + "/" + juce::String (n) + " (~" + remainingTimeText (handled, n, elapsedMs) + " remaining)";
    post ([this, job, text] {
        if (job == Job::migration && setStatusMessage)
            setStatusMessage ("Indexing files: " + text);
        if (job == Job::backfill && setComputingOverlay)
            setComputingOverlay (true, "Galaxy backfill: " + text);
    });
}

void GalaxyVectorUpkeep::finishJob (Job job, int total, Counters counters)
{
    // The flag is cleared before the callbacks run, so one of them may start the next job.
    if (job == Job::enrichment)
    {
        enrichmentRunning.store (false);
        if (total > 500)
        {
            if (onScanStateChanged)
                onScanStateChanged (false);
            if (onScanStatusText)
                onScanStatusText ({});
        }
        if (setComputingOverlay)
            setComputingOverlay (false, {});
        // One upgraded vector is enough to force a full layout; if none was stored, an ordinary
        // update will do.
        if (computeGalaxyLayout)
            computeGalaxyLayout (counters.stored > 0);
        return;
    }

    vectorJobRunning.store (false);
    if (job == Job::migration)
    {
        // Saved here, on the message thread, so it cannot race the other settings' saves.
        if (config != nullptr)
        {
            // Stored even when some files failed. The check looks at the rows and not at this
            // number, so such a file is found again at the next launch.
            config->getConfiguration().galaxyMigrationVersion = GalaxyFeatureVersion;
            config->saveConfiguration (config->getConfiguration());
        }
        migrationDone.store (true);
        const bool forceFull = fullLayoutPending;
        fullLayoutPending = false;
        if (reloadMap)
            reloadMap();
        if (computeGalaxyLayout)
            computeGalaxyLayout (forceFull);
        return;
    }

    if (setComputingOverlay)
        setComputingOverlay (false, {});
    if (computeGalaxyLayout)
        computeGalaxyLayout (false);
}

// Goes through all files and writes only rows whose drums value changes, so a second run over an
// unchanged library stores nothing. Files without a vector get a quick one, provided they have a
// fingerprint.
int GalaxyVectorUpkeep::applyDrumFolderMarks (SqliteDatabase& db, const std::function<bool()>& stop)
{
    constexpr size_t drumsFeature = 30;
    int stored = 0;

    for (const auto& record : db.getAllFiles())
    {
        if (stop && stop())
            break;

        const bool inDrum = isFileInDrumFolder (&db, record.filePath);
        const bool byType = record.midiClassification.contains ("drums");

        if (auto row = GalaxyDatabase::readVector (db, record.id))
        {
            // The drums value sits at index 30, so a vector needs at least 31 values; a shorter
            // one is left as it is.
            if (row->vector.size() <= drumsFeature)
                continue;

            // Either reason suffices. A file typed as drums outside every drum folder wants 1, so
            // a stored 0 is rewritten, while a file with neither reason goes back to 0. The other
            // values of the row are stored as they were read.
            const bool want = inDrum || byType;
            const bool have = row->vector[drumsFeature] > 0.5f;
            if (want == have)
                continue;

            row->vector[drumsFeature] = want ? 1.0f : 0.0f;
            stored += db.storeGalaxyVector (*row) ? 1 : 0;
            continue;
        }

        const auto fingerprint = db.getFingerprint (record.id);
        if (fingerprint == nullptr)
            continue;

        MidiFileInfo info;
        info.duration = record.duration;
        info.tempo = record.tempo;
        info.noteCount = record.noteCount;
        info.trackCount = record.trackCount;
        info.midiClassification = record.midiClassification;
        stored += storeQuickVector (db, record.id, info, *fingerprint, inDrum) ? 1 : 0;
    }

    return stored;
}

bool GalaxyVectorUpkeep::storeQuickVector (SqliteDatabase& db, int fileId, const MidiFileInfo& info,
                                           const SqliteDatabase::MidiFingerprint& fingerprint, bool inDrumFolder)
{
    // Only the fields the features read; everything else keeps its default.
    MidiFileInfo features;
    features.id = fileId;
    features.duration = info.duration;
    features.tempo = info.tempo;
    features.noteCount = info.noteCount;
    features.trackCount = info.trackCount;
    features.midiClassification = info.midiClassification;
    features.inDrumFolder = inDrumFolder;

    // Starts at zero, so a feature that neither of the two calls fills is stored as zero.
    GalaxyFeatureExtractor::Features values{};
    GalaxyFeatureExtractor::computeFingerprintStats (fingerprint, values);
    GalaxyFeatureExtractor::computeMetadataFeatures (features, fingerprint, values);

    SqliteDatabase::GalaxyVectorRecord row;
    row.fileId = fileId;
    row.version = GalaxyFeatureVersion;
    row.vector.assign (values.begin(), values.end());
    return db.storeGalaxyVector (row);
}

bool GalaxyVectorUpkeep::storeScannedVector (SqliteDatabase& db, int fileId, const MidiFileInfo& info,
                                             const SqliteDatabase::MidiFingerprint& fingerprint)
{
    // The length tells whether the analysis delivered a full vector. An empty one, or one of any
    // other length, falls back to the quick vector, and only then are the drum folders looked up.
    if (info.galaxyVector.size() != (size_t) GalaxyFeatureExtractor::numFeatures)
        return storeQuickVector (db, fileId, info, fingerprint, isFileInDrumFolder (&db, info.filePath));

    return db.storeGalaxyVector (ScanResultProcessor::galaxyVectorOf (info, fileId));
}
