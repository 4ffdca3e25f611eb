// The cost of the journal of the user's fields at 100,000 files: one edit on the
// caller's thread (the message thread's share: one line written, no sync), the read of a
// journal holding a field of every file at start, and the giving back of all of them to
// a library that holds none (a library file lost and made new), that holds every row
// without its field (a backup put back), that holds them all (any other start, with or
// without its record of the journal), or that holds the files at other paths; the first
// start on a library from before the journal, which takes in its fields; edits made while
// a give-back runs on a thread of its own, as the window runs it; and a whole normal
// start: the journal opened and given to a library that recorded every edit, which reads
// none of it.
// Goal: an edit well under a millisecond, a start's read and giving back well under the
// tenth of a second a window may stop for, and an edit made while giving back costing
// the window well under a millisecond and kept in the library within 0.2 s.

#include "library/store/SqliteDatabase.h"
#include "library/journal/UserFieldJournal.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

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

/** The filled journal with 10 MB of random bytes (a disk's junk, some 40,000 lines) in its middle. */
juce::File journalWithJunk()
{
    const auto file = benchFolder().getChildFile ("junk.journal");
    if (! file.existsAsFile())
    {
        juce::MemoryBlock filled;
        filledJournal().loadFileAsData (filled);
        juce::MemoryOutputStream bytes;
        bytes.write (filled.getData(), filled.getSize() / 2);
        juce::Random random (116);
        for (int i = 0; i < 10 * 1024 * 1024; ++i)
            bytes.writeByte ((char) random.nextInt (256));
        bytes.writeByte ('\n');
        bytes.write (static_cast<const char*> (filled.getData()) + filled.getSize() / 2, filled.getSize() - filled.getSize() / 2);
        file.replaceWithData (bytes.getData(), bytes.getDataSize());
    }
    return file;
}

void BM_ReadAtStart (benchmark::State& state)
{
    const auto file = state.range (0) == 0 ? filledJournal() : journalWithJunk();
    for (auto _ : state)
    {
        UserFieldJournal journal (file);
        state.counters["fields"] = (double) journal.values().size();
        state.counters["set_aside"] = (double) journal.unfitLines().size();
    }
}

/** A library made new in the bench folder; with rows, one of every file without its field. */
void openNewLibrary (SqliteDatabase& db, bool withRows, bool elsewhere = false, bool rated = false)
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
        // Elsewhere: the files moved to another folder, with the bytes the journal names.
        rows[(size_t) n].filePath = elsewhere ? pathOf (n).replace ("/bench/music/", "/bench/moved/") : pathOf (n);
        rows[(size_t) n].fileName = rows[(size_t) n].filePath.fromLastOccurrenceOf ("/", false, false);
        rows[(size_t) n].watchedFolderId = folderId;
        rows[(size_t) n].fileSize = 1000 + n;
        rows[(size_t) n].contentHash = elsewhere ? n + 1 : 0;
        if (rated)
        {
            rows[(size_t) n].rating = 1 + n % 5;
            rows[(size_t) n].description = "note " + juce::String (n);
        }
    }
    db.addFilesBatch (rows);
}

/** SQL run on the bench's library by a connection of its own. */
void runOnLibrary (const char* sql)
{
    sqlite3* connection = nullptr;
    if (sqlite3_open (benchFolder().getChildFile ("Tessaro_Library.db").getFullPathName().toRawUTF8(), &connection) == SQLITE_OK)
        sqlite3_exec (connection, sql, nullptr, nullptr, nullptr);
    sqlite3_close (connection);
}

/** The library's record of the journal taken away, as in a library from before it. */
void forgetRecord()
{
    runOnLibrary ("DELETE FROM app_config");
}

