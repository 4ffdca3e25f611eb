#include "GalaxyVectorBatches.h"

#include "GalaxyDatabase.h"

#include "config/LogManager.h"
#include "library/folders/DrumFolderMarks.h"
#include "midi/MidiAnalyzer.h"
#include "midi/MidiFileReader.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

namespace
{
using Rule = GalaxyVectorBatches::Rule;

enum class Outcome
{
    stored,
    skipped,
    failed
};

/** One file's share of a batch, filled by the worker that takes it. */
struct FileWork
{
    int id = 0;
    bool readFailed = false;                          // the batch's library read failed
    std::optional<GalaxyDatabase::VectorInput> input; // none when the file left the library
    Outcome outcome = Outcome::failed;
    std::optional<SqliteDatabase::GalaxyVectorRecord> vector;
    std::optional<SqliteDatabase::MidiFingerprint> fingerprint; // extracted again
};

void computeFile (const DrumFolderMarks& drums, Rule rule, FileWork& work)
{
    const auto lost = rule == Rule::upgrade ? Outcome::failed : Outcome::skipped;
    if (work.readFailed)
    {
        work.outcome = Outcome::failed;
        return;
    }

    if (! work.input.has_value() || (! work.input->fingerprint.has_value() && rule != Rule::backfill))
    {
        if (rule == Rule::migrate)
            LogManager::info ("[Galaxy] Migration: skipping fileId " + juce::String (work.id) + " \xe2\x80\x94 no DB record or fingerprint");
        work.outcome = lost;
        return;
    }

    const auto& input = *work.input;
    const juce::File file (input.filePath);
    if (input.filePath.isEmpty() || ! juce::File::isAbsolutePath (input.filePath) || ! file.existsAsFile())
    {
        work.outcome = lost;
        return;
    }

    juce::MidiFile midi;
    const bool read = GalaxyFeatureExtractor::readMidi (file, midi);

    // A missing fingerprint, or one an older analysis made, is extracted again from
    // the parse (in ticks) the vector is then computed from.
    auto fingerprint = input.fingerprint;
    if (! fingerprint.has_value() || fingerprint->version < LibraryFingerprint::currentVersion)
    {
        if (! read)
        {
            work.outcome = Outcome::failed;
            return;
        }
        fingerprint = MidiAnalyzer::extractFingerprint (midi, input.key);
        fingerprint->fileId = work.id;
        work.fingerprint = fingerprint;
    }

    MidiFileInfo info;
    info.id = work.id;
    info.duration = input.duration;
    info.tempo = input.tempo;
    info.noteCount = input.noteCount;
    info.trackCount = input.trackCount;
    info.midiClassification = input.midiClassification;
    info.inDrumFolder = drums.contains (input.filePath);

    GalaxyFeatureExtractor::Result result;
    if (read)
    {
        MidiFileReader::convertTimestampsToSeconds (midi); // the same times, with one walk of the tempo map
        result = GalaxyFeatureExtractor::computeFromParsed (midi, *fingerprint, info);
    }
    else
    {
        result.features = GalaxyFeatureExtractor::computeQuickVector (*fingerprint, info);
        result.quality = -1;
    }

    SqliteDatabase::GalaxyVectorRecord row;
    row.fileId = work.id;
    row.version = GalaxyFeatureVersion;
    row.vector.assign (result.features.begin(), result.features.end());
    row.snippetOffset = result.snippetOffset;
    row.quality = result.quality;
    work.vector = std::move (row);

    // An unreadable file keeps its quick row at quality 0: it was not upgraded, and
    // counting it so would force a full layout at every launch.
    work.outcome = rule == Rule::upgrade && result.quality < 1 ? Outcome::failed : Outcome::stored;
}

/** The batch of the ids from `begin`, with what the library holds for each read in
    one query; empty past the end. */
std::vector<FileWork> readBatch (SqliteDatabase& db, const std::vector<int>& ids, size_t begin)
{
    std::vector<FileWork> batch;
    const auto end = juce::jmin (ids.size(), begin + GalaxyVectorBatches::batchSize);
    if (begin >= end)
        return batch;

    batch.resize (end - begin);
    for (auto i = begin; i < end; ++i)
        batch[i - begin].id = ids[i];

    try
    {
        auto inputs = GalaxyDatabase::readVectorInputs (db, {ids.begin() + (long) begin, ids.begin() + (long) end});
        for (auto& work : batch)
        {
            const auto found = std::lower_bound (inputs.begin(), inputs.end(), work.id,
                                                 [] (const auto& input, int id) { return input.id < id; });
            if (found != inputs.end() && found->id == work.id)
                work.input = std::move (*found);
        }
    }
    catch (const std::exception& e)
    {
        LogManager::info ("[Galaxy] Could not read " + juce::String ((int) batch.size()) + " files for their vectors: " + juce::String (e.what()));
        for (auto& work : batch)
            work.readFailed = true;
    }
    return batch;
}

/** Threads kept for a whole run, which compute one batch at a time while the caller
    reads the next batch and stores the last. */
class BatchWorkers
{
public:
    BatchWorkers (int count, std::function<void (FileWork&)> computeOne, const std::function<bool()>& shouldStop)
        : compute (std::move (computeOne)), stop (shouldStop)
    {
        for (int i = 0; i < count; ++i)
            threads.emplace_back ([this] { run(); });
    }

