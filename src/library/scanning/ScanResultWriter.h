#pragma once

#include "library/lists/MidiFileInfo.h"
#include "library/store/SqliteDatabase.h"

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

/** Stores a scan's analysed files in the library off the caller's thread.

    The scan's progress callback hands each file over with add() (cheap, on the
    message thread or any other); a writer thread of its own stores them in
    batches of at most batchSize files, each batch one transaction together with
    its fingerprints and the galaxy vectors the analysis computed. A batch the
    library refuses takes back only its own rows: earlier batches stay stored. The library's write lock is so held for one bounded batch at
    a time and never on the message thread, and the scan's workers go on while a
    batch is written. A file the library holds already keeps its user fields
    (rating, notes, octave, play statistics, a manual genre): only its own and its
    analysis columns change. The first batch the library refuses stops the writing;
    finish() then reports it.

    While it writes, the library's write-ahead log is copied into the library file
    once it holds runCheckpointPages rather than SQLite's usual 1000 pages, which
    every batch's commit passed: the copies, each of which waits for the disk, are
    that many times fewer, and the log stays bounded. finish() has what is left
    copied when everything is written. A crash meanwhile loses no committed batch:
    the log keeps them and the next open reads them.
*/
class ScanResultWriter
{
public:
    /** The log pages at which a commit copies the log into the library: during a run,
        and SQLite's default otherwise. */
    static constexpr int runCheckpointPages = 16384, usualCheckpointPages = 1000;

    ScanResultWriter (SqliteDatabase& database, int watchedFolderId, size_t batchSize = 1000);

    /** Finishes: what was handed over is written before it returns. */
    ~ScanResultWriter();

    /** Takes one analysed file; an entry without a path (a status line) is ignored. */
    void add (const MidiFileInfo& info);

    /** Writes what is left, waits for every batch and returns how the run went.
        Files added after this are written by the next finish(). */
    juce::Result finish();

    /** The rows written so far. */
    int getFilesWritten() const;

    /** The wall time the writer thread spent in library writes, the CPU time it
        used for them, and the time it was ready to write but waited for a core. */
    double getWriteSeconds() const;
    double getWriteCpuSeconds() const;
    double getWriteReadySeconds() const;

    /** The library row for an analysed file, as a scan stores it. */
    static MidiFileRecord recordFor (const MidiFileInfo& info, int watchedFolderId, int64_t dateAdded);

private:
    struct Batch
    {
        std::vector<MidiFileRecord> records;
        std::vector<LibraryFingerprint> fingerprints;
        std::vector<GalaxyVectorRecord> vectors;
    };

    void handOver(); // with lock held: moves the filling batch to the queue
    void run();
    void setRunCheckpoints (bool running); // not running: also checkpoints now

    SqliteDatabase& database;
    const int folderId;
    const size_t batchSize;

    mutable std::mutex lock;
    std::condition_variable wake, idle;
    Batch filling;
    std::deque<Batch> queue;
    bool writing = false;
    bool stopping = false;
    bool finishing = false;
    bool checkpointsDeferred = false;
    juce::String failure;
    int written = 0;
    double writeSeconds = 0.0, writeCpuSeconds = 0.0, writeReadySeconds = 0.0;

    std::thread thread; // last: started when everything above exists
};
