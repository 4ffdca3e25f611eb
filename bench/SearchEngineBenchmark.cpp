// Search latency on a 100,000-file library: a typical (rarer) word, a common word and a
// collection-scoped word, each beside the raw FTS5 query "MATCH ... ORDER BY rank
// LIMIT 2000" of the same words, and the field queries (a tempo range, a key, a rating)
// each beside the hand-written SQL of the same question (same rows, same order) on the
// same database. Each benchmark reports p50 and p95 in milliseconds as counters; a field
// query and its SQL take turns within one benchmark (sql_p50_ms, sql_p95_ms), so that
// both meet the same load of a shared machine. The last line gives the worst p50 ratio
// of a field query to its SQL. The library is built once in the temporary folder and
// reused.

#include "collections/SearchEngine.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>

namespace
{
constexpr int libraryFiles = 100000;

const char* const commonWords[] = {"deep", "house", "groove", "bass", "chord", "pad", "melody", "drum", "loop", "funk",
                                   "soul", "trap", "lofi", "jazz", "piano", "synth", "arp", "pluck", "lead", "keys",
                                   "dark", "bright", "warm", "cold", "vintage", "modern", "minimal", "techno", "dub", "disco"};

struct BenchLibrary
{
    juce::File file;
    SqliteDatabase db;
    std::vector<int> collectionIds;
};

BenchLibrary& library()
{
    static BenchLibrary lib;
    static bool made = false;
    if (made)
        return lib;
    made = true;

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("TessaroSearchBench");
    lib.file = folder.getChildFile ("search_100k_rated.db");
    const bool fresh = ! lib.file.existsAsFile();
    folder.createDirectory();
    lib.db.openDatabase (lib.file);

    if (fresh || lib.db.getTotalFileCount() != libraryFiles)
    {
        WatchedFolder watched;
        watched.folderPath = "/bench/lib";
        watched.displayName = "lib";
        const int folderId = lib.db.addWatchedFolder (watched);

        std::mt19937 rng (7);
        std::uniform_int_distribution<int> common (0, (int) std::size (commonWords) - 1);
        std::uniform_int_distribution<int> rare (0, 999);
        std::vector<MidiFileRecord> batch;
        for (int i = 0; i < libraryFiles; ++i)
        {
            MidiFileRecord r;
            r.fileName = juce::String (commonWords[common (rng)]) + " " + commonWords[common (rng)] + " sample" + juce::String (rare (rng)) + " " + juce::String (i) + ".mid";
            r.filePath = "/bench/lib/" + juce::String (i / 500) + "/" + r.fileName;
            r.watchedFolderId = folderId;
            r.key = i % 2 == 0 ? "C major" : "A minor";
            r.duration = 4 + i % 16;
            r.tempo = 80 + i % 80;
            r.rating = i % 6;
            r.fileSize = 1000 + i;
            r.dateAdded = 1000;
            r.midiClassification = i % 3 == 0 ? "drums" : "melody";
            r.instrumentsData = "Piano";
            batch.push_back (r);
            if (batch.size() == 5000)
            {
                lib.db.addFilesBatch (batch);
                batch.clear();
            }
        }
    }

    // A collection of every 20th file: 5,000 files.
    for (const auto& r : lib.db.getAllFiles())
        if (r.id % 20 == 0)
            lib.collectionIds.push_back (r.id);
    return lib;
}

// The p50 of each field query and of its hand-written SQL, by the query's label.
std::map<std::string, std::pair<double, double>> fieldMedians;

double reportPercentiles (benchmark::State& state, std::vector<double>& ms)
{
    std::sort (ms.begin(), ms.end());
    if (ms.empty())
        return 0.0;
    state.counters["p50_ms"] = ms[ms.size() / 2];
    state.counters["p95_ms"] = ms[std::min (ms.size() - 1, ms.size() * 95 / 100)];
    return ms[ms.size() / 2];
}

/** The query of the word through the engine, in the given scope. */
double runEngine (benchmark::State& state, const juce::String& query, bool inCollection = false)
{
    auto& lib = library();
    SearchEngine engine;
    engine.setDatabase (&lib.db);
    SearchContext context;
    if (inCollection)
    {
        context.type = SearchContext::Collection;
        context.collectionFileIds = lib.collectionIds;
    }

    std::vector<double> ms;
    size_t found = 0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto results = engine.search (query, context);
        ms.push_back (juce::Time::getMillisecondCounterHiRes() - start);
        found = results.size();
        benchmark::DoNotOptimize (results);
    }
    state.counters["results"] = (double) found;
    return reportPercentiles (state, ms);
}

const char* const rawFullText = "SELECT m.* FROM midi_files m JOIN midi_files_fts ON m.id = midi_files_fts.rowid "
                                "WHERE midi_files_fts MATCH ?1 ORDER BY rank LIMIT 2000";

