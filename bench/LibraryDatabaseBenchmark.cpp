// Library database timings. Sizes come from TESSARO_BENCH_FILES (comma-separated
// file counts, default "10000"), e.g. TESSARO_BENCH_FILES=10000,100000,1000000.
// Libraries are built once per size in the temporary folder and reused by every
// benchmark of that size. The last 1,000 rows of each library belong to a real
// folder of 1,000 (empty) .mid files, which the folder check walks.

#include "library/scanning/IncrementalScanner.h"
#include "library/store/SqliteDatabase.h"
#include "platform/AtomicFileWriter.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>

namespace
{
// Each made name draws three of these 30 words. A name holds "groove" with a chance of 2,611 in
// 27,000, and both "disco" and "techno" with 174 in 27,000, so the searches registered below
// depend on this list and its length.
const char* const words[] = {"deep", "house", "groove", "bass", "chord", "pad", "melody", "drum", "loop", "funk",
                             "soul", "trap", "lofi", "jazz", "piano", "synth", "arp", "pluck", "lead", "keys",
                             "dark", "bright", "warm", "cold", "vintage", "modern", "minimal", "techno", "dub", "disco"};

juce::File benchFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("TessaroLibraryBench");
}

// Shared by makeCheckFolder and libraryOfSize: the files on disk and the rows stored for them are
// numbered from 0 up to this count and must agree.
constexpr int checkFolderFiles = 1000;

juce::File checkFolder()
{
    return benchFolder().getChildFile ("check_folder");
}

/** The real folder of the folder check, made once. */
void makeCheckFolder()
{
    const auto folder = checkFolder();
    folder.createDirectory();
    // Files already there are kept, so a later call writes only those that are missing. Each is
    // written with no bytes.
    for (int i = 0; i < checkFolderFiles; ++i)
        if (const auto file = folder.getChildFile ("check " + juce::String (i) + ".mid"); ! file.existsAsFile())
            AtomicFileWriter::writeBytes (file, nullptr, 0);
}

// Everything but the words follows from i. For i = 1234 the path is in "/bench/lib/2", the key C
// major, the duration 6, the tempo 114, with 384 notes, 3 tracks and "melody". The number in the
// name keeps names and paths apart even when the three words repeat.
MidiFileRecord makeRecord (int i, int folderId, std::mt19937& rng)
{
    // Both ends of this distribution are included, hence the - 1: 30 words give 0 to 29.
    std::uniform_int_distribution<int> word (0, (int) std::size (words) - 1);
    MidiFileRecord r;
    r.fileName = juce::String (words[word (rng)]) + " " + words[word (rng)] + " " + words[word (rng)] + " " + juce::String (i) + ".mid";
    // 500 rows share a folder: i = 1500 to 1999 make up "/bench/lib/3", the folder the scoped
    // search asks for.
    r.filePath = "/bench/lib/" + juce::String (i / 500) + "/" + r.fileName;
    r.watchedFolderId = folderId;
    r.key = (i % 2 == 0) ? "C major" : "A minor";
    r.duration = 4 + i % 16;
    r.tempo = 80 + i % 80;
    r.noteCount = 50 + i % 900;
    r.trackCount = 1 + i % 8;
    r.fileSize = 1000 + i;
    r.dateAdded = 1000;
    r.midiClassification = (i % 3 == 0) ? "drums" : "melody";
    r.instrumentsData = "Piano";
    return r;
}

struct BenchLibrary
{
    std::unique_ptr<SqliteDatabase> db;
    // Set only when the rows are built in this process; a library file reused from an earlier run
    // leaves it at -1.
    int folderId = -1;
};

