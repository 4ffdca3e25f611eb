/*
 * Runs folder removal against a scratch database and checks which rows go and which stay. The
 * cases start from the plain delete by path, go on to removeFolder with its cleanup of rows whose
 * folder id is no longer watched, and end with the worker that reports back on the message thread.
 * What a row's fate hangs on is both its path and the folder id stored with it, so the cases set
 * the two independently.
 */
#include "library/LibraryTestSupport.h"
#include "library/OrphanRows.h"
#include "library/folders/FolderRemovalWorker.h"
#include "MessageLoopSettle.h"

namespace
{
// Each case gets its own database in a scratch folder. The folders and files are rows only: none
// of the paths needs to exist on disk.
struct FolderRemovalFixture : public ::testing::Test
{
    TestHelpers::ScratchFolder scratch;
    SqliteDatabase db;

    FolderRemovalFixture() { db.openDatabase (scratch / "library.db"); }

    int addFolder (const juce::String& path, bool enabled = true)
    {
        WatchedFolder folder;
        folder.folderPath = path;
        folder.enabled = enabled;
        return db.addWatchedFolder (folder);
    }

    void addRow (const juce::String& path, int folderId)
    {
        MidiFileRecord record;
        record.filePath = path;
        record.fileName = juce::File (path).getFileName();
        record.watchedFolderId = folderId;
        // A rating is something a rescan of the file could not bring back, so a case can tell a
        // kept row from one deleted and added again.
        record.rating = 3;
        ASSERT_GT (db.addFile (record), 0) << path;
    }

    bool has (const juce::String& path) { return db.getFileByPath (path) != nullptr; }
};
} // namespace

// The names hold _ and %, which an SQL LIKE pattern reads as wildcards: taken that way, "Dr_ms"
// would also match "Drums" and "100%" would match "100x". The other siblings differ by case or by
// a longer name.
TEST_F (FolderRemovalFixture, PathDeleteIsExactAndTouchesNoSibling)
{
    const int other = addFolder ("/m");
    for (auto path : {"/m/Dr_ms", "/m/Dr_ms/a.mid", "/m/Dr_ms/sub/b.mid", "/m/Drums/c.mid", "/m/Dr_ms 2/d.mid",
                      "/m/dr_ms/e.mid", "/m/Dr_msX/f.mid", "/m/100%/g.mid", "/m/100x/h.mid"})
        addRow (path, other);

    // The trailing slash makes no difference: the row at the path itself goes along with the two
    // below it, which makes 3. The owner is not asked here, since all these rows belong to the
    // watched "/m"; removeFolder is the one that spares such rows.
    EXPECT_EQ (FolderRemovalWorker::deleteRowsUnderPath (db, "/m/Dr_ms/"), 3);
    for (auto gone : {"/m/Dr_ms", "/m/Dr_ms/a.mid", "/m/Dr_ms/sub/b.mid"})
        EXPECT_FALSE (has (gone)) << gone;
    for (auto kept : {"/m/Drums/c.mid", "/m/Dr_ms 2/d.mid", "/m/dr_ms/e.mid", "/m/Dr_msX/f.mid"})
        EXPECT_TRUE (has (kept)) << kept;

    EXPECT_EQ (FolderRemovalWorker::deleteRowsUnderPath (db, "/m/100%"), 1);
    EXPECT_TRUE (has ("/m/100x/h.mid"));
}

TEST_F (FolderRemovalFixture, RemovalKeepsOtherFoldersAndNeverCleansUpWithoutFolders)
{
    const int drums = addFolder ("/m/Drums");
    // A disabled folder still owns its rows, so the cleanup must count it among the watched ones.
    const int disabled = addFolder ("/m/Keys", false);
    addRow ("/m/Drums/a.mid", drums);
    addRow ("/m/Keys/b.mid", disabled);
    insertOrphanRow (db, "/old/c.mid", 999); // a folder removed long ago

    const auto outcome = FolderRemovalWorker::removeFolder (&db, "/m/Drums");
    EXPECT_TRUE (outcome.error.isEmpty()) << outcome.error;
    EXPECT_TRUE (outcome.cleanedUp);
    EXPECT_FALSE (has ("/m/Drums/a.mid"));
    EXPECT_TRUE (has ("/m/Keys/b.mid"));
    EXPECT_FALSE (has ("/old/c.mid"));

    // The usual flow: the panel removed the folder row itself; rows left under its
    // path (stored before the foreign key) go by path.
    db.removeWatchedFolder (disabled);
    // The row is put in after its folder has gone, so its id points at nothing and only its path
    // ties it to "/m/Keys".
    insertOrphanRow (db, "/m/Keys/again.mid", disabled);
    insertOrphanRow (db, "/old/d.mid", 998);
    const auto last = FolderRemovalWorker::removeFolder (&db, "/m/Keys");
    // With the folder row gone there is no folder left to count files for, so the one deletion
    // shows up in rowsDeletedByPath instead.
    EXPECT_EQ (last.folderFileCount, 0);
    EXPECT_EQ (last.rowsDeletedByPath, 1);
    EXPECT_FALSE (last.cleanedUp); // no folder is watched now: an empty list deletes nothing
    EXPECT_TRUE (has ("/old/d.mid"));
}

