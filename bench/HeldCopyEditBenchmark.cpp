// The message thread's share of a star click at 20,000 files: with the library file there
// (the row written into the library), and with the file lost and its copy kept beside it
// (the edit kept in memory and queued for the copy's own thread). For comparison, the
// copy's write as it was made on the caller's thread before: the row and a checkpoint of
// the copy's log with its syncs. Goal: an edit while lost costs no more than a normal one.

#include "library/store/SqliteDatabase.h"
#include "library/libraryfile/UnsavedEdits.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr int files = 20000;

juce::File benchFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("TessaroHeldCopyEditBench");
}

juce::String pathOf (int n)
{
    return "/bench/music/" + juce::String (n % 50) + "/song_" + juce::String (n) + ".mid";
}

/** A library of the files at name in the bench folder, made anew. */
std::unique_ptr<SqliteDatabase> library (const juce::String& name)
{
    const auto file = benchFolder().getChildFile (name);
    for (const auto* suffix : {"", "-wal", "-shm"})
        juce::File (file.getFullPathName() + suffix).deleteFile();
    auto db = std::make_unique<SqliteDatabase>();
    benchFolder().createDirectory();
    if (! db->openDatabase (file))
        return nullptr;
    WatchedFolder folder;
    folder.folderPath = "/bench/music";
    folder.displayName = "music";
    const int folderId = db->addWatchedFolder (folder);
    std::vector<MidiFileRecord> rows;
    for (int n = 0; n < files; ++n)
    {
        MidiFileRecord r;
        r.filePath = pathOf (n);
        r.fileName = r.filePath.fromLastOccurrenceOf ("/", false, false);
        r.watchedFolderId = folderId;
        r.fileSize = 1000 + n;
        rows.push_back (r);
    }
    db->addFilesBatch (rows);
    db->checkpointWAL();
    return db;
}

void BM_EditWithTheFileThere (benchmark::State& state)
{
    auto db = library ("there.db");
    int n = 0;
    for (auto _ : state)
    {
        db->updateRating (1 + n % files, n % 5 + 1);
        ++n;
    }
}

void BM_EditWhileLost (benchmark::State& state)
{
    auto copy = library ("copy.db");
    UnsavedEdits edits;
    edits.mirrorInto (copy.get());
    int n = 0;
    for (auto _ : state)
    {
        edits.keepRating (pathOf (n % files), n % 5 + 1);
        ++n;
    }
    edits.mirrorInto (nullptr); // every queued edit written, outside the measured loop
}

void BM_EditWhileLostWrittenOnTheCallersThread (benchmark::State& state)
{
    auto copy = library ("inline.db");
    int n = 0;
    for (auto _ : state)
    {
        if (const auto row = copy->lookUpFileByPath (pathOf (n % files)); row.has_value() && *row != nullptr)
            copy->updateRating ((*row)->id, n % 5 + 1);
        copy->checkpointWAL();
        ++n;
    }
}
} // namespace

// A fixed number of clicks: the queue of the copy is written out after each run.
BENCHMARK (BM_EditWithTheFileThere)->Unit (benchmark::kMicrosecond)->Iterations (2000);
BENCHMARK (BM_EditWhileLost)->Unit (benchmark::kMicrosecond)->Iterations (2000);
BENCHMARK (BM_EditWhileLostWrittenOnTheCallersThread)->Unit (benchmark::kMicrosecond)->Iterations (2000);