void BM_GiveBack (benchmark::State& state)
{
    const auto file = filledJournal();
    UserFieldJournal journal (file);
    for (auto _ : state)
    {
        state.PauseTiming();
        SqliteDatabase db;
        openNewLibrary (db, state.range (0) != 0, state.range (0) == 4);
        if (state.range (0) == 2 || state.range (0) == 3)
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
/** The give-back off the message thread, as the window runs it, while the window edits
    as it does: a rating every 20 ms (faster than any hand clicks), written at once when
    the library is free and queued for the library while the give-back holds it, and the
    journal at once. Timed for each edit: the caller's share (what a star click costs the
    message thread) and the time until the library holds it (what a click waits to be
    kept); the longest of each is what a click meets at worst while a hundred thousand
    fields are given back. */
void BM_EditsWhileGivingBack (benchmark::State& state)
{
    const auto filled = filledJournal();
    const auto file = benchFolder().getChildFile ("edited.journal");
    for (auto _ : state)
    {
        state.PauseTiming();
        SqliteDatabase db;
        openNewLibrary (db, state.range (0) != 0);
        const auto edited = db.getFileByPath (pathOf (0));
        // Not read yet, as at a start: the give-back reads it while the edits go on.
        filled.copyFileTo (file);
        UserFieldJournal journal (file);
        state.ResumeTiming();
        std::atomic<bool> done{false};
        UserFieldJournal::GivenBack given;
        std::thread giving ([&] {
            given = journal.giveBackTo (db);
            done = true;
        });
        double longestCall = 0.0;
        std::mutex writtenLock;
        double longestWritten = 0.0;
        const auto tookWritten = [&] (double ms) {
            const std::lock_guard<std::mutex> guard (writtenLock);
            longestWritten = std::max (longestWritten, ms);
        };
        int edits = 0, queued = 0;
        while (! done)
        {
            const auto before = juce::Time::getMillisecondCounterHiRes();
            const int stars = edits % 5 + 1;
            if (edited == nullptr)
            {
                db.getTotalFileCount();
            }
            else if (db.getEditQueue().hasWaiting() || db.isHeldByOtherWork())
            {
                ++queued;
                db.getEditQueue().add ([id = edited->id, stars] (SqliteDatabase& library) { return library.updateRating (id, stars); },
                                       [before, &tookWritten] (bool) { tookWritten (juce::Time::getMillisecondCounterHiRes() - before); });
                journal.setRating (edited->filePath, stars);
            }
            else if (db.updateRating (edited->id, stars))
            {
                journal.setRating (edited->filePath, stars);
                tookWritten (juce::Time::getMillisecondCounterHiRes() - before);
            }
            longestCall = std::max (longestCall, juce::Time::getMillisecondCounterHiRes() - before);
            ++edits;
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        }
        giving.join();
        db.getEditQueue().waitUntilWritten (10000);
        state.counters["given"] = given.total();
        state.counters["edits"] = edits;
        state.counters["queued"] = queued;
        state.counters["longest_call_ms"] = longestCall;
        state.counters["longest_until_written_ms"] = longestWritten;
        state.PauseTiming();
        db.closeDatabase();
        state.ResumeTiming();
    }
}

/** What a backup put back (every row, none of the journal's fields) lacks, counted as a
    start counts it before it asks: nothing is written. */
void BM_CountWhatABackupLacks (benchmark::State& state)
{
    const auto filled = filledJournal();
    const auto file = benchFolder().getChildFile ("asked.journal");
    SqliteDatabase db;
    openNewLibrary (db, true);
    for (auto _ : state)
    {
        state.PauseTiming();
        filled.copyFileTo (file);
        UserFieldJournal journal (file);
        state.ResumeTiming();
        const auto behind = journal.behindIn (db, true);
        state.counters["lacking"] = behind ? behind->changes.total() : 0;
    }
    db.closeDatabase();
}

/** The first start on a library from before the journal (a rating and a note of every
    file), which the journal takes in before the window shows: with an empty journal, and
    with the journal of another library's fields. */
void BM_HoldAnOlderLibrary (benchmark::State& state)
{
    const auto filled = filledJournal();
    const auto file = benchFolder().getChildFile ("held.journal");
    SqliteDatabase db;
    openNewLibrary (db, true, false, true);
    for (auto _ : state)
    {
        state.PauseTiming();
        // A journal the library holds no record of: named anew each time.
        file.deleteFile();
        if (state.range (0) != 0)
        {
            auto text = filled.loadFileAsString();
            const auto name = text.upToFirstOccurrenceOf ("\n", false, false);
            text = name.replace (name.fromFirstOccurrenceOf ("\"id\": \"", false, false).upToFirstOccurrenceOf ("\"", false, false), juce::Uuid().toString()) + text.fromFirstOccurrenceOf ("\n", true, false);
            file.replaceWithText (text);
        }
        UserFieldJournal journal (file);
        state.ResumeTiming();
        state.counters["held"] = journal.holdFieldsOf (db);
    }
    db.closeDatabase();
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
// 0: the filled journal; 1: the same with 10 MB of random bytes in its middle.
BENCHMARK (BM_ReadAtStart)->ArgName ("junk")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (3);
// 0: a library made new, every field kept for its file; 1: a library with every row;
// 2: a library that already holds every field and records so (any start but the first
// after a loss); 3: one that holds every field but has no record of it; 4: one whose
// rows hold the journal's files at other paths.
BENCHMARK (BM_GiveBack)->ArgName ("library")->Arg (0)->Arg (1)->Arg (2)->Arg (3)->Arg (4)->Unit (benchmark::kMillisecond)->Iterations (2);
BENCHMARK (BM_CountWhatABackupLacks)->Unit (benchmark::kMillisecond)->Iterations (3);
// 0: an empty journal; 1: one holding a field of another library's every file.
BENCHMARK (BM_HoldAnOlderLibrary)->ArgName ("journal")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (3);
// 0: a library made new (nothing to edit: a read is timed instead); 1: one with every row.
BENCHMARK (BM_EditsWhileGivingBack)->ArgName ("library")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->Iterations (2)->UseRealTime();
// The journal opened and given back to a library that holds every field.
BENCHMARK (BM_NormalStart)->Unit (benchmark::kMillisecond)->Iterations (3);
