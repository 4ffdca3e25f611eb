// Loading the in-memory list of every library file, beside the sqlite3 tool reading the
// same columns of the same rows with the same queries, in the same run.
//
// The library has TESSARO_BENCH_FILES rows (default 1,000,000) in 10 watched folders:
// the 100 corpus files (TESSARO_CORPUS_DIR) analysed as a scan does, each repeated
// under many folders and names, with ratings and notes on some. The resident memory the
// held list adds is divided by its rows. Goal: within 2x of sqlite3, under 600 bytes
// per row. The last line is "<rows> rows: R x sqlite3, B bytes per row".

#include "support/BenchCorpus.h"

#include "library/scanning/FileScannerService.h"
#include "library/lists/GlobalFileList.h"
#include "library/store/SqliteDatabase.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <malloc.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int watchedFolders = 10;

int benchFiles()
{
    const auto value = juce::SystemStats::getEnvironmentVariable ("TESSARO_BENCH_FILES", {});
    return value.isNotEmpty() ? juce::jmax (1, value.getIntValue()) : 1'000'000;
}

// The process's own resident memory (RssAnon): the database's pages mapped from its
// file (mmap_size) are the file cache's, shared and given back under pressure, not the list's.
double residentBytes (const char* field = "RssAnon:")
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (field, 0) == 0)
            return juce::String (line.substr (std::strlen (field))).trim().getDoubleValue() * 1024.0;
    return 0.0;
}

struct Library
{
    juce::File file;
    SqliteDatabase database;
    std::vector<int> folderIds;
};

std::vector<MidiFileInfo> analysedCorpus()
{
    FileScannerService scanner;
    std::vector<MidiFileInfo> files;
    for (const auto& file : BenchCorpus::pop909().findChildFiles (juce::File::findFiles, false, "*.mid"))
    {
        MidiFileInfo info;
        if (scanner.analyzeFile (file, info))
            files.push_back (info);
    }
    if (files.empty())
    {
        std::fprintf (stderr, "no corpus file could be analysed\n");
        std::exit (2);
    }
    return files;
}

Library& library()
{
    static Library lib;
    static const bool made = [] {
        lib.file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("GlobalListBench/library.db");
        lib.file.getParentDirectory().createDirectory();
        if (! lib.database.openDatabase (lib.file))
            return false;

        const auto corpus = analysedCorpus();
        const int files = benchFiles();
        for (int f = 0; f < watchedFolders; ++f)
        {
            WatchedFolder folder;
            folder.folderPath = "/bench/music/Library " + juce::String (f);
            folder.displayName = "Library " + juce::String (f);
            const int id = lib.database.addWatchedFolder (folder);
            lib.folderIds.push_back (id);

            std::vector<MidiFileRecord> rows;
            for (int i = f; i < files; i += watchedFolders)
            {
                const auto& source = corpus[(size_t) i % corpus.size()];
                auto info = source;
                const int copy = i / (int) corpus.size();
                info.fileName = source.fileName.upToLastOccurrenceOf (".", false, false) + " take " + juce::String (copy) + ".mid";
                info.filePath = folder.folderPath + "/set " + juce::String (copy % 400) + "/" + info.fileName;
                auto row = GlobalFileList::recordFromScan (info, id, 1'700'000'000'000LL);
                row.rating = i % 6;
                row.description = i % 7 == 0 ? "a note of the user" : "";
                row.playCount = i % 11;
                rows.push_back (row);
                if (rows.size() == 20'000)
                {
                    lib.database.addFilesBatch (rows);
                    rows.clear();
                }
            }
            lib.database.addFilesBatch (rows);
        }
        return true;
    }();
    if (! made)
    {
        std::fprintf (stderr, "the benchmark library could not be made in %s\n", lib.file.getFullPathName().toRawUTF8());
        std::exit (2);
    }
    return lib;
}

// The queries the list makes, one per watched folder, for the sqlite3 tool.
std::string sameQueries (const Library& lib)
{
    std::string sql;
    for (const int id : lib.folderIds)
        sql += "SELECT id, file_name, file_path, key, duration, tempo, note_count, track_count, last_modified, file_size, "
               "rating, description, octave_offset, last_played, play_count, instruments_data, midi_classification, "
               "genre, time_signature FROM midi_files WHERE watched_folder_id = " +
               std::to_string (id) + " ORDER BY file_name;\n";
    return sql;
}

/** Seconds the sqlite3 tool takes to print the rows to /dev/null; negative when it cannot run. */
double sqliteToolSeconds (const Library& lib)
{
    const auto path = lib.file.getFullPathName().toStdString();
    const auto sql = sameQueries (lib);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const pid_t child = fork();
    if (child == 0)
    {
        const int sink = open ("/dev/null", O_WRONLY);
        dup2 (sink, STDOUT_FILENO);
        execlp ("sqlite3", "sqlite3", "-readonly", path.c_str(), sql.c_str(), static_cast<char*> (nullptr));
        _exit (127);
    }
    int status = 0;
    if (child < 0 || waitpid (child, &status, 0) != child || ! WIFEXITED (status) || WEXITSTATUS (status) != 0)
        return -1.0;
    return (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::vector<double> listSeconds, toolSeconds;
double bytesPerRow = 0.0;
int rowsLoaded = 0;

void BM_LoadGlobalFileList (benchmark::State& state)
{
    auto& lib = library();
    malloc_trim (0); // what building the library left behind is not the list's
    const double before = residentBytes();
    const double mappedBefore = residentBytes ("RssFile:");
    CompactFileList held;

    for (auto _ : state)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto list = GlobalFileList::load (lib.database);
        listSeconds.push_back ((juce::Time::getMillisecondCounterHiRes() - start) / 1000.0);
        if (! list)
        {
            state.SkipWithError ("the list could not be loaded");
            return;
        }
        held = std::move (*list);

        // The tool's run alternates with the list's, so both meet the same machine load.
        state.PauseTiming();
        toolSeconds.push_back (sqliteToolSeconds (lib));
        state.ResumeTiming();
    }

    malloc_trim (0);
    rowsLoaded = held.size();
    bytesPerRow = rowsLoaded > 0 ? (residentBytes() - before) / rowsLoaded : 0.0;
    state.counters["rows"] = rowsLoaded;
    state.counters["bytes_per_row"] = bytesPerRow;
    state.counters["mapped_db_MB"] = (residentBytes ("RssFile:") - mappedBefore) / (1024.0 * 1024.0);
}
BENCHMARK (BM_LoadGlobalFileList)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double list = median (listSeconds);
    const double tool = median (toolSeconds);
    if (tool <= 0.0)
    {
        std::fprintf (stderr, "the sqlite3 tool did not run\n");
        return 2;
    }
    std::printf ("list %.2f s, sqlite3 %.2f s (medians of %d)\n", list, tool, (int) listSeconds.size());
    std::printf ("%d rows: %.2f x sqlite3, %.0f bytes per row\n", rowsLoaded, list / tool, bytesPerRow);
    return 0;
}