// Opens or builds the library on the first request for a size and returns the same open database
// afterwards. Callers ask for it before their timed loop, so building is not counted.
SqliteDatabase& libraryOfSize (int files)
{
    // The databases stay open until the process ends. Adding another size to a std::map moves no
    // entry, so references handed out earlier stay valid.
    static std::map<int, BenchLibrary> libraries;
    makeCheckFolder(); // here, not at registration: the temporary folder is set by then
    auto& lib = libraries[files];
    if (lib.db != nullptr)
        return *lib.db;

    const auto file = benchFolder().getChildFile ("lib2_" + juce::String (files) + ".db");
    lib.db = std::make_unique<SqliteDatabase>();
    lib.db->openDatabase (file);

    // The row count alone decides whether a file from an earlier run is reused. A change to
    // makeRecord therefore reaches an existing library only once its file is deleted or the name
    // above changes.
    if (lib.db->getTotalFileCount() != files)
    {
        // Closed before its files are deleted. The -wal and -shm files belong to the old database
        // and must not be left beside a new one of the same name.
        lib.db->closeDatabase();
        file.deleteFile();
        file.getSiblingFile (file.getFileName() + "-wal").deleteFile();
        file.getSiblingFile (file.getFileName() + "-shm").deleteFile();
        lib.db->openDatabase (file);

        WatchedFolder folder;
        folder.folderPath = "/bench/lib";
        folder.displayName = "lib";
        lib.folderId = lib.db->addWatchedFolder (folder);

        // A fixed seed, so that a rebuilt library draws the same words again.
        std::mt19937 rng (42);
        std::vector<MidiFileRecord> batch;
        // With 10,000 files the check rows start at 9,000 and 9,000 rows stay under "/bench/lib".
        // With 600 files the start is 0 and all rows are check rows.
        const int checkStart = files - juce::jmin (files, checkFolderFiles);
        for (int i = 0; i < files; ++i)
        {
            auto record = makeRecord (i, lib.folderId, rng);
            if (i >= checkStart)
            {
                // Numbered from 0 again to meet the names on disk: in a library of 10,000, row
                // 9,000 becomes "check 0.mid".
                record.fileName = "check " + juce::String (i - checkStart) + ".mid";
                record.filePath = checkFolder().getChildFile (record.fileName).getFullPathName();
                record.midiClassification = "melody";
                // An hour ahead of the build, so the stored time is later than that of the files
                // written before it.
                record.lastModified = juce::Time::currentTimeMillis() + 3600 * 1000;
            }
            batch.push_back (record);
            // The second condition stores the remainder: 12,000 files go in as 5,000, 5,000 and
            // 2,000.
            if (batch.size() == 5000 || i == files - 1)
            {
                lib.db->addFilesBatch (batch);
                batch.clear();
            }
        }
        lib.db->checkpointWAL();
    }
    return *lib.db;
}

// Tokens that are not positive numbers are dropped: "10000,abc,0" gives only 10,000. If none is
// left, the registrar adds no benchmark.
std::vector<int> sizesFromEnvironment()
{
    const auto text = juce::SystemStats::getEnvironmentVariable ("TESSARO_BENCH_FILES", "10000");
    std::vector<int> sizes;
    for (auto& token : juce::StringArray::fromTokens (text, ",", ""))
        if (token.getIntValue() > 0)
            sizes.push_back (token.getIntValue());
    return sizes;
}

//==============================================================================
void BM_InsertBatch (benchmark::State& state)
{
    const int batchSize = (int) state.range (0);
    const auto file = benchFolder().getChildFile ("insert.db");
    file.deleteFile();
    SqliteDatabase db;
    db.openDatabase (file);
    WatchedFolder folder;
    folder.folderPath = "/bench/lib";
    folder.displayName = "lib";
    const int folderId = db.addWatchedFolder (folder);

    std::mt19937 rng (7);
    // Runs on across iterations, so that every batch brings new paths. The table grows as the run
    // goes on.
    int next = 0;
    for (auto _ : state)
    {
        // The records are made inside the timed loop, so the figure includes makeRecord as well as
        // the insert.
        std::vector<MidiFileRecord> batch;
        for (int i = 0; i < batchSize; ++i)
            batch.push_back (makeRecord (next++, folderId, rng));
        benchmark::DoNotOptimize (db.addFilesBatch (batch));
    }
    state.SetItemsProcessed (state.iterations() * batchSize);
    db.closeDatabase();
}
BENCHMARK (BM_InsertBatch)->Arg (1000)->Arg (5000)->Unit (benchmark::kMillisecond);