TEST_F (FolderRemovalFixture, RemovingANestedFolderKeepsTheRowsItsParentStillWatches)
{
    // "/m/Keys/Pads" was added as a folder of its own while "/m/Keys" already held its files.
    const int keys = addFolder ("/m/Keys");
    // Three rows lie below the same path with different owners: the parent, the nested folder and
    // an id that no folder has. Only the last may go when the nested folder is removed.
    const int pads = addFolder ("/m/Keys/Pads");
    addRow ("/m/Keys/Pads/rated.mid", keys);
    addRow ("/m/Keys/Pads/own.mid", pads);
    insertOrphanRow (db, "/m/Keys/Pads/left.mid", 997);

    // As the panel does: the folder row goes first, then the worker runs.
    ASSERT_TRUE (db.removeWatchedFolder (pads));
    const auto outcome = FolderRemovalWorker::removeFolder (&db, "/m/Keys/Pads");
    EXPECT_TRUE (outcome.error.isEmpty()) << outcome.error;

    const auto kept = db.getFileByPath ("/m/Keys/Pads/rated.mid");
    ASSERT_NE (kept, nullptr) << "a file the parent folder still watches stays with its rating";
    EXPECT_EQ (kept->rating, 3);
    EXPECT_TRUE (has ("/m/Keys/Pads/own.mid")); // handed to the folder around it
    EXPECT_FALSE (has ("/m/Keys/Pads/left.mid"));
}

TEST_F (FolderRemovalFixture, FailuresEndTheRemovalWithoutThrowingOrDeleting)
{
    const int keys = addFolder ("/m/Keys");
    addRow ("/m/Keys/b.mid", keys);
    insertOrphanRow (db, "/old/c.mid", 999);

    EXPECT_FALSE (FolderRemovalWorker::removeFolder (nullptr, "/m/Keys").error.isEmpty());

    // From here on the database cannot be used. The removal has to end with an outcome rather than
    // an exception, and the delete by path answers -1, which keeps a failure apart from 0 rows
    // found.
    db.getConnectionPool().shutdown();
    FolderRemovalWorker::Outcome outcome;
    EXPECT_NO_THROW (outcome = FolderRemovalWorker::removeFolder (&db, "/m/Other"));
    EXPECT_FALSE (outcome.cleanedUp);
    EXPECT_EQ (FolderRemovalWorker::deleteRowsUnderPath (db, "/m/Keys"), -1);
}

TEST_F (FolderRemovalFixture, WorkerReportsOnTheMessageThread)
{
    const int drums = addFolder ("/m/Drums");
    addFolder ("/m/Keys");
    addRow ("/m/Drums/a.mid", drums);

    // Set last in the callback, after the outcome is copied, so that once it reads true the copy
    // is complete.
    std::atomic<bool> reported{false};
    FolderRemovalWorker::Outcome seen;
    {
        FolderRemovalWorker worker (&db);
        worker.start ("/m/Drums", [&] (const FolderRemovalWorker::Outcome& o) {
            EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
            seen = o;
            reported = true;
        });
        // The report needs a running message loop to arrive, so the loop is pumped while the
        // worker is still alive.
        EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return reported.load(); }));
    }
    EXPECT_EQ (seen.path, "/m/Drums");
    EXPECT_FALSE (has ("/m/Drums/a.mid"));

    // A worker that goes before its report arrives drops the report.
    bool late = false;
    {
        FolderRemovalWorker worker (&db);
        worker.start ("/m/Keys", [&] (const FolderRemovalWorker::Outcome&) { late = true; });
    }
    // Pumps the loop a little longer, so that a report still waiting in the queue would show up
    // before the flag is read.
    TestHelpers::settle (50);
    EXPECT_FALSE (late);
}
