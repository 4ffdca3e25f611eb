// Loading the in-memory list of every library file from a library of
// TESSARO_BENCH_FILES rows (default 100000) in 10 watched folders. Reports the time of
// one load and the resident memory of the process once the list is held
// (goal: under 1 s and under 300 MB for 100,000 files). rss_before_MB is the process
// before the first load, after the library was built.

#include "library/GlobalFileList.h"
#include "library/SqliteDatabase.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <malloc.h>
#include <fstream>
#include <string>

namespace
{
int benchFiles()
{
    const char* value = std::getenv ("TESSARO_BENCH_FILES");
    return value != nullptr ? juce::jmax (1, juce::String (value).getIntValue()) : 100000;
}

double residentMegabytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return juce::String (line.substr (6)).trim().getDoubleValue() / 1024.0;
    return 0.0;
}

SqliteDatabase& library()
{
    static SqliteDatabase database;
    static bool ready = [] {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("TessaroGlobalListBench/" + juce::String (benchFiles()) + ".db");
        const bool existed = file.existsAsFile();
        file.getParentDirectory().createDirectory();
        if (! database.openDatabase (file))
            return false;
        if (existed)
            return true;

        const int files = benchFiles();
        for (int f = 0; f < 10; ++f)
        {
            WatchedFolder folder;
            folder.folderPath = "/bench/music/folder" + juce::String (f);
            folder.displayName = "folder" + juce::String (f);
            const int id = database.addWatchedFolder (folder);

            std::vector<MidiFileRecord> rows;
            for (int i = f; i < files; i += 10)
            {
                MidiFileRecord r;
                r.fileName = "groove bass loop " + juce::String (i) + ".mid";
                r.filePath = folder.folderPath + "/sub" + juce::String (i % 50) + "/" + r.fileName;
                r.watchedFolderId = id;
                r.key = i % 2 == 0 ? "C major" : "A minor";
                r.duration = 4 + i % 16;
                r.tempo = 80 + i % 80;
                r.noteCount = 50 + i % 900;
                r.trackCount = 1 + i % 8;
                r.fileSize = 1000 + i;
                r.lastModified = 1700000000000LL + i;
                r.instrumentsData = "Piano, Strings";
                r.midiClassification = i % 3 == 0 ? "drums" : "melody";
                r.description = i % 7 == 0 ? "a note of the user" : "";
                rows.push_back (r);
            }
            database.addFilesBatch (rows);
        }
        return true;
    }();
    juce::ignoreUnused (ready);
    return database;
}

void BM_LoadGlobalFileList (benchmark::State& state)
{
    auto& database = library();
    malloc_trim (0); // what building the library left behind is not the list's
    const double before = residentMegabytes();
    juce::Array<MidiFileInfo> held;

    for (auto _ : state)
    {
        auto list = GlobalFileList::load (database);
        benchmark::DoNotOptimize (list);
        if (list)
            held.swapWith (*list);
    }

    state.counters["files"] = held.size();
    state.counters["rss_MB"] = residentMegabytes();
    state.counters["rss_before_MB"] = before;
}
BENCHMARK (BM_LoadGlobalFileList)->Unit (benchmark::kMillisecond)->Iterations (3);
} // namespace
