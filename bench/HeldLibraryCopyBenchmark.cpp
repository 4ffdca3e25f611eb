// The copy of a library held in memory after its file was changed in place (the file the
// window writes on a thread of its own), beside a plain SQLite bulk insert of the same
// columns in the same run.
//
// A library of 20,000 or 100,000 rows with a fingerprint and a galaxy vector each, its
// analysis held ("<library>.analysis"), is loaded as the window holds it; 300 of its
// files carry edits kept in memory. Each iteration writes the whole copy as
// HeldLibraryCopy::writeHeldLibrary does: rows and edits in one transaction, then the
// analysis, then the check, sync and rename (from then on no end of the process loses
// it), then the indexes and the full-text index in the named file. The plain insert
// writes the same row columns and the same blobs into tables with no index, trigger or
// full-text index, one transaction, no journal and no syncs. Goal: 20,000 rows sealed
// well within a second, 100,000 within 2 s.
//
// Reports "rows_seconds" (until the rows and edits are committed), "sealed_seconds"
// (until the copy is whole under its name), "seconds" (with
// its indexes), the plain insert's "plain_seconds" and the ratios "sealed_x_plain" and
// "x_plain".

#include "library/lists/GlobalFileList.h"
#include "library/libraryfile/LibraryFileLife.h"
#include "library/libraryfile/NewLibraryFile.h"
#include "library/store/SqliteDatabase.h"
#include "library/libraryfile/UnsavedEdits.h"
#include "support/PlainRowColumns.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <map>
#include <memory>
#include <string>

namespace
{
juce::File benchFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("TessaroHeldLibraryCopyBench");
}