    ~BatchWorkers()
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            quitting = true;
        }
        wake.notify_all();
        for (auto& thread : threads)
            thread.join();
    }

    /** The workers begin on the batch; it must stay until wait() returns. */
    void start (std::vector<FileWork>& files)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            batch = &files;
            next = 0;
            cut = false;
            finished = 0;
            ++generation;
        }
        wake.notify_all();
    }

    /** Waits for every worker to end the batch; false when a stop cut it short. */
    bool wait()
    {
        std::unique_lock<std::mutex> guard (lock);
        done.wait (guard, [this] { return finished == threads.size(); });
        return ! cut.load();
    }

private:
    void run()
    {
        uint64_t seen = 0;
        std::unique_lock<std::mutex> guard (lock);

        for (;;)
        {
            // Every worker takes part in every batch, so none can still be on the last
            // one when the next starts.
            wake.wait (guard, [&] { return quitting || generation != seen; });
            if (quitting)
                return;

            seen = generation;
            auto& files = *batch;
            guard.unlock();

            for (auto i = next.fetch_add (1); i < files.size() && ! cut.load(); i = next.fetch_add (1))
            {
                if (stop && stop())
                    cut = true;
                else
                    compute (files[i]);
            }

            guard.lock();
            if (++finished == threads.size())
                done.notify_all();
        }
    }

    const std::function<void (FileWork&)> compute;
    const std::function<bool()>& stop;

    std::mutex lock;
    std::condition_variable wake, done;
    std::vector<FileWork>* batch = nullptr;
    std::atomic<size_t> next{0};
    std::atomic<bool> cut{false};
    size_t finished = 0;
    uint64_t generation = 0;
    bool quitting = false;
    std::vector<std::thread> threads; // last: started when everything above exists
};
} // namespace

int GalaxyVectorBatches::backgroundThreads()
{
    return juce::jmax (1, juce::SystemStats::getNumCpus());
}

GalaxyVectorBatches::Counts GalaxyVectorBatches::run (SqliteDatabase& db, const std::vector<int>& ids, Rule rule,
                                                      int threads, const std::function<bool()>& stop,
                                                      const std::function<void (const Counts&)>& afterBatch)
{
    Counts counts;
    const auto drums = DrumFolderMarks::read (db);

    auto store = [&] (std::vector<FileWork>& batch) {
        // The user's edits queued while the last batch held the library go in first.
        db.getEditQueue().letEditsIn();
        std::vector<SqliteDatabase::GalaxyVectorRecord> vectors;
        std::vector<SqliteDatabase::MidiFingerprint> fingerprints;
        for (auto& file : batch)
        {
            if (file.vector)
                vectors.push_back (std::move (*file.vector));
            if (file.fingerprint)
                fingerprints.push_back (std::move (*file.fingerprint));
        }

        const bool written = db.storeFingerprintsAndVectors (fingerprints, vectors);
        for (const auto& file : batch)
        {
            if (! written && file.outcome == Outcome::stored)
                ++counts.failed;
            else
                ++(file.outcome == Outcome::stored ? counts.stored : file.outcome == Outcome::skipped ? counts.skipped
                                                                                                      : counts.failed);
        }

        if (! written)
            LogManager::info ("[Galaxy] The library refused a batch of " + juce::String ((int) batch.size()) + " vectors");
        if (afterBatch)
            afterBatch (counts);
    };

    BatchWorkers workers (
        juce::jmax (1, threads),
        [&] (FileWork& work) {
            try
            {
                computeFile (drums, rule, work);
            }
            catch (const std::exception& e)
            {
                LogManager::info ("[Galaxy] Vector refresh failed for fileId " + juce::String (work.id) + ": " + juce::String (e.what()));
                work.outcome = Outcome::failed;
                work.vector.reset();
                work.fingerprint.reset();
            }
        },
        stop);

    // At most three batches at once: the one computed, the last one being stored and
    // the next one being read.
    auto computing = readBatch (db, ids, 0);
    std::vector<FileWork> computed;
    for (size_t begin = 0; ! computing.empty(); begin += batchSize)
    {
        workers.start (computing);
        if (! computed.empty())
            store (computed);
        auto next = readBatch (db, ids, begin + batchSize);

        // A batch cut short, or done after a stop, is dropped; the stored ones stay.
        if (! workers.wait() || (stop && stop()))
            return counts;

        computed = std::move (computing);
        computing = std::move (next);
    }

    if (! computed.empty())
        store (computed);
    return counts;
}
