/*
 * Files are gathered into batches under one mutex and stored by a single writer thread, which
 * releases that mutex while it works on the database. Callers fill the current batch through
 * add(); a full one moves to the queue and the thread is woken. The thread raises the log
 * threshold before its first batch and restores it only when finish() asks and the queue is empty.
 * Two conditions carry the signals: wake tells the thread there is work, idle tells finish() that
 * the state has changed.
 */
#include "ScanResultWriter.h"

#include "library/lists/GlobalFileList.h"
#include "ScanResultProcessor.h"
#include "config/LogManager.h"

#include <ctime>
#include <fstream>
#include <utility>

namespace
{
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec / 1.0e9;
}

/** The time this thread has been ready to run but waited for a core, where the
    system keeps it (0 elsewhere). */
double threadReadySeconds()
{
    // The first two numbers are nanoseconds on a core and nanoseconds waiting for one. Where the
    // file does not exist the read fails and the result is 0.
    std::ifstream stat ("/proc/thread-self/schedstat");
    long long onCore = 0, ready = 0;
    return stat >> onCore >> ready ? (double) ready / 1.0e9 : 0.0;
}
} // namespace

ScanResultWriter::ScanResultWriter (SqliteDatabase& db, int watchedFolderId, size_t size)
    : database (db), folderId (watchedFolderId), batchSize (juce::jmax ((size_t) 1, size)),
      thread ([this] { run(); })
{
}

ScanResultWriter::~ScanResultWriter()
{
    // Must come before stopping is set and the thread is joined: it hands over the part-filled
    // batch, which the thread would otherwise never see.
    finish();

    {
        const std::lock_guard<std::mutex> guard (lock);
        stopping = true;
    }
    wake.notify_all();
    thread.join();
}

MidiFileRecord ScanResultWriter::recordFor (const MidiFileInfo& info, int watchedFolderId, int64_t dateAdded)
{
    auto r = GlobalFileList::recordFromScan (info, watchedFolderId, dateAdded);
    r.rating = info.rating;
    r.description = info.description;
    r.octaveOffset = info.octaveOffset;
    return r;
}

void ScanResultWriter::add (const MidiFileInfo& info)
{
    if (info.filePath.isEmpty())
        return; // discovery status entries

    // Built before the lock is taken, so that the writer thread and other callers wait only for
    // the three moves below.
    auto record = recordFor (info, folderId, juce::Time::currentTimeMillis());

    LibraryFingerprint fp;
    fp.melodyIntervals = info.melodyIntervals;
    fp.rhythmOnsets = info.rhythmOnsets;
    fp.chordDegrees = info.chordDegrees;
    fp.chordCount = info.chordCount;
    fp.articulationScore = info.articulationScore;

    // The ids are given by the batch.
    auto vector = ScanResultProcessor::galaxyVectorOf (info, 0);

    bool handedOver = false;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // The three lists grow together: the same index in each belongs to the same file, and the
        // batch is stored on that basis.
        filling.records.push_back (std::move (record));
        filling.fingerprints.push_back (std::move (fp));
        filling.vectors.push_back (std::move (vector));

        // With a batch size of 1000, 2500 files give two batches here; the last 500 wait for
        // finish().
        if (filling.records.size() >= batchSize)
        {
            handOver();
            handedOver = true;
        }
    }

    if (handedOver)
        wake.notify_one();
}

void ScanResultWriter::handOver()
{
    if (filling.records.empty())
        return;

    queue.push_back (std::move (filling));
    filling = {};
}

juce::Result ScanResultWriter::finish()
{
    std::unique_lock<std::mutex> guard (lock);
    handOver();
    finishing = true;
    wake.notify_one();
    // An empty queue is not enough: the last batch has left it while still being written, and the
    // log is copied only after that. The failure is never cleared, so later calls report it too.
    idle.wait (guard, [this] { return queue.empty() && ! writing && ! checkpointsDeferred; });
    finishing = false;
    return failure.isEmpty() ? juce::Result::ok() : juce::Result::fail (failure);
}

void ScanResultWriter::setRunCheckpoints (bool running)
{
    database.setAutoCheckpointPages (running ? runCheckpointPages : usualCheckpointPages);

    if (! running)
        database.checkpointWAL();
}

int ScanResultWriter::getFilesWritten() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return written;
}

double ScanResultWriter::getWriteSeconds() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return writeSeconds;
}

double ScanResultWriter::getWriteCpuSeconds() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return writeCpuSeconds;
}

double ScanResultWriter::getWriteReadySeconds() const
{
    const std::lock_guard<std::mutex> guard (lock);
    return writeReadySeconds;
}

void ScanResultWriter::run()
{
    std::unique_lock<std::mutex> guard (lock);

    for (;;)
    {
        // The last condition wakes the thread with an empty queue for the closing checkpoint. A
        // queue that merely runs dry between batches does not trigger one.
        wake.wait (guard, [this] { return stopping || ! queue.empty() || (finishing && checkpointsDeferred); });

        if (queue.empty())
        {
            if (! checkpointsDeferred)
                return; // stopping with nothing left

            // Everything handed over is written: what the log holds is copied into
            // the library now, and commits go back to the usual copies.
            writing = true;
            guard.unlock();
            setRunCheckpoints (false);
            guard.lock();
            writing = false;
            checkpointsDeferred = false;
            idle.notify_all();
            continue;
        }

        auto batch = std::move (queue.front());
        queue.pop_front();

        // After a refused batch the rest is dropped: the run has failed already.
        if (failure.isNotEmpty())
        {
            idle.notify_all();
            continue;
        }

        // Set before the lock is released, since the queue may be empty now and finish() would
        // take the run for done.
        writing = true;
        // The exchange yields the old value, so only the first batch since the last checkpoint
        // raises the threshold; later ones find the flag set.
        const auto deferCheckpoints = ! std::exchange (checkpointsDeferred, true);
        guard.unlock();

        if (deferCheckpoints)
            setRunCheckpoints (true);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto cpuStart = threadCpuSeconds();
        const auto readyStart = threadReadySeconds();
        const auto ids = database.addFilesBatch (batch.records, &batch.fingerprints, &batch.vectors);
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        const auto cpuSeconds = threadCpuSeconds() - cpuStart;
        const auto readySeconds = threadReadySeconds() - readyStart;

        juce::String refused;
        // A stored batch returns one id per record; any other number counts as a refusal of the
        // whole batch.
        if (ids.size() != batch.records.size())
        {
            const auto error = database.getLastError();
            refused = "the library could not store " + juce::String ((int) batch.records.size()) + " files (" + error.describe() + ")";
            LogManager::info ("[SCAN] " + refused);
        }

        // Results are published under the lock. A refused batch adds its time but no files: two
        // batches of 1000 stored and a third refused leave 2000 written.
        guard.lock();
        writing = false;
        writeSeconds += seconds;
        writeCpuSeconds += cpuSeconds;
        writeReadySeconds += readySeconds;
        if (refused.isEmpty())
            written += (int) ids.size();
        else
            failure = refused;
        idle.notify_all();
    }
}
