// The cost of adding library rows, beside a plain SQLite insert of the same columns (a
// table with no index, trigger or full-text index) of the same rows, in the same run.
//
// - One by one: addFile for each of 1,000 new files inside one transaction, as the
//   self-test "PERF-02" does.
// - A folder in batches of rowsPerWriteStep, as a scan writes it: 10,000 new files added
//   to a library that holds TESSARO_BENCH_FILES rows (default 100,000), made before it
//   was opened: copies of 100 files, their files away. The folder holds 10,000 different
//   files, or copies of the same 100 files while the library's copies hold no user field,
//   or copies while most of the library's copies hold a rating or a note (each new copy
//   then gets a copy of an away twin's fields, a second write of its own). Goal: a copy
//   costs no more per row than a different file however many copies the library holds,
//   and a row as much as before kept fields were given back.
//
// Each benchmark reports "us_per_row", the plain insert's "plain_us_per_row" and their
// ratio "x_plain".

#include "library/store/SqliteDatabase.h"
#include "support/PlainRowColumns.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <vector>

namespace
{
constexpr int distinctFiles = 100;
constexpr int folderFiles = 10'000;

juce::File benchFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("TessaroRowInsertBench");
}

void deleteLibrary (const juce::File& file)
{
    for (const auto* suffix : {"", "-wal", "-shm"})
        file.getSiblingFile (file.getFileName() + suffix).deleteFile();
}

int heldRows()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("TESSARO_BENCH_FILES", {});
    return value.isNotEmpty() ? juce::jmax (distinctFiles, value.getIntValue()) : 100'000;
}

/** A row as a scan makes it for a file of the given content (one of distinctFiles, or
    any other number for a file of its own). */
MidiFileRecord scannedRow (const juce::String& path, int content, int folderId)
{
    MidiFileRecord r;
    r.filePath = path;
    r.fileName = path.fromLastOccurrenceOf ("/", false, false);
    r.watchedFolderId = folderId;
    r.key = content % 2 == 0 ? "C major" : "A minor";
    r.duration = 4 + content % 16;
    r.tempo = 80 + content % 80;
    r.noteCount = 50 + content % 900;
    r.trackCount = 1 + content % 8;
    r.fileSize = 1000 + content;
    r.lastModified = 1'700'000'000'000LL;
    r.dateAdded = 1'700'000'000'000LL;
    r.midiClassification = content % 3 == 0 ? "drums" : "melody";
    r.instrumentsData = "Piano";
    r.timeSignature = "4/4";
    r.contentHash = 0x5eed'0000'0000LL + content;
    return r;
}

int addFolder (SqliteDatabase& db, const juce::String& path)
{
    WatchedFolder folder;
    folder.folderPath = path;
    folder.displayName = path.fromLastOccurrenceOf ("/", false, false);
    return db.addWatchedFolder (folder);
}

