/*
 * Runs the background database optimisation on a real library file and checks both what it reports
 * and what it leaves on disk. OptimizerLibrary builds a database with free pages and two watched
 * folders, one of which does not exist, and Recorder collects the worker's messages, progress
 * fractions and results. A test starts the worker, pumps the message loop until a result has
 * arrived, and then reads the file over a connection of its own, so that the database object does
 * not vouch for itself.
 */
#include "library/LibraryTestSupport.h"
#include "library/maintenance/DatabaseOptimizer.h"
#include "MessageLoopSettle.h"

using namespace LibraryTest;
using Worker = DatabaseOptimizationWorker;

namespace
{
/** A library with a thousand rows of which most were deleted again, leaving free pages. */
struct OptimizerLibrary
{
    // The 1000 rows with 400-character descriptions fill many pages; deleting the ids above 10
    // leaves 10 rows and a file that compaction can shrink. The checkpoint comes last so that the
    // deletions reach the main database file instead of staying in the write-ahead log.
    OptimizerLibrary()
    {
        // Not empty: an empty folder that holds rows is offline, as an unplugged drive's mount point.
        (scratch / "present").createDirectory();
        (scratch / "present/readme.txt").create();
        db.openDatabase (file);
        presentId = db.addWatchedFolder (makeFolder ((scratch / "present").getFullPathName()));
        // This folder is never created here, which gives the run one folder to flag online and one
        // to flag offline.
        goneId = db.addWatchedFolder (makeFolder ((scratch / "gone").getFullPathName()));

        std::vector<MidiFileRecord> records;
        for (int i = 0; i < 1000; ++i)
        {
            auto r = makeRecord ((scratch / "present").getFullPathName() + "/f" + juce::String (i) + ".mid", presentId);
            r.description = juce::String::repeatedString ("x", 400);
            records.push_back (r);
        }
        db.addFilesBatch (records);
        SqliteDatabaseTestAccess::execute (db, "DELETE FROM midi_files WHERE id > 10");
        db.checkpointWAL();
    }

    // Declared first and so destroyed last: the folder outlives the database that is open inside
    // it.
    TestHelpers::ScratchFolder scratch;
    juce::File file = scratch / "library.db";
    SqliteDatabase db;
    int presentId = -1, goneId = -1;
};

struct Recorder
{
    // The handlers capture this, so a recorder must stay where it was built for as long as the
    // worker can deliver.
    explicit Recorder (Worker& worker)
    {
        worker.onMessage = [this] (const juce::String& text) { messages.add (text); };
        worker.onProgress = [this] (double fraction) { progress.push_back (fraction); };
        worker.onFinished = [this] (const Worker::Result& r) { results.push_back (r); };
    }

    juce::StringArray messages;
    std::vector<double> progress;
    std::vector<Worker::Result> results;
};
} // namespace

TEST (DatabaseOptimizer, FullRunCompactsAndFixesFolderFlags)
{
    OptimizerLibrary lib;
    LogCapture log;

    Worker worker;
    Recorder recorder (worker);
    ASSERT_TRUE (worker.start (lib.db));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! recorder.results.empty(); }, 60000));

    const auto& result = recorder.results.front();
    EXPECT_EQ (result.kind, Worker::Result::Kind::completed);
    EXPECT_TRUE (result.compacted);
    EXPECT_LT (result.bytesAfter, result.bytesBefore);
    EXPECT_EQ (result.title(), "Database Optimization Complete");
    EXPECT_TRUE (result.message().contains ("Size before: " + result.before + "\nSize after: " + result.after));
    // Compared as a whole and in order, so a step that is skipped, repeated or moved fails here.
    EXPECT_EQ (recorder.progress, (std::vector<double>{0.15, 0.25, 0.35, 0.45, 0.6, 0.95, 1.0}));
    EXPECT_EQ (recorder.messages[0], "Checking database integrity...");
    EXPECT_EQ (recorder.messages[recorder.messages.size() - 1], "Finalizing...");

    const auto lines = log.get().joinIntoString ("\n");
    EXPECT_TRUE (lines.contains ("Shrink Database: Removed 0 duplicate entries"));
    EXPECT_TRUE (lines.contains ("Folder offline: " + (lib.scratch / "gone").getFullPathName()));

    // What the library file says, read with SQLite directly.
    RawDb raw (lib.file, SQLITE_OPEN_READONLY);
    EXPECT_EQ (raw.text ("PRAGMA integrity_check"), "ok");
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), 10);
    EXPECT_EQ (raw.number ("SELECT is_online FROM watched_folders WHERE id = " + juce::String (lib.goneId)), 0);
    EXPECT_EQ (raw.number ("SELECT is_online FROM watched_folders WHERE id = " + juce::String (lib.presentId)), 1);
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM watched_folders"), 2); // offline folders are kept
    // No free page is left, although the 990 deleted rows had freed some: the file really was
    // rewritten.
    EXPECT_EQ (raw.number ("PRAGMA freelist_count"), 0);

    // The folder comes back: the next run brings it online again.
    (lib.scratch / "gone").createDirectory();
    // Cleared first, or the wait below would be satisfied at once by the result of the first run.
    recorder.results.clear();
    ASSERT_TRUE (worker.start (lib.db));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! recorder.results.empty(); }, 60000));
    EXPECT_TRUE (log.get().joinIntoString ("\n").contains ("Folder back online: " + (lib.scratch / "gone").getFullPathName()));
    EXPECT_EQ (raw.number ("SELECT is_online FROM watched_folders WHERE id = " + juce::String (lib.goneId)), 1);
}