/** A raw connection to the library, read-only; tuned as the library's readers are. */
struct RawReader
{
    RawReader (const char* sql, bool tuned)
        : tunedReader (tuned)
    {
        sqlite3_open_v2 (library().file.getFullPathName().toRawUTF8(), &raw, SQLITE_OPEN_READONLY, nullptr);
        if (tunedReader)
            sqlite3_exec (raw, "PRAGMA cache_size = -64000; PRAGMA temp_store = MEMORY; PRAGMA mmap_size = 268435456;", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2 (raw, sql, -1, &stmt, nullptr);
    }

    ~RawReader()
    {
        sqlite3_finalize (stmt);
        sqlite3_close (raw);
    }

    /** Runs the query with one bound text, reading every column of every row; the rows. */
    int readAll (const char* bound)
    {
        sqlite3_reset (stmt);
        sqlite3_bind_text (stmt, 1, bound, -1, SQLITE_STATIC);
        int rows = 0;
        while (sqlite3_step (stmt) == SQLITE_ROW)
        {
            for (int c = 0; c < sqlite3_column_count (stmt); ++c)
            {
                // The tuned reader takes each value as it is stored, as a program would.
                if (tunedReader && sqlite3_column_type (stmt, c) != SQLITE_TEXT)
                    benchmark::DoNotOptimize (sqlite3_column_int64 (stmt, c));
                else
                    benchmark::DoNotOptimize (sqlite3_column_text (stmt, c));
            }
            ++rows;
        }
        return rows;
    }

    bool tunedReader;
    sqlite3* raw = nullptr;
    sqlite3_stmt* stmt = nullptr;
};

/** A raw query with one bound text: every column of every row read. */
double runRaw (benchmark::State& state, const char* match, const char* sql = rawFullText, bool tunedReader = false)
{
    RawReader reader (sql, tunedReader);
    std::vector<double> ms;
    int rows = 0;
    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        rows = reader.readAll (match);
        ms.push_back (juce::Time::getMillisecondCounterHiRes() - start);
    }
    state.counters["results"] = rows;
    return reportPercentiles (state, ms);
}

/** A field query through the engine and the hand-written SQL of the same question, in
    turns (each goes first every other time), on a connection set up as the library's
    readers are; their p50s are kept under the label. */
void runFieldQuery (benchmark::State& state, const std::string& label, const juce::String& query, const char* sql, const char* bound)
{
    auto& lib = library();
    SearchEngine engine;
    engine.setDatabase (&lib.db);
    RawReader reader (sql, true);

    std::vector<double> engineMs, sqlMs;
    size_t found = 0;
    int rows = 0;
    bool engineFirst = true;
    for (auto _ : state)
    {
        for (const bool engineTurn : {engineFirst, ! engineFirst})
        {
            const auto start = juce::Time::getMillisecondCounterHiRes();
            if (engineTurn)
            {
                auto results = engine.search (query, SearchContext{});
                found = results.size();
                benchmark::DoNotOptimize (results);
            }
            else
            {
                rows = reader.readAll (bound);
            }
            (engineTurn ? engineMs : sqlMs).push_back (juce::Time::getMillisecondCounterHiRes() - start);
        }
        engineFirst = ! engineFirst;
    }
    state.counters["results"] = (double) found;
    state.counters["sql_results"] = rows;

    std::sort (sqlMs.begin(), sqlMs.end());
    if (! sqlMs.empty())
    {
        state.counters["sql_p50_ms"] = sqlMs[sqlMs.size() / 2];
        state.counters["sql_p95_ms"] = sqlMs[std::min (sqlMs.size() - 1, sqlMs.size() * 95 / 100)];
    }
    fieldMedians[label] = {reportPercentiles (state, engineMs), sqlMs.empty() ? 0.0 : sqlMs[sqlMs.size() / 2]};
}

void BM_TypicalWord (benchmark::State& state)
{
    runEngine (state, "sample417", false);
}
void BM_TypicalWordRawFts (benchmark::State& state)
{
    runRaw (state, "\"sample417\"*");
}
void BM_CommonWord (benchmark::State& state)
{
    runEngine (state, "bass", false);
}
void BM_CommonWordRawFts (benchmark::State& state)
{
    runRaw (state, "\"bass\"*");
}
// A field query has no words for the index: beside each, the same question in plain
// SQL, asked for the whole row in the search's order (name, then id).
void BM_FieldQuery (benchmark::State& state)
{
    runFieldQuery (state, "tempo range", "tempo:>=120 tempo:<=130",
                   "SELECT * FROM midi_files WHERE tempo >= 120 AND tempo <= 130 AND ?1 = '' ORDER BY file_name, id LIMIT 2000", "");
}
void BM_KeyQuery (benchmark::State& state)
{
    runFieldQuery (state, "key", "\"key:a minor\"", "SELECT * FROM midi_files WHERE key = ?1 ORDER BY file_name, id LIMIT 2000", "A minor");
}
void BM_RatingQuery (benchmark::State& state)
{
    runFieldQuery (state, "rating", "rating:5", "SELECT * FROM midi_files WHERE rating = 5 AND ?1 = '' ORDER BY file_name, id LIMIT 2000", "");
}
void BM_CollectionWord (benchmark::State& state)
{
    runEngine (state, "bass", true);
}
void BM_CollectionWordRawFts (benchmark::State& state)
{
    runRaw (state, "\"bass\"*");
}
} // namespace

BENCHMARK (BM_TypicalWord)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TypicalWordRawFts)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CommonWord)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CommonWordRawFts)->Unit (benchmark::kMillisecond);
// Enough turns for steady medians: a turn of both takes about a tenth of a second.
BENCHMARK (BM_FieldQuery)->Unit (benchmark::kMillisecond)->MinTime (3.0);
BENCHMARK (BM_KeyQuery)->Unit (benchmark::kMillisecond)->MinTime (3.0);
BENCHMARK (BM_RatingQuery)->Unit (benchmark::kMillisecond)->MinTime (3.0);
BENCHMARK (BM_CollectionWord)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CollectionWordRawFts)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    double worst = 0.0;
    for (const auto& [label, medians] : fieldMedians)
    {
        if (medians.first <= 0.0 || medians.second <= 0.0)
            continue;
        const double ratio = medians.first / medians.second;
        std::printf ("%s: %.2f ms, hand-written SQL %.2f ms (%.2f x)\n", label.c_str(), medians.first, medians.second, ratio);
        worst = std::max (worst, ratio);
    }
    std::printf ("field queries: worst %.2f x hand-written SQL\n", worst);
    return 0;
}
