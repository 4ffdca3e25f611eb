#pragma once

#include "library/drives/FileStampMarks.h"
#include "ScanResultProcessor.h"
#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

/** Files a folder check saw change without reading them: their rows still hold the
    analysis of what the file was. The next extraction of their folder analyses them
    again; a file is forgotten once a run that took it has ended, unless it was
    reported again meanwhile. Message thread only. */
class OutdatedAnalyses
{
public:
    using Taken = std::map<juce::String, int>;

    void add (const juce::StringArray& paths);

    /** What a run starting now takes, with the report each path came from. */
    Taken current() const { return reports; }

    static std::set<juce::String> pathsOf (const Taken& taken);

    /** After a run over these files that took what it was given: the paths not
        reported since are done with (analysed, or marked unreadable). */
    void forget (const juce::Array<juce::File>& files, const Taken& taken);

    bool isEmpty() const noexcept { return reports.empty(); }

private:
    Taken reports;
    int lastReport = 0;
};

/** One background metadata extraction of a folder: picks the rows that lack their
    musical metadata or were reported outdated, takes each analysis as it arrives, writes the analysis (never a
    user field) in transactions of batchSize rows on a thread of its own, so that the
    caller of fileAnalysed (the message thread, in the application) never waits for
    the library, and marks the files that could not be analysed. fileAnalysed may be
    called from any thread. */
class MetadataExtractionRun
{
public:
    static constexpr size_t batchSize = 100;

    /** A row lacks its metadata: no key or "Unknown", no instruments, no duration,
        size or modification time. */
    static bool needsExtraction (const MidiFileRecord& record);

    /** The rows of the folder's watched folder (or, for a folder that is none, the
        rows below its path) that need extraction, or whose path is among outdated
        (files changed since their analysis), leaving out marked files. None when the
        rows could not be read. */
    static std::unique_ptr<MetadataExtractionRun> prepare (SqliteDatabase& database, const juce::File& folder,
                                                           const FileStampMarks& marks,
                                                           const std::set<juce::String>& outdated = {});

    const juce::Array<juce::File>& getFiles() const noexcept { return files; }

    /** Called on the writing thread, after a file's fingerprint is stored, for a file
        whose analysis brought no galaxy vector (those that did are stored with it). */
    ScanResultProcessor::FingerprintStored fingerprintStored;

    ~MetadataExtractionRun();

    /** A failed analysis (a placeholder) writes nothing: the row keeps what it had
        and finish() marks the file. */
    void fileAnalysed (const MidiFileInfo& info);

    /** Writes what is left, waits for every batch and marks every file that produced no analysis. */
    void finish (FileStampMarks& marks);

    /** Paths whose single write failed too; for the second pass. */
    juce::StringArray getFailedPaths() const;

    int getFingerprintCount() const;
    int getBatchesWritten() const;

private:
    /** What one transaction writes: the rows' analysis, their fingerprints and the
        vectors the analysis computed; files without one get theirs from the hook. */
    struct Batch
    {
        std::vector<MidiFileRecord> records;
        std::vector<LibraryFingerprint> fingerprints;
        std::vector<GalaxyVectorRecord> vectors;
        std::vector<std::pair<MidiFileInfo, LibraryFingerprint>> withoutVector;
    };

    MetadataExtractionRun (SqliteDatabase& db)
        : database (db) {}
    void handOver();    // with lock held: queues the filling batch for the writer thread
    void writeQueued(); // the writer thread
    void write (const Batch& batch);

    SqliteDatabase& database;
    juce::Array<juce::File> files;
    std::unordered_map<juce::String, MidiFileRecord> existing;
    mutable std::mutex lock;
    std::condition_variable wake, idle;
    std::set<juce::String> analysed;
    Batch pending;
    std::deque<Batch> queue;
    bool writing = false;
    bool stopping = false;
    juce::StringArray failedPaths;
    int fingerprints = 0;
    int batches = 0;
    std::thread writer; // last: started when everything above exists
};

/** Which folder's extraction runs, which wait, and when a run counts as stalled.
    Message thread only; the clock is given by the caller (seconds). */
class MetadataExtractionQueue
{
public:
    enum class Phase
    {
        idle,
        analysing,
        secondPass,
        reloading
    };

    enum class Request
    {
        startNow,
        queued,
        alreadyQueued
    };

    /** While a run is out the folder waits (once); otherwise it may start now. */
    Request request (const juce::File& folder);

    void begin (const juce::String& folderPath, double nowSeconds);
    void setPhase (Phase next) { phase = next; }
    Phase getPhase() const noexcept { return phase; }
    bool isRunning() const noexcept { return phase != Phase::idle; }
    const juce::String& getFolderPath() const noexcept { return folderPath; }

    /** Back to idle (the run's final step, or a start that found nothing to do). */
    void finish();

    /** The folder of a removed watched folder: its run is not started again. */
    void cancelRunning() { cancelled = isRunning(); }

    /** The next waiting folder, when no run is out. */
    std::optional<juce::File> takeNext();

    /** A run that is still analysing after 5 s while the scanner is idle lost its
        scan to another one. A run in its second pass or reload is busy, not stalled. */
    bool isStalled (double nowSeconds, bool scannerBusy) const;

    /** Ends a stalled run; its folder goes back to the front of the queue unless the
        run was cancelled or the folder is gone. True when it was re-queued. */
    bool recoverStalled();

    int waiting() const noexcept { return pendingFolders.size(); }

private:
    Phase phase = Phase::idle;
    juce::String folderPath;
    double startTime = 0.0;
    bool cancelled = false;
    juce::Array<juce::File> pendingFolders;
    std::set<juce::String> pendingPaths;
};