TEST (DatabaseOptimizer, ClosedDatabaseStopsAtTheIntegrityCheck)
{
    // Never opened, so the run ends at its first step, and progress stops at 0.15, the first of
    // the seven fractions of a full run.
    SqliteDatabase closed;
    Worker worker;
    Recorder recorder (worker);
    ASSERT_TRUE (worker.start (closed));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! recorder.results.empty(); }));
    EXPECT_EQ (recorder.results[0].kind, Worker::Result::Kind::integrityFailure);
    EXPECT_EQ (recorder.results[0].title(), "Database Integrity Issue");
    EXPECT_EQ (recorder.progress, std::vector<double>{0.15});
}

TEST (DatabaseOptimizer, SizeTexts)
{
    Worker::Result r;
    r.before = DatabaseMaintenance::sizeText (10485760);
    r.after = DatabaseMaintenance::sizeText (8388608);
    // 10485760 - 8388608 = 2097152 bytes, which is 2.0 MB at 1048576 bytes to the MB.
    r.reclaimed = DatabaseMaintenance::sizeText (10485760 - 8388608);
    EXPECT_EQ (r.before, "10.0 MB");
    EXPECT_EQ (r.after, "8.0 MB");
    EXPECT_EQ (r.reclaimed, "2.0 MB");
    // Without compaction there is no size after to compare with, so the message ends with one
    // size, the one from before.
    r.compacted = false;
    EXPECT_EQ (r.title(), "Optimization Partially Complete");
    EXPECT_TRUE (r.message().endsWith ("Size: 10.0 MB"));
}

TEST (DatabaseOptimizer, CancelAndQuitMidRunLeaveTheLibraryIntact)
{
    OptimizerLibrary lib;
    {
        Worker worker;
        Recorder recorder (worker);
        ASSERT_TRUE (worker.start (lib.db));
        // Sent right after the start, so the worker may be at any step when it sees the cancel.
        worker.cancel();
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return ! recorder.results.empty(); }, 60000));
        // Either it was caught between steps or the run had already got to the end.
        const auto kind = recorder.results[0].kind;
        EXPECT_TRUE (kind == Worker::Result::Kind::cancelled || kind == Worker::Result::Kind::completed);
        EXPECT_FALSE (worker.isRunning());
    }

    int finished = 0;
    for (int i = 0; i < 3; ++i)
    {
        Worker worker;
        worker.onFinished = [&] (const Worker::Result&) { ++finished; };
        ASSERT_TRUE (worker.start (lib.db));
        // Leaving the scope is the quit: it cancels and joins before the database could go.
    }
    // A finished message posted by one of the three destroyed workers would be handled here and
    // raise the count.
    TestHelpers::settle (50);
    EXPECT_EQ (finished, 0);

    // Closed first, so the check that follows judges the file as it stands without the library's
    // own connection.
    lib.db.closeDatabase();
    RawDb raw (lib.file, SQLITE_OPEN_READONLY);
    EXPECT_EQ (raw.text ("PRAGMA integrity_check"), "ok");
    EXPECT_EQ (raw.number ("SELECT COUNT(*) FROM midi_files"), 10);
}