// A round of rated files moved away and back under new names: the removal keeps each
// one's fields, the batch that brings them back finds them by their bytes.
void BM_MovedRoundGoesAndComesBack (benchmark::State& state)
{
    const int files = (int) state.range (0);
    const auto file = benchFolder().getChildFile ("moved.db");
    file.deleteFile();
    SqliteDatabase db;
    db.openDatabase (file);
    WatchedFolder folder;
    folder.folderPath = "/bench/lib";
    folder.displayName = "lib";
    const int folderId = db.addWatchedFolder (folder);

    std::mt19937 rng (7);
    int round = 0;
    for (auto _ : state)
    {
        // Making the records and storing the rated ones is set-up; only the removal and the return
        // are timed.
        state.PauseTiming();
        std::vector<MidiFileRecord> before, after;
        juce::StringArray paths;
        for (int i = 0; i < files; ++i)
        {
            auto r = makeRecord (i, folderId, rng);
            r.filePath = "/bench/lib/round " + juce::String (round) + "/" + r.fileName;
            // Different for every file of every round and never 0: round 2, i = 5 gives 2,000,012.
            // A hash shared between rounds would let a file be matched with one from another
            // round.
            r.contentHash = (int64_t) round * 1000003 + i + 1;
            r.rating = 3;
            before.push_back (r);
            paths.add (r.filePath);
            // The same record now becomes the returning file: unrated and under a new path, with
            // the hash unchanged as its link to the removed row.
            r.rating = 0;
            r.filePath = "/bench/lib/round " + juce::String (round) + " back/" + r.fileName;
            after.push_back (r);
        }
        db.addFilesBatch (before);
        state.ResumeTiming();
        // The removal has to come first, since the batch after it looks for what the removal kept.
        benchmark::DoNotOptimize (db.removeFilesByPath (paths));
        benchmark::DoNotOptimize (db.addFilesBatch (after));
        ++round;
    }
    state.SetItemsProcessed (state.iterations() * files);
    db.closeDatabase();
}
BENCHMARK (BM_MovedRoundGoesAndComesBack)->Arg (1000)->Unit (benchmark::kMillisecond);

void BM_FullTextSearch (benchmark::State& state, const char* query)
{
    auto& db = libraryOfSize ((int) state.range (0));
    size_t found = 0;
    for (auto _ : state)
    {
        auto results = db.searchFiles (query);
        found = results.size();
        benchmark::DoNotOptimize (results);
    }
    state.counters["results"] = (double) found;
}

