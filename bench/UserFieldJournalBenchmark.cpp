// The cost of the journal of the user's fields at 100,000 files: one edit on the
// caller's thread (the message thread's share: one line written, no sync), the read of a
// journal holding a field of every file at start, and the giving back of all of them to
// a library that holds none (a library file lost and made new), that holds every row
// without its field (a backup put back), or that holds them all (any other start, with
// or without its record of the journal); and a whole normal start: the journal opened
// and given to a library that recorded every edit, which reads none of it.
// Goal: an edit well under a millisecond, and a start's read and giving back well under
// the tenth of a second a window may stop for.

#include "library/SqliteDatabase.h"
#include "library/UserFieldJournal.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace
{
constexpr int files = 100000;

juce::File benchFolder()
{
    return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("TessaroUserFieldJournalBench");
}

juce::String pathOf (int n)
{
    return "/bench/music/" + juce::String (n % 50) + "/song_" + juce::String (n) + ".mid";
}

/** A journal holding a rating of every file. */
juce::File filledJournal()
{
    const auto file = benchFolder().getChildFile ("filled.journal");
    if (! file.existsAsFile())
    {
        benchFolder().createDirectory();
        UserFieldJournal journal (file);
        for (int n = 0; n < files; ++n)
            journal.setRating (pathOf (n), n % 5 + 1, {1000 + n, n + 1});
        journal.waitForSync();
    }
    return file;
}

void BM_EditOnTheCallersThread (benchmark::State& state)
{
    benchFolder().deleteRecursively();
    benchFolder().createDirectory();
    UserFieldJournal journal (benchFolder().getChildFile ("edits.journal"));
    int n = 0;
    for (auto _ : state)
    {
        journal.setRating (pathOf (n % files), n % 5 + 1);
        ++n;
    }
    journal.waitForSync();
}

void BM_ReadAtStart (benchmark::State& state)
{
    const auto file = filledJournal();
    for (auto _ : state)
    {
        UserFieldJournal journal (file);
        benchmark::DoNotOptimize (journal.values().size());
    }
}

/** A library made new in the bench folder; with rows, one of every file without its field. */
void openNewLibrary (SqliteDatabase& db, bool withRows)
{
    const auto library = benchFolder().getChildFile ("Tessaro_Library.db");
    for (const auto* suffix : {"", "-wal", "-shm"})
        library.getSiblingFile (library.getFileName() + suffix).deleteFile();
    db.openDatabase (library);
    if (! withRows)
        return;
    WatchedFolder folder;
    folder.folderPath = "/bench/music";
    folder.displayName = "music";
    const int folderId = db.addWatchedFolder (folder);
    std::vector<MidiFileRecord> rows (files);
    for (int n = 0; n < files; ++n)
    {
        rows[(size_t) n].filePath = pathOf (n);
        rows[(size_t) n].fileName = rows[(size_t) n].filePath.fromLastOccurrenceOf ("/", false, false);
        rows[(size_t) n].watchedFolderId = folderId;
        rows[(size_t) n].fileSize = 1000 + n;
    }
    db.addFilesBatch (rows);
}

/** The library's record of the journal taken away, as in a library from before it. */
void forgetRecord()
{
    sqlite3* connection = nullptr;
    if (sqlite3_open (benchFolder().getChildFile ("Tessaro_Library.db").getFullPathName().toRawUTF8(), &connection) == SQLITE_OK)
        sqlite3_exec (connection, "DELETE FROM app_config", nullptr, nullptr, nullptr);
    sqlite3_close (connection);
}

void BM_GiveBack (benchmark::State& state)
{
    const auto file = filledJournal();
    UserFieldJournal journal (file);
    for (auto _ : state)
    {
        state.PauseTiming();
        SqliteDatabase db;
        openNewLibrary (db, state.range (0) != 0);
        if (state.range (0) >= 2)
            journal.giveBackTo (db); // every start after: nothing lacking
        if (state.range (0) == 3)
            forgetRecord(); // nor any record of it
        state.ResumeTiming();
        const auto given = journal.giveBackTo (db);
        state.counters["given"] = given.total();
        state.PauseTiming();
        db.closeDatabase();
        state.ResumeTiming();
    }
}
void BM_NormalStart (benchmark::State& state)
{
    const auto file = filledJournal();
    SqliteDatabase db;
    openNewLibrary (db, true);
    UserFieldJournal (file).giveBackTo (db);
    for (auto _ : state)
    {
        UserFieldJournal journal (file);
        const auto given = journal.giveBackTo (db);
        state.counters["given"] = given.total();
    }
    db.closeDatabase();
}
} // namespace

BENCHMARK (BM_EditOnTheCallersThread)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ReadAtStart)->Unit (benchmark::kMillisecond)->Iterations (3);
// 0: a library made new, every field kept for its file; 1: a library with every row;
// 2: a library that already holds every field and records so (any start but the first
// after a loss); 3: one that holds every field but has no record of it.
BENCHMARK (BM_GiveBack)->ArgName ("library")->Arg (0)->Arg (1)->Arg (2)->Arg (3)->Unit (benchmark::kMillisecond)->Iterations (2);
// The journal opened and given back to a library that holds every field.
BENCHMARK (BM_NormalStart)->Unit (benchmark::kMillisecond)->Iterations (3);
