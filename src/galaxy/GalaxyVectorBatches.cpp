#include "GalaxyVectorBatches.h"

#include "config/LogManager.h"
#include "library/DrumFolderMarks.h"
#include "midi/MidiAnalyzer.h"
#include "midi/MidiFileReader.h"

#include <atomic>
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
    Outcome outcome = Outcome::failed;
    std::optional<SqliteDatabase::GalaxyVectorRecord> vector;
    std::optional<SqliteDatabase::MidiFingerprint> fingerprint; // extracted again
};

void computeFile (SqliteDatabase& db, const DrumFolderMarks& drums, Rule rule, FileWork& work)
{
    const auto lost = rule == Rule::upgrade ? Outcome::failed : Outcome::skipped;
    const auto record = db.getFileById (work.id);
    auto fingerprint = db.getFingerprint (work.id);

    if (record == nullptr || (fingerprint == nullptr && rule != Rule::backfill))
    {
        if (rule == Rule::migrate)
            LogManager::info ("[Galaxy] Migration: skipping fileId " + juce::String (work.id) + " \xe2\x80\x94 no DB record or fingerprint");
        work.outcome = lost;
        return;
    }

    const juce::File file (record->filePath);
    if (record->filePath.isEmpty() || ! juce::File::isAbsolutePath (record->filePath) || ! file.existsAsFile())
    {
        work.outcome = lost;
        return;
    }

    juce::MidiFile midi;
    const bool read = GalaxyFeatureExtractor::readMidi (file, midi);

    // A missing fingerprint, or one an older analysis made, is extracted again from
    // the parse (in ticks) the vector is then computed from.
    if (fingerprint == nullptr || fingerprint->version < LibraryFingerprint::currentVersion)
    {
        if (! read)
        {
            work.outcome = Outcome::failed;
            return;
        }
        fingerprint = std::make_unique<SqliteDatabase::MidiFingerprint> (MidiAnalyzer::extractFingerprint (midi, record->key));
        fingerprint->fileId = work.id;
        work.fingerprint = *fingerprint;
    }

    MidiFileInfo info;
    info.id = work.id;
    info.duration = record->duration;
    info.tempo = record->tempo;
    info.noteCount = record->noteCount;
    info.trackCount = record->trackCount;
    info.midiClassification = record->midiClassification;
    info.inDrumFolder = drums.contains (record->filePath);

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

/** Computes every file of the batch on the workers; false when a stop cut it short. */
bool computeBatch (SqliteDatabase& db, const DrumFolderMarks& drums, Rule rule, int threads,
                   const std::function<bool()>& stop, std::vector<FileWork>& batch)
{
    std::atomic<size_t> next{0};
    std::atomic<bool> stopped{false};

    auto work = [&] {
        for (auto i = next.fetch_add (1); i < batch.size(); i = next.fetch_add (1))
        {
            if (stopped.load() || (stop && stop()))
            {
                stopped = true;
                return;
            }
            try
            {
                computeFile (db, drums, rule, batch[i]);
            }
            catch (const std::exception& e)
            {
                LogManager::info ("[Galaxy] Vector refresh failed for fileId " + juce::String (batch[i].id) + ": " + juce::String (e.what()));
                batch[i].outcome = Outcome::failed;
                batch[i].vector.reset();
                batch[i].fingerprint.reset();
            }
        }
    };

    std::vector<std::thread> workers;
    for (int t = 1; t < juce::jmin (threads, (int) batch.size()); ++t)
        workers.emplace_back (work);
    work();
    for (auto& worker : workers)
        worker.join();
    return ! stopped.load();
}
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

    for (size_t begin = 0; begin < ids.size(); begin += batchSize)
    {
        std::vector<FileWork> batch;
        for (auto i = begin; i < juce::jmin (ids.size(), begin + batchSize); ++i)
        {
            batch.emplace_back();
            batch.back().id = ids[i];
        }

        if (! computeBatch (db, drums, rule, juce::jmax (1, threads), stop, batch))
            return counts; // the cut batch is dropped; the stored ones stay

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
    }
    return counts;
}