//==============================================================================
/** The same columns in a plain table: what SQLite itself costs for the rows. */
class PlainTable
{
public:
    PlainTable()
    {
        const auto file = benchFolder().getChildFile ("plain.db");
        deleteLibrary (file);
        sqlite3_open (file.getFullPathName().toRawUTF8(), &db);
        sqlite3_exec (db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;", nullptr, nullptr, nullptr);
        sqlite3_exec (db,
                      "CREATE TABLE files (id INTEGER PRIMARY KEY AUTOINCREMENT, file_name TEXT, file_path TEXT, "
                      "watched_folder_id INTEGER, relative_path TEXT, key TEXT, duration REAL, tempo INTEGER, note_count INTEGER, "
                      "track_count INTEGER, file_size INTEGER, last_modified INTEGER, rating INTEGER, description TEXT, "
                      "octave_offset INTEGER, date_added INTEGER, last_accessed INTEGER, last_played INTEGER, play_count INTEGER, "
                      "instruments_data TEXT, midi_classification TEXT, time_signature TEXT, genre TEXT, genre_source TEXT, "
                      "content_hash INTEGER)",
                      nullptr, nullptr, nullptr);
        sqlite3_prepare_v2 (db,
                            "INSERT INTO files (file_name, file_path, watched_folder_id, relative_path, key, duration, tempo, "
                            "note_count, track_count, file_size, last_modified, rating, description, octave_offset, date_added, "
                            "last_accessed, last_played, play_count, instruments_data, midi_classification, time_signature, genre, "
                            "genre_source, content_hash) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                            -1, &insert, nullptr);
    }

    ~PlainTable()
    {
        sqlite3_finalize (insert);
        sqlite3_close (db);
    }

    /** Seconds to insert the rows in transactions of at most perTransaction rows. */
    double insertSeconds (const std::vector<MidiFileRecord>& rows, size_t perTransaction)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (size_t begin = 0; begin < rows.size(); begin += perTransaction)
        {
            sqlite3_exec (db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
            for (size_t i = begin; i < std::min (rows.size(), begin + perTransaction); ++i)
                insertRow (rows[i]);
            sqlite3_exec (db, "COMMIT", nullptr, nullptr, nullptr);
        }
        return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
    }

private:
    void insertRow (const MidiFileRecord& r)
    {
        PlainRowColumns::bind (insert, 1, r);
        sqlite3_step (insert);
        sqlite3_reset (insert);
    }

    sqlite3* db = nullptr;
    sqlite3_stmt* insert = nullptr;
};

void report (benchmark::State& state, double seconds, double plainSeconds, int rows)
{
    state.counters["rows"] = rows;
    state.counters["us_per_row"] = seconds * 1e6 / rows;
    state.counters["plain_us_per_row"] = plainSeconds * 1e6 / rows;
    state.counters["x_plain"] = plainSeconds > 0.0 ? seconds / plainSeconds : 0.0;
}

//==============================================================================
void BM_AddRowsOneByOne (benchmark::State& state)
{
    constexpr int rows = 1000;
    double seconds = 0.0, plainSeconds = 0.0;
    int round = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto file = benchFolder().getChildFile ("one_by_one.db");
        deleteLibrary (file);
        auto db = std::make_unique<SqliteDatabase>();
        db->openDatabase (file);
        const int folderId = addFolder (*db, "/bench/one");
        std::vector<MidiFileRecord> records;
        for (int i = 0; i < rows; ++i)
        {
            auto r = scannedRow ("/bench/one/file " + juce::String (round) + " " + juce::String (i) + ".mid", i, folderId);
            r.contentHash = 0; // as the self-test writes them
            r.rating = i % 5;
            records.push_back (r);
        }
        PlainTable plain;
        state.ResumeTiming();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        db->beginTransaction();
        for (const auto& r : records)
            benchmark::DoNotOptimize (db->addFile (r));
        db->commitTransaction();
        seconds += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

        state.PauseTiming();
        plainSeconds += plain.insertSeconds (records, records.size());
        db->closeDatabase();
        ++round;
        state.ResumeTiming();
    }
    report (state, seconds, plainSeconds, rows * round);
}
BENCHMARK (BM_AddRowsOneByOne)->Unit (benchmark::kMillisecond)->Iterations (5);

/** The library of heldRows() copies of distinctFiles files, their files away, most of
    them edited or none; made once and copied for each run, so that every run opens it
    anew. */
juce::File heldLibrary (bool edited)
{
    static std::map<bool, juce::File> made;
    if (const auto found = made.find (edited); found != made.end())
        return found->second;
    {
        const auto file = benchFolder().getChildFile ("held_" + juce::String (heldRows()) + (edited ? "_edited" : "_plain") + ".db");
        SqliteDatabase db;
        deleteLibrary (file);
        db.openDatabase (file);
        const int folderId = addFolder (db, "/bench/held");
        std::vector<MidiFileRecord> rows;
        for (int i = 0; i < heldRows(); ++i)
        {
            auto r = scannedRow ("/bench/held/set " + juce::String (i / distinctFiles % 400) + "/take " + juce::String (i) + ".mid", i % distinctFiles, folderId);
            if (edited)
            {
                r.rating = i % 6;
                r.description = i % 7 == 0 ? "a note of the user" : "";
            }
            rows.push_back (r);
            if (rows.size() == 20'000)
            {
                db.addFilesBatch (rows);
                rows.clear();
            }
        }
        db.addFilesBatch (rows);
        db.closeDatabase();
        return made[edited] = file;
    }
}

enum class Folder
{
    differentFiles,
    copiesOfPlainFiles,
    copiesOfEditedFiles
};

void BM_AddFolderInBatches (benchmark::State& state, Folder kind)
{
    const bool copies = kind != Folder::differentFiles;
    double seconds = 0.0, plainSeconds = 0.0;
    int runs = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const auto file = benchFolder().getChildFile ("folder.db");
        deleteLibrary (file);
        heldLibrary (kind != Folder::copiesOfPlainFiles).copyFileTo (file);
        auto db = std::make_unique<SqliteDatabase>();
        db->openDatabase (file);
        const int folderId = addFolder (*db, "/bench/new");
        std::vector<MidiFileRecord> records;
        for (int i = 0; i < folderFiles; ++i)
            records.push_back (scannedRow ("/bench/new/set " + juce::String (i / distinctFiles) + "/take " + juce::String (i) + ".mid",
                                           copies ? i % distinctFiles : distinctFiles + i, folderId));
        PlainTable plain;
        state.ResumeTiming();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (size_t begin = 0; begin < records.size(); begin += SqliteDatabase::rowsPerWriteStep)
        {
            const std::vector<MidiFileRecord> batch (records.begin() + (long) begin,
                                                     records.begin() + (long) std::min (records.size(), begin + SqliteDatabase::rowsPerWriteStep));
            benchmark::DoNotOptimize (db->addFilesBatch (batch));
        }
        seconds += (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

        state.PauseTiming();
        plainSeconds += plain.insertSeconds (records, SqliteDatabase::rowsPerWriteStep);
        db->closeDatabase();
        ++runs;
        state.ResumeTiming();
    }
    report (state, seconds, plainSeconds, folderFiles * runs);
}
BENCHMARK_CAPTURE (BM_AddFolderInBatches, different_files, Folder::differentFiles)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (BM_AddFolderInBatches, copies_of_100_plain_files, Folder::copiesOfPlainFiles)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK_CAPTURE (BM_AddFolderInBatches, copies_of_100_edited_files_away, Folder::copiesOfEditedFiles)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