void BM_GetAllFiles (benchmark::State& state)
{
    auto& db = libraryOfSize ((int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (db.getAllFiles());
}

// One folder of 500 files, or (the worst case for narrowing by folder) the folder
// that holds the whole library.
void BM_FolderScopedSearch (benchmark::State& state, const char* folder)
{
    auto& db = libraryOfSize ((int) state.range (0));
    SearchContext context;
    context.type = SearchContext::Folder;
    context.folderPath = folder;
    for (auto _ : state)
        benchmark::DoNotOptimize (db.searchFiles ("groove", &context));
}

void BM_OpenExisting (benchmark::State& state)
{
    libraryOfSize ((int) state.range (0)); // make sure it exists
    // Must be spelled as in libraryOfSize, which made the file.
    const auto file = benchFolder().getChildFile ("lib2_" + juce::String (state.range (0)) + ".db");
    for (auto _ : state)
    {
        // Made and destroyed in each pass, so the time covers the destructor too. The database
        // held by libraryOfSize stays open on the same file meanwhile.
        SqliteDatabase db;
        benchmark::DoNotOptimize (db.openDatabase (file));
    }
}

// The background check of one 1,000-file folder: a walk of the folder and a read of
// its own rows (one range of the path index), whatever the library's size.
void BM_FolderCheck (benchmark::State& state)
{
    auto& db = libraryOfSize ((int) state.range (0));
    IncrementalScanner scanner (&db);
    // Replaced by the count of the last pass and reported, so that a check that finds changes can
    // be told from one that finds none.
    int changes = -1;
    for (auto _ : state)
    {
        const auto result = scanner.analyzeFolderChanges (checkFolder(), nullptr);
        changes = result.changeCount;
        benchmark::DoNotOptimize (result);
    }
    state.counters["changes"] = (double) changes;
}

void BM_Similarity1500 (benchmark::State& state)
{
    // Static because the library calls a benchmark function several times while it settles the
    // number of iterations; the 2,000 fingerprinted rows are built only on the first call.
    static std::unique_ptr<SqliteDatabase> db;
    static int sourceId = -1;
    if (db == nullptr)
    {
        const auto file = benchFolder().getChildFile ("similarity.db");
        file.deleteFile();
        db = std::make_unique<SqliteDatabase>();
        db->openDatabase (file);
        WatchedFolder folder;
        folder.folderPath = "/bench/sim";
        folder.displayName = "sim";
        const int folderId = db->addWatchedFolder (folder);
        std::mt19937 rng (3);
        std::vector<MidiFileRecord> batch;
        for (int i = 0; i < 2000; ++i)
            batch.push_back (makeRecord (i, folderId, rng));
        const auto ids = db->addFilesBatch (batch);
        std::uniform_int_distribution<int> interval (-7, 7);
        std::uniform_real_distribution<float> onset (0.0f, 16.0f);
        for (auto id : ids)
        {
            SqliteDatabase::MidiFingerprint fp;
            fp.fileId = id;
            for (int n = 0; n < 64; ++n)
                fp.melodyIntervals.push_back ((int8_t) interval (rng));
            for (int n = 0; n < 64; ++n)
                fp.rhythmOnsets.push_back (onset (rng));
            // The mask folds -7 to 7 into 0 to 7: -1 becomes 7 and -7 becomes 1. Degree 0 comes
            // only from 0, so it is half as frequent as the others.
            for (int n = 0; n < 16; ++n)
                fp.chordDegrees.push_back ((int8_t) (interval (rng) & 7));
            fp.chordCount = 16;
            db->storeFingerprint (fp);
        }
        // Needs at least one stored row, as front() on an empty list is undefined.
        sourceId = ids.front();
    }

    size_t found = 0;
    for (auto _ : state)
    {
        auto results = db->findSimilarWithFingerprints (sourceId, 199, SqliteDatabase::Combined);
        found = results.size();
        benchmark::DoNotOptimize (results);
    }
    state.counters["results"] = (double) found;
}
BENCHMARK (BM_Similarity1500)->Unit (benchmark::kMillisecond);

// The sizes are known only at run time, so these benchmarks are registered from a constructor
// instead of the BENCHMARK macro.
struct Registrar
{
    Registrar()
    {
        benchFolder().createDirectory();
        for (int size : sizesFromEnvironment())
        {
            benchmark::RegisterBenchmark ("BM_FullTextSearch/rare_word", BM_FullTextSearch, "disco techno")->Arg (size)->Unit (benchmark::kMillisecond);
            benchmark::RegisterBenchmark ("BM_FullTextSearch/common_word", BM_FullTextSearch, "groove")->Arg (size)->Unit (benchmark::kMillisecond);
            // Row 12,345 keeps its made name only in libraries of more than 13,345 files. In
            // smaller ones, the default 10,000 included, no made name carries the number and the
            // search measures a miss.
            benchmark::RegisterBenchmark ("BM_FullTextSearch/exact_name", BM_FullTextSearch, "12345")->Arg (size)->Unit (benchmark::kMillisecond);
            benchmark::RegisterBenchmark ("BM_FolderScopedSearch", BM_FolderScopedSearch, "/bench/lib/3")->Arg (size)->Unit (benchmark::kMillisecond);
            benchmark::RegisterBenchmark ("BM_FolderScopedSearch/whole_library", BM_FolderScopedSearch, "/bench/lib")->Arg (size)->Unit (benchmark::kMillisecond);
            benchmark::RegisterBenchmark ("BM_GetAllFiles", BM_GetAllFiles)->Arg (size)->Unit (benchmark::kMillisecond);
            benchmark::RegisterBenchmark ("BM_OpenExisting", BM_OpenExisting)->Arg (size)->Unit (benchmark::kMillisecond);
            benchmark::RegisterBenchmark ("BM_FolderCheck", BM_FolderCheck)->Arg (size)->Unit (benchmark::kMillisecond);
        }
    }
};
// Its constructor runs before main, so the benchmarks are registered by the time the library
// starts them.
const Registrar registrar;
} // namespace
