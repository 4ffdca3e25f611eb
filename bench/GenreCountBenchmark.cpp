// The genre editor's library queries on a library of TESSARO_BENCH_FILES rows (default
// 100000): the Test count (every path matched against the genres, all hardware threads),
// the matching-folders preview and the per-genre file count. Goal: the Test count under
// 500 ms at 100,000 rows. The library is built once in the temporary folder and reused.

#include "genres/GenreLibraryQueries.h"
#include "library/store/SqliteDatabase.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

namespace
{
// Some names contain a genre keyword as a word, some none, and "Discovery" contains "disco" only
// as part of a longer word.
const char* const folders[] = {"Jazz Standards", "Deep House", "Techno", "Hip Hop", "Discovery", "Ambient Pads",
                               "Rock Riffs", "Soul", "Latin", "Drum Loops", "Funk", "Misc"};

int benchFiles()
{
    // Text that isn't a number reads as 0 and is raised to 1, so the library is never asked to be
    // empty.
    return juce::jmax (1, juce::SystemStats::getEnvironmentVariable ("TESSARO_BENCH_FILES", "100000").getIntValue());
}

SqliteDatabase& library()
{
    // Shared by all the benchmarks here: the first call opens or builds it, later calls return at
    // once.
    static std::unique_ptr<SqliteDatabase> db;
    if (db != nullptr)
        return *db;

    const int files = benchFiles();
    // The row count is part of the name, so libraries of different sizes are kept side by side.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("TessaroGenreBench")
                          .getChildFile ("genres_" + juce::String (files) + ".db");
    file.getParentDirectory().createDirectory();
    db = std::make_unique<SqliteDatabase>();
    db->openDatabase (file);
    // A file that already holds the full count is used as it stands, so a change to the rows made
    // below shows only once the old file is deleted.
    if (db->getTotalFileCount() == files)
        return *db;

    WatchedFolder folder;
    folder.folderPath = "/bench/lib";
    folder.displayName = "lib";
    const int folderId = db->addWatchedFolder (folder);
    std::mt19937 rng (7);
    // Both bounds are inclusive, hence the - 1.
    std::uniform_int_distribution<int> pick (0, (int) std::size (folders) - 1);
    std::vector<MidiFileRecord> batch;
    for (int i = 0; i < files; ++i)
    {
        MidiFileRecord r;
        const juce::String group = folders[pick (rng)];
        r.fileName = "take " + juce::String (i) + ".mid";
        // Each number covers 400 consecutive files: file 850 in Techno becomes
        // /bench/lib/Techno/2/take 850.mid.
        r.filePath = "/bench/lib/" + group + "/" + juce::String (i / 400) + "/" + r.fileName;
        r.watchedFolderId = folderId;
        // Only two of the twelve folders get a stored genre, so about one row in twelve is Jazz.
        r.genre = group.startsWith ("Jazz") ? "Jazz" : group.startsWith ("Deep") ? "House"
                                                                                 : "";
        batch.push_back (r);
        // The second condition writes the remainder: 12,000 files go in as 5000, 5000 and 2000.
        if (batch.size() == 5000 || i == files - 1)
        {
            db->addFilesBatch (batch);
            batch.clear();
        }
    }
    db->checkpointWAL();
    return *db;
}

// The order matters: the preview takes the first genre as Jazz, and the pinned folder goes to the
// last, Ambient.
std::vector<GenreDefinition> genres()
{
    std::vector<GenreDefinition> list;
    for (const auto& [name, keywords] : std::vector<std::pair<const char*, juce::StringArray>>{
             {"Jazz", {"jazz", "bebop", "swing"}}, {"House", {"house", "deep house"}}, {"Techno", {"techno"}}, {"Disco", {"disco"}}, {"Ambient", {"ambient", "pad"}}})
    {
        GenreDefinition g;
        g.name = name;
        g.keywords = keywords;
        list.push_back (g);
    }
    // Paths under Misc contain none of the keywords, so only this pin ties them to a genre. It
    // must match the path library() builds.
    list.back().pinnedFolders = {"/bench/lib/Misc"};
    return list;
}

void BM_TestCount (benchmark::State& state)
{
    // The library and the genres are prepared before the loop, so building them isn't timed.
    auto& db = library();
    const auto list = genres();
    for (auto _ : state)
        benchmark::DoNotOptimize (GenreLibraryQueries::countMatches (db, list, "Jazz", {}));
    state.counters["rows"] = benchFiles();
}

void BM_MatchingPreview (benchmark::State& state)
{
    auto& db = library();
    const auto jazz = genres().front();
    for (auto _ : state)
        benchmark::DoNotOptimize (GenreLibraryQueries::previewEntries (db, jazz, true));
}

void BM_FileCountForGenre (benchmark::State& state)
{
    // Passes just the genre's name, with no keywords or pinned folders.
    auto& db = library();
    for (auto _ : state)
        benchmark::DoNotOptimize (db.getFileCountForGenre ("Jazz"));
}
} // namespace

// Wall time is what counts: the matching runs on several threads, and the calling thread's CPU
// time would miss the work of the others.
BENCHMARK (BM_TestCount)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_MatchingPreview)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (BM_FileCountForGenre)->Unit (benchmark::kMillisecond)->UseRealTime();