void run (sqlite3* db, const char* sql)
{
    if (sqlite3_exec (db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        std::fprintf (stderr, "%s: %s\n", sql, sqlite3_errmsg (db));
}

MidiFileRecord row (int n, int folderId)
{
    MidiFileRecord r;
    r.filePath = "/bench/music/" + juce::String (n % 50) + "/song_" + juce::String (n) + ".mid";
    r.fileName = r.filePath.fromLastOccurrenceOf ("/", false, false);
    r.relativePath = r.filePath.fromFirstOccurrenceOf ("/bench/music/", false, false);
    r.watchedFolderId = folderId;
    r.key = n % 2 == 0 ? "C major" : "A minor";
    r.duration = 4 + n % 16;
    r.tempo = 80 + n % 80;
    r.noteCount = 50 + n % 900;
    r.trackCount = 1 + n % 8;
    r.fileSize = 1000 + n;
    r.lastModified = 1'700'000'000'000LL + n;
    r.dateAdded = 1'700'000'000'000LL;
    r.midiClassification = n % 3 == 0 ? "drums" : "melody";
    r.instrumentsData = "Piano, Strings";
    r.timeSignature = "4/4";
    r.contentHash = 0x5eed'0000'0000LL + n;
    return r;
}

/** A library of the given size with its analysis held, and the window's view of it. */
struct HeldSource
{
    explicit HeldSource (int rows)
    {
        const auto folder = benchFolder().getChildFile (juce::String (rows));
        folder.deleteRecursively();
        folder.createDirectory();
        const auto file = folder.getChildFile ("Tessaro_Library.db");
        SqliteDatabase db;
        db.openDatabase (file);
        WatchedFolder watched;
        watched.folderPath = "/bench/music";
        watched.displayName = "music";
        std::vector<MidiFileRecord> records;
        for (int n = 0; n < rows; ++n)
            records.push_back (row (n, 0));
        db.restoreHeldRows ({watched}, records);
        db.closeDatabase();
        {
            sqlite3* raw = nullptr;
            sqlite3_open (file.getFullPathName().toRawUTF8(), &raw);
            run (raw, "INSERT INTO midi_fingerprints (file_id, melody_intervals, rhythm_onsets) SELECT id, randomblob(64), randomblob(128) FROM midi_files");
            run (raw, "INSERT INTO galaxy_vectors (file_id, vector) SELECT id, randomblob(232) FROM midi_files");
            sqlite3_close (raw);
        }
        db.openDatabase (file);
        HeldAnalysis::of (db).holdAnalysis();
        held.folders = db.getAllWatchedFolders();
        held.rows = GlobalFileList::heldRows (held.folders, *GlobalFileList::load (db));
        held.analysis = HeldAnalysis::of (db).getHeldAnalysisFile();
        for (int n = 0; n < 300; ++n)
        {
            const auto path = held.rows[(size_t) (n * 61 % rows)].filePath;
            if (n % 3 == 0)
                edits.keepNotes (path, "kept " + juce::String (n));
            else
                edits.keepRating (path, 1 + n % 5);
            edits.keepPlay (path, 1'700'000'000'000LL + n);
        }
        held.edits = [this] (SqliteDatabase& copy) { return edits.writeTo (copy); };
        copy = folder.getChildFile ("Tessaro_Library.db.ended-bench");
    }

    UnsavedEdits edits;
    HeldLibrary held;
    juce::File copy;
};

/** The same row columns and blobs with nothing else: what SQLite itself costs. */
double plainInsertSeconds (const HeldLibrary& held)
{
    const auto file = benchFolder().getChildFile ("plain.db");
    NewLibraryFile::removeWithCompanions (file);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    sqlite3* db = nullptr;
    sqlite3_open (file.getFullPathName().toRawUTF8(), &db);
    run (db, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;");
    run (db, (std::string ("CREATE TABLE files (id INTEGER PRIMARY KEY, ") + PlainRowColumns::createSql + ")").c_str());
    run (db, "CREATE TABLE fingerprints (file_id INTEGER PRIMARY KEY, melody_intervals BLOB, rhythm_onsets BLOB)");
    run (db, "CREATE TABLE vectors (file_id INTEGER PRIMARY KEY, vector BLOB)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2 (db,
                        "INSERT INTO files VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                        -1, &insert, nullptr);
    sqlite3_stmt* fingerprint = nullptr;
    sqlite3_prepare_v2 (db, "INSERT INTO fingerprints VALUES (?, randomblob(64), randomblob(128))", -1, &fingerprint, nullptr);
    sqlite3_stmt* vector = nullptr;
    sqlite3_prepare_v2 (db, "INSERT INTO vectors VALUES (?, randomblob(232))", -1, &vector, nullptr);
    run (db, "BEGIN");
    for (const auto& r : held.rows)
    {
        sqlite3_bind_int64 (insert, 1, r.id);
        PlainRowColumns::bind (insert, 2, r);
        sqlite3_step (insert);
        sqlite3_reset (insert);
        for (auto* blobs : {fingerprint, vector})
        {
            sqlite3_bind_int64 (blobs, 1, r.id);
            sqlite3_step (blobs);
            sqlite3_reset (blobs);
        }
    }
    run (db, "COMMIT");
    sqlite3_finalize (insert);
    sqlite3_finalize (fingerprint);
    sqlite3_finalize (vector);
    sqlite3_close (db);
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}

void BM_WriteHeldLibrary (benchmark::State& state)
{
    const int rows = (int) state.range (0);
    static std::map<int, std::unique_ptr<HeldSource>> sources;
    auto& source = sources[rows];
    if (source == nullptr)
        source = std::make_unique<HeldSource> (rows);

    double seconds = 0.0, rowsSeconds = 0.0, sealedSeconds = 0.0, plainSeconds = 0.0;
    source->held.rowsWritten = [&rowsSeconds] (double milliseconds) { rowsSeconds += milliseconds / 1000.0; };
    source->held.sealed = [&sealedSeconds] (double milliseconds) { sealedSeconds += milliseconds / 1000.0; };
    for (auto _ : state)
    {
        NewLibraryFile::removeWithCompanions (source->copy);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto written = HeldLibraryCopy::writeHeldLibrary (source->held, source->copy);
        const auto took = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        if (written.failed())
        {
            state.SkipWithError (written.getErrorMessage().toRawUTF8());
            return;
        }
        seconds += took;
        state.SetIterationTime (took);
        plainSeconds += plainInsertSeconds (source->held);
    }
    const auto n = (double) state.iterations();
    state.counters["rows_seconds"] = rowsSeconds / n;
    state.counters["sealed_seconds"] = sealedSeconds / n;
    state.counters["seconds"] = seconds / n;
    state.counters["plain_seconds"] = plainSeconds / n;
    state.counters["sealed_x_plain"] = plainSeconds > 0.0 ? sealedSeconds / plainSeconds : 0.0;
    state.counters["x_plain"] = plainSeconds > 0.0 ? seconds / plainSeconds : 0.0;
    source->held.rowsWritten = nullptr;
    source->held.sealed = nullptr;
}
} // namespace

BENCHMARK (BM_WriteHeldLibrary)->Arg (20'000)->Arg (100'000)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
