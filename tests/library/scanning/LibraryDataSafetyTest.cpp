/*
 * Checks that scanning, batch writes, clean-up and file operations neither drop library rows
 * wrongly nor overwrite what the user entered, and that they leave files outside the watched
 * folders alone. A typical test builds a scratch library, brings disk or database into an awkward
 * state, runs the real operation and reads the rows back. Rescans go through performScan, which
 * has finished when it returns, so its counters can be read right after. Where another program's
 * view matters, a second connection or the sqlite3 tool changes the same database file. Tests that
 * alter process-wide state, such as the descriptor limit or the working folder, put it back.
 */
#include "library/scanning/FileScannerService.h"
#include "library/drives/FolderWalk.h"
#include "library/scanning/IncrementalScanner.h"
#include "library/scanning/LibraryFileOperations.h"
#include "library/scanning/MidiFileImport.h"
#include "library/scanning/ScanAndWaitTask.h"
#include "library/scanning/ScanResultWriter.h"
#include "library/LibraryScanFixture.h"
#include "library/LibraryTestSupport.h"
#include "platform/FileNameBytes.h"

#include <gtest/gtest.h>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace LibraryTest;

namespace
{
/** Runs the sqlite3 tool on the library (no shell) and gives its output. */
juce::String sqliteTool (const juce::File& library, const juce::String& sql)
{
    // A separate process brings its own connection, so its statements meet the same file locking
    // as another running instance would. The SQL is one argument of the list, so quotes in it need
    // no escaping.
    juce::ChildProcess tool;
    // The timeout lets the tool wait up to 5 seconds for a lock held by a scan instead of failing
    // at once as busy.
    if (! tool.start (juce::StringArray{"sqlite3", "-cmd", ".timeout 5000", library.getFullPathName(), sql}))
        return "(sqlite3 did not start)";
    // Reading to the end comes before waiting: a child that fills the pipe would block until
    // someone reads it. Trimming drops the final newline, so callers can compare with plain text
    // such as "1".
    const auto output = tool.readAllProcessOutput().trim();
    tool.waitForProcessToFinish (10000);
    return output;
}

// The task borrows the database and the scanner by pointer, so both must outlive it. The tests
// therefore declare the fixture and the scanner before the task.
ScanAndWaitTask rescanOf (LibraryScanFixture& lib, FileScannerService& scanner)
{
    ScanAndWaitTask task;
    task.database = &lib.database;
    task.scanner = &scanner;
    task.folders = {lib.folder.getFullPathName()};
    return task;
}
} // namespace

//==============================================================================
TEST (LibraryDataSafety, PathsThatCannotBeReachedNowKeepTheirRows)
{
    // One way to make a folder that exists by name but whose contents cannot be seen. The function
    // gets the fixture because the folder has to be placed inside that run's own library.
    struct Case
    {
        const char* name;
        std::function<juce::File (LibraryScanFixture&)> makeUnreachableFolder;
    };

    const Case cases[] = {
        {"link to an unplugged drive (ENOENT)",
         [] (LibraryScanFixture& lib) {
             const auto drive = lib.scratch / "Drive";
             const auto link = lib.folder.getChildFile ("OnDrive");
             drive.createDirectory();
             symlink (drive.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8());
             // Removing the target after linking leaves the link behind. The entry is still listed
             // in the library folder, but following it fails with ENOENT, the same code a deleted
             // file gives.
             drive.deleteRecursively();
             return link;
         }},
        {"link to a dropped share (ELOOP)",
         [] (LibraryScanFixture& lib) {
             const auto link = lib.folder.getChildFile ("Share");
             // The link names itself, so resolving it never ends and the system gives up with
             // ELOOP.
             symlink (link.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8());
             return link;
         }},
        {"nested mount point with nothing mounted",
         [] (LibraryScanFixture& lib) {
             // Listing this folder succeeds and returns nothing, so unlike the two links there is
             // no error code to go by. The emptiness itself has to count as a sign that the
             // contents may be elsewhere.
             const auto mountPoint = lib.folder.getChildFile ("Sub/Volume");
             mountPoint.createDirectory();
             return mountPoint;
         }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new fixture for each case keeps the links and rows of one case out of the next.
        LibraryScanFixture lib;
        lib.storeRow (lib.addMidi ("kept.mid").getFullPathName());
        // Gives Sub a real file, so that in the mount point case Sub itself is not empty and only
        // Sub/Volume is in doubt.
        lib.addMidi ("Sub/other.mid");
        const auto unreachable = c.makeUnreachableFolder (lib);
        const auto remote = unreachable.getChildFile ("Deep/remote.mid");
        // Only the row is made, never the file. The record carries user fields, which the last
        // check of the loop looks for again.
        ASSERT_GT (lib.database.addFile (userRecord (remote.getFullPathName(), lib.folderId)), 0);

        // A false answer means "not proven gone", not "exists". Removal needs proof, so a doubtful
        // path has to answer false for the file and for its folder.
        EXPECT_FALSE (FolderWalk::isKnownMissingFile (remote));
        EXPECT_FALSE (FolderWalk::isKnownMissingFolder (remote.getParentDirectory()));

        // The walk reaches the same verdict from the other side: it remembers where it could not
        // look, and a stored path below such a place must be recognised by its text.
        const auto walk = FolderWalk::findMidiFiles (lib.folder);
        EXPECT_TRUE (walk.isUnderUnreachablePath (remote.getFullPathName()));

        // The incremental analysis and the full rescan further down each decide on removals, so
        // both are checked against the same row.
        const auto changes = IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, nullptr);
        EXPECT_TRUE (changes.deletedPaths.isEmpty()) << changes.deletedPaths.joinIntoString (", ");

        FileScannerService scanner;
        auto task = rescanOf (lib, scanner);
        // The first callback takes progress and ignores it; the second is asked whether to stop,
        // and its constant false lets the scan run to the end.
        task.performScan ([] (double, const juce::String&) {}, [] { return false; });
        EXPECT_EQ (task.filesRemoved, 0);

        // A removal count of zero would not show a row that was emptied or replaced, so the row is
        // read back and its user fields are compared.
        const auto row = lib.database.getFileByPath (remote.getFullPathName());
        ASSERT_NE (row, nullptr);
        expectUserFieldsKept (*row);
    }
}

// An unreadable folder must not look like an empty one, or the rows of the files below it would
// seem to be out of date.
TEST (LibraryDataSafety, AWalkWithNoDescriptorsLeftCountsTheFoldersItCouldNotRead)
{
    LibraryScanFixture lib;
    lib.addMidi ("Sub/here.mid");

    rlimit previous{};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &previous), 0);
    // The lowest free descriptor becomes the limit: the next open fails with EMFILE.
    const int lowestFree = dup (0);
    ASSERT_GE (lowestFree, 0);
    close (lowestFree);
    // Only the soft limit is changed. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    rlimit lowered = previous;
    // The limit is one above the highest number allowed. If descriptors 0 to 6 are open, dup
    // returns 7, and a limit of 7 permits 0 to 6, which are all in use.
    lowered.rlim_cur = (rlim_t) lowestFree;
    ASSERT_EQ (setrlimit (RLIMIT_NOFILE, &lowered), 0);
    // Nothing may come between lowering and restoring the limit except the walk. The expectations
    // wait until afterwards, because reporting a failure could itself need a descriptor.
    const auto starved = FolderWalk::findMidiFiles (lib.folder);
    setrlimit (RLIMIT_NOFILE, &previous);

    // The count is 1, not 2, because the library folder itself cannot be opened, so the walk never
    // learns that Sub exists.
    EXPECT_EQ (starved.foldersNotListed, 1);
    EXPECT_TRUE (starved.midiFiles.isEmpty());
    // The path lies two levels below the folder that failed, so the verdict has to hold for
    // everything beneath it, not just for its direct children.
    EXPECT_TRUE (starved.isUnderUnreachablePath (lib.folder.getChildFile ("Sub/here.mid").getFullPathName()));

    // The same tree with the limit restored gives no failure and one file, which shows that the
    // shortage alone caused the result above.
    const auto walk = FolderWalk::findMidiFiles (lib.folder);
    EXPECT_EQ (walk.foldersNotListed, 0);
    EXPECT_EQ (walk.midiFiles.size(), 1);
}

// The full rescan counts what it could not list, so its summary is no false all-clear,
// and the files it could not see keep their rows.
TEST (LibraryDataSafety, ARescanWithNoDescriptorsLeftCountsTheFolderAndKeepsItsRows)
{
    LibraryScanFixture lib;
    lib.addMidi ("Sub/here.mid");
    FileScannerService scanner;
    auto task = rescanOf (lib, scanner);
    // Twice: the sanitizer's first look at an object's type reads the process's memory
    // map, which it cannot open once the descriptors are gone.
    for (int scan = 0; scan < 2; ++scan)
        task.performScan ([] (double, const juce::String&) {}, [] { return false; });
    ASSERT_EQ (task.foldersNotListed, 0);
    // The row has to be there before the starved scan, otherwise the later check that it survived
    // would prove nothing.
    ASSERT_NE (lib.database.getFileByPath (lib.folder.getChildFile ("Sub/here.mid").getFullPathName()), nullptr);

    rlimit previous{};
    ASSERT_EQ (getrlimit (RLIMIT_NOFILE, &previous), 0);
    const int lowestFree = dup (0);
    ASSERT_GE (lowestFree, 0);
    close (lowestFree);
    rlimit lowered = previous;
    lowered.rlim_cur = (rlim_t) lowestFree;
    ASSERT_EQ (setrlimit (RLIMIT_NOFILE, &lowered), 0);
    // This third scan sees no files at all while the database still holds one. A scan that
    // compared the two lists without regard to failed folders would remove the row.
    task.performScan ([] (double, const juce::String&) {}, [] { return false; });
    setrlimit (RLIMIT_NOFILE, &previous);

    EXPECT_EQ (task.foldersNotListed, 1);
    EXPECT_EQ (task.filesRemoved, 0);
    EXPECT_NE (lib.database.getFileByPath (lib.folder.getChildFile ("Sub/here.mid").getFullPathName()), nullptr);
}

// The counterpart to the tests above: caution about unreachable paths must not go so far that rows
// of deleted files stay for good.
TEST (LibraryDataSafety, FilesGoneFromAReachableFolderStillGo)
{
    LibraryScanFixture lib;
    // This file keeps Sub from being empty. An empty Sub could be a mount point with nothing
    // mounted, and gone.mid would then not count as known missing.
    lib.addMidi ("Sub/here.mid");
    const auto gone = lib.folder.getChildFile ("Sub/gone.mid").getFullPathName();
    // Here the whole folder is absent, not just the file. The nearest folder that exists is the
    // library folder, which can be listed and does not contain Removed.
    const auto goneFolder = lib.folder.getChildFile ("Removed/x.mid").getFullPathName();
    lib.storeRow (gone);
    lib.storeRow (goneFolder);

    EXPECT_TRUE (FolderWalk::isKnownMissingFile (juce::File (gone)));
    EXPECT_TRUE (FolderWalk::isKnownMissingFile (juce::File (goneFolder)));

    const auto changes = IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, nullptr);
    // The two stored paths are reported. The file here.mid has no row yet, so it is new to the
    // library and adds nothing to this count.
    EXPECT_EQ (changes.deletedPaths.size(), 2);
}

//==============================================================================
TEST (LibraryDataSafety, RescanKeepsEditsMadeMeanwhileFromAnotherConnection)
{
    LibraryScanFixture lib;
    const auto first = lib.addMidi ("a.mid");
    const auto second = lib.addMidi ("b.mid");
    ASSERT_GT (lib.database.addFile (userRecord (first.getFullPathName(), lib.folderId)), 0);
    ASSERT_GT (lib.database.addFile (userRecord (second.getFullPathName(), lib.folderId)), 0);
    const auto dbFile = lib.scratch / "library.db";

    // Another instance edits the first file while the rescan works on the second:
    // the first one's row was already read and its update is waiting in the batch.
    FileScannerService scanner;
    auto task = rescanOf (lib, scanner);
    // Counts how often the scan asks whether to stop. That callback runs inside the scan, which
    // makes it a hook for doing something at a fixed point without a second thread.
    int asked = 0;
    juce::String editResult;
    task.performScan ([] (double, const juce::String&) {}, [&] {
        // The edit runs once, at the fourth question. The number depends on how often performScan
        // asks, so a change there can move the edit away from the moment described above, and this
        // number must then move with it.
        if (++asked == 4)
            editResult = sqliteTool (dbFile, "UPDATE midi_files SET rating = 5, description = 'edited', play_count = 9, "
                                             "genre = 'Jazz' WHERE file_name = 'a.mid'; SELECT changes();");
        return false; });
    // The tool prints the number of changed rows. A "1" proves both that the hook was reached and
    // that the edit got past the scan's locks.
    ASSERT_EQ (editResult, "1");
    EXPECT_FALSE (task.failed());

    // The first four values come from the edit. The genre source and the date were not part of it
    // and must still be those of the stored record, so neither the scan nor the edit may reset
    // them.
    EXPECT_EQ (sqliteTool (dbFile, "SELECT rating, description, play_count, genre, genre_source, date_added "
                                   "FROM midi_files WHERE file_name = 'a.mid'"),
               "5|edited|9|Jazz|manual|1000");
    // The second file was not edited, so its row shows the values it was stored with. The rescan
    // analysed it as well and must have left these columns out of its update.
    EXPECT_EQ (sqliteTool (dbFile, "SELECT rating, description, play_count, last_played, octave_offset "
                                   "FROM midi_files WHERE file_name = 'b.mid'"),
               "4|my notes|3|123456|2");

    // The analysis did arrive.
    EXPECT_EQ (sqliteTool (dbFile, "SELECT note_count FROM midi_files WHERE file_name = 'a.mid'"), "8");
}

// Analysis works on a copy of the row that may be old by the time it is written, so the update
// must leave out the columns the user can change.
TEST (LibraryDataSafety, AnalysisWritesNeverCarryUserColumns)
{
    Library lib;
    const auto id = lib.db->addFile (userRecord ("/music/Main/a.mid", lib.folderId));
    ASSERT_GT (id, 0);

    // A stale copy of the row, read before the user's edit.
    auto stale = *lib.db->getFileById (id);
    ASSERT_TRUE (lib.db->updateRating (id, 1));
    ASSERT_TRUE (lib.db->updateDescriptionByPath (stale.filePath, "newer notes"));
    // Counts one playback, raising the stored play count from 3 to 4 while the stale copy keeps 3.
    ASSERT_TRUE (lib.db->updatePlaybackTracking (id));

    stale.tempo = 140;
    stale.key = "A minor";
    stale.lastModified = 777;
    // The whole stale record is handed over, including the old rating, notes and play count. Only
    // the three values just set are expected to arrive.
    ASSERT_TRUE (lib.db->updateFilesBatch ({stale}));
    // The stamp comes after the batch, so 888 must replace the 777 written a moment before.
    ASSERT_TRUE (lib.db->stampLastModified (stale.filePath, 888));
    // No row has this path. The call has to report that nothing was stamped instead of passing it
    // off as success.
    EXPECT_FALSE (lib.db->stampLastModified ("/music/Main/none.mid", 1));

    const auto row = lib.db->getFileById (id);
    EXPECT_EQ (row->tempo, 140);
    EXPECT_EQ (row->key, "A minor");
    EXPECT_EQ (row->lastModified, 888);
    EXPECT_EQ (row->rating, 1);
    EXPECT_EQ (row->description, "newer notes");
    // Would be 3 again if the batch had written back the copy's play count.
    EXPECT_EQ (row->playCount, 4);
}

// A scan can send a path that is already stored. Adding it must then act as an update of the
// analysis, through the single call and the batch call alike.
TEST (LibraryDataSafety, AddingAStoredPathAgainKeepsEveryUserColumn)
{
    Library lib;
    const auto path = juce::String ("/music/Main/a.mid");

    for (const bool batch : {false, true})
    {
        SCOPED_TRACE (batch ? "addFilesBatch" : "addFile");
        // The second pass would otherwise find the row of the first and would not start from a
        // newly added record. In the first pass there is nothing to remove.
        lib.db->removeFileByPath (path);
        const auto id = lib.db->addFile (userRecord (path, lib.folderId));
        ASSERT_GT (id, 0);

        // What a second scan of the folder sends: fresh analysis, default user fields.
        auto again = makeRecord (path, lib.folderId);
        again.tempo = 90;
        again.dateAdded = juce::Time::currentTimeMillis();
        again.genre = "House";
        again.genreSource = "auto";

        const auto newId = batch ? lib.db->addFilesBatch ({again}).at (0) : lib.db->addFile (again);
        // An unchanged id shows that the row was updated in place. Deleting and inserting again
        // would give up the user's columns and break anything that refers to the row by id.
        EXPECT_EQ (newId, id);

        const auto row = lib.db->getFileById (id);
        ASSERT_NE (row, nullptr);
        EXPECT_EQ (row->tempo, 90);
        expectUserFieldsKept (*row);
    }
}

//==============================================================================
TEST (LibraryDataSafety, CleanupKeepsRowsOfFoldersThatAreDisabledOrStillThere)
{
    TestHelpers::ScratchFolder scratch;
    Library lib;
    const auto onDisk = scratch / "OnDisk";
    onDisk.createDirectory();

    // This folder and the missing one further down are both absent from the disk. They differ in
    // being disabled or enabled, and that alone must decide the fate of their rows.
    const int disabledId = lib.db->addWatchedFolder (makeFolder ("/nowhere/Disabled"));
    // The stored folder is read back before the change, so the update carries the id the database
    // gave it.
    auto disabled = *lib.db->getWatchedFolderByPath ("/nowhere/Disabled");
    disabled.enabled = false;
    lib.db->updateWatchedFolder (disabled);
    const int onDiskId = lib.db->addWatchedFolder (makeFolder (onDisk.getFullPathName()));
    const int missingId = lib.db->addWatchedFolder (makeFolder ("/nowhere/Missing"));

    lib.add ("main.mid");
    lib.db->addFile (makeRecord ("/nowhere/Disabled/d.mid", disabledId));
    lib.db->addFile (makeRecord (onDisk.getFullPathName() + "/o.mid", onDiskId));
    lib.db->addFile (makeRecord ("/nowhere/Missing/m.mid", missingId));

    // What the start-up passes: the enabled folders only, and one of them left out.
    auto enabled = lib.db->getEnabledWatchedFolders();
    // Leaves just /music/Main in the list. OnDisk and Missing are enabled in the database but not
    // in the list, so the clean-up cannot take absence from the list as proof that a folder is
    // gone.
    enabled.erase (std::remove_if (enabled.begin(), enabled.end(), [] (const WatchedFolder& f) { return f.folderPath != "/music/Main"; }),
                   enabled.end());
    // The list says which folders to keep without question; the function passed along is what
    // tells a folder that is really gone from one that is merely not listed.
    lib.db->cleanupOrphanedFiles (enabled, FolderWalk::isKnownMissingFolder);

    EXPECT_NE (lib.db->getFileByPath ("/nowhere/Disabled/d.mid"), nullptr);
    EXPECT_NE (lib.db->getFileByPath (onDisk.getFullPathName() + "/o.mid"), nullptr);
    // The one row to go: its folder is enabled, not in the list and known to be missing.
    EXPECT_EQ (lib.db->getFileByPath ("/nowhere/Missing/m.mid"), nullptr);
    // Four rows were added and one went. The third survivor is main.mid, whose folder was in the
    // list.
    EXPECT_EQ (lib.db->getTotalFileCount(), 3);
}

//==============================================================================
TEST (LibraryDataSafety, AFailedWriteStopsTheRescanAndSaysWhy)
{
    // The flag says whether the files already have rows. With rows the scan has to update, without
    // them it has to insert, so each trigger meets the kind of write it refuses.
    struct Case
    {
        const char* trigger;
        bool knownFile;
    };

    // A trigger that raises ABORT makes SQLite fail the statement with the given text, which
    // imitates a full disk without having to fill one.
    const Case cases[] = {
        {"CREATE TRIGGER refuse BEFORE INSERT ON midi_files BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END", false},
        {"CREATE TRIGGER refuse BEFORE UPDATE ON midi_files BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END", true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.trigger);
        LibraryScanFixture lib;
        for (int i = 0; i < 3; ++i)
        {
            const auto file = lib.addMidi ("f" + juce::String (i) + ".mid");
            if (c.knownFile)
                lib.storeRow (file.getFullPathName());
        }
        {
            // The trigger is stored in the database file, so the scan's own connection runs into
            // it. The block ends the raw connection's life before the scan starts.
            RawDb raw (lib.scratch / "library.db", SQLITE_OPEN_READWRITE);
            ASSERT_TRUE (raw.exec (c.trigger)) << raw.lastError;
        }

        FileScannerService scanner;
        auto task = rescanOf (lib, scanner);
        juce::StringArray texts;
        task.performScan ([&] (double, const juce::String& text) { texts.add (text); }, [] { return false; });

        EXPECT_TRUE (task.failed());
        EXPECT_TRUE (task.errorMessage.startsWith ("Scan stopped: the library could not")) << task.errorMessage;
        EXPECT_TRUE (task.errorMessage.contains ("disk is full")) << task.errorMessage;
        // The reason must also be the last progress text, so that a later summary does not cover
        // it up.
        EXPECT_EQ (texts[texts.size() - 1], task.errorMessage);
        // The files were found and read, but a file counts as added only once its row is written.
        EXPECT_EQ (task.filesAdded, 0);
    }
}

//==============================================================================
TEST (LibraryDataSafety, ALibraryThatCannotBeOpenedSaysWhy)
{
    TestHelpers::ScratchFolder scratch;

    // The file is made by a function, so each one is built when its turn comes. The reason is a
    // part of the message, not the whole of it.
    struct Case
    {
        const char* name;
        std::function<juce::File()> make;
        const char* reason;
    };

    const Case cases[] = {
        {"damaged", [&] {
             const auto file = scratch / "damaged.db";
             // The 15 characters repeated 100 times give 1500 bytes, well beyond the 100 bytes of
             // an SQLite header, so the file is judged by its wrong content and not by being too
             // short.
             file.replaceWithText (juce::String::repeatedString ("not a database ", 100));
             return file;
         },
         "damaged"},
        {"newer format", [&] {
             const auto file = scratch / "newer.db";
             {
                 // A table has to be created, because SQLite writes no header for a database
                 // without content. The block closes the connection, so the bytes read next are
                 // complete.
                 RawDb raw (file);
                 raw.exec ("CREATE TABLE t(x)");
             }
             juce::MemoryBlock bytes;
             file.loadFileAsData (bytes);
             // Bytes 18 and 19 of the header hold the write and read format versions. SQLite knows
             // 1 for the rollback journal and 2 for the write-ahead log, so 3 reads as a later
             // format.
             static_cast<uint8_t*> (bytes.getData())[18] = 3;
             static_cast<uint8_t*> (bytes.getData())[19] = 3;
             file.replaceWithData (bytes.getData(), bytes.getSize());
             return file;
         },
         "newer format"},
        {"folder is a file", [&] {
             // A plain file stands where the path needs a folder, so the library's folder can
             // neither be opened nor created.
             const auto blocker = scratch / "blocker";
             blocker.replaceWithText ("x");
             return blocker.getChildFile ("lib.db");
         },
         "folder is a file"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Starts before the database is opened and is new for each case, so the later count covers
        // this one attempt.
        LogCapture log;
        SqliteDatabase db;
        EXPECT_FALSE (db.openDatabase (c.make()));
        const auto message = db.getLastError().describe();
        EXPECT_TRUE (message.startsWith ("Failed to initialize connection pool: ")) << message;
        EXPECT_TRUE (message.contains (c.reason)) << message;
        // Exactly one log line: the failure must not go unrecorded, nor be repeated by each layer
        // that passes it on.
        EXPECT_EQ (log.count (message), 1);
    }

    // Root may open a file whatever its permission bits say, so as root this part would fail
    // without telling anything.
    if (geteuid() != 0)
    {
        const auto locked = scratch / "locked.db";
        {
            RawDb raw (locked);
            raw.exec ("CREATE TABLE t(x)");
        }
        // Comes after the block above, since the database has to be written before access to it is
        // taken away.
        chmod (locked.getFullPathName().toRawUTF8(), 0);
        SqliteDatabase db;
        EXPECT_FALSE (db.openDatabase (locked));
        EXPECT_TRUE (db.getLastError().describe().contains ("no permission")) << db.getLastError().describe();
        chmod (locked.getFullPathName().toRawUTF8(), 0644);
    }

    // A disk mounted read-only is told as that, for a library there and for one to be made.
    TestHelpers::ReadOnlyDisk disk (scratch / "read-only", [] (const juce::File& folder) {
        RawDb raw (folder.getChildFile ("lib.db"));
        raw.exec ("CREATE TABLE t(x)");
        // A database in write-ahead mode needs helper files beside it even for reading, so on a
        // read-only disk it can fail in another way than lib.db does.
        RawDb logged (folder.getChildFile ("logged.db"));
        logged.exec ("PRAGMA journal_mode=WAL; CREATE TABLE t(x)");
    });
    // The names cover a library that exists, one in write-ahead mode, one that would have to be
    // created, and one whose folder is missing too. Where the disk could not be made ready, this
    // part is skipped.
    if (disk.ready())
        for (const auto* name : {"lib.db", "logged.db", "new.db", "db/new.db"})
        {
            SCOPED_TRACE (name);
            SqliteDatabase db;
            EXPECT_FALSE (db.openDatabase ((scratch / "read-only").getChildFile (name)));
            const auto message = db.getLastError().describe();
            EXPECT_TRUE (message.contains ("read-only disk")) << message;
            // Both troubles stop a write, but changing permissions does not help on a read-only
            // disk, so the message must not suggest it.
            EXPECT_FALSE (message.contains ("no permission")) << message;
        }
}

//==============================================================================
TEST (LibraryDataSafety, FirstFullTextBuildIsNoDamageAndDriftIsCaught)
{
    Library lib;
    for (int i = 0; i < 30; ++i)
        ASSERT_GT (lib.add ("Song " + juce::String (i) + ".mid"), 0);
    // Closed so that the raw connection below can change the schema without the library's own
    // connections in the way.
    lib.db->closeDatabase();

    // An older library: no full-text index yet.
    {
        RawDb raw (lib.file, SQLITE_OPEN_READWRITE);
        // The triggers keep the index in step with midi_files. If they stayed after the index
        // table is dropped, the next write to midi_files would fail on the missing table.
        for (auto* trigger : {"midi_files_ai", "midi_files_ad", "midi_files_au"})
            ASSERT_TRUE (raw.exec (juce::String ("DROP TRIGGER ") + trigger)) << raw.lastError;
        ASSERT_TRUE (raw.exec ("DROP TABLE midi_files_fts")) << raw.lastError;
    }
    {
        LogCapture log;
        ASSERT_TRUE (lib.db->openDatabase (lib.file));
        // A missing index is the normal state of an older library and must not be logged as a
        // damaged one.
        EXPECT_EQ (log.count ("malformed"), 0);
        EXPECT_EQ (log.count ("Building FTS5 index for the first time (30 files)"), 1);
        EXPECT_EQ (lib.db->searchFiles ("Song").size(), 30u);
    }
    lib.db->closeDatabase();

    // Another program renamed a file without the triggers, then put them back: the
    // counts and the triggers look right, the index does not.
    {
        RawDb raw (lib.file, SQLITE_OPEN_READWRITE);
        // The trigger's own SQL is kept, so that it can be put back word for word and the schema
        // looks untouched.
        const auto trigger = raw.text ("SELECT sql FROM sqlite_master WHERE name = 'midi_files_au'");
        ASSERT_TRUE (raw.exec ("DROP TRIGGER midi_files_au"));
        // With the trigger gone, the index still holds "Song 17" while the table says "Zebra".
        // Both still have 30 entries, so comparing counts cannot find the difference.
        ASSERT_TRUE (raw.exec ("UPDATE midi_files SET file_name = 'Zebra.mid' WHERE file_name = 'Song 17.mid'"));
        ASSERT_TRUE (raw.exec (trigger)) << raw.lastError;
    }
    {
        LogCapture log;
        ASSERT_TRUE (lib.db->openDatabase (lib.file));
        EXPECT_EQ (log.count ("FTS5 index rebuilt successfully"), 1);
        // The log line alone would not show that the rebuild read the current names; finding the
        // new name does.
        EXPECT_EQ (lib.db->searchFiles ("Zebra").size(), 1u);
    }
    expectHealthy (lib.file);
}

//==============================================================================
TEST (LibraryDataSafety, FolderReadsTakeExactlyThatFolder)
{
    Library lib;
    // The name begins with the whole text of the other folder, so a prefix test without the
    // separating slash would take its files too.
    const int other = lib.db->addWatchedFolder (makeFolder ("/music/Main2"));
    lib.add ("a.mid");
    lib.add ("Sub/b.mid");
    lib.db->addFile (makeRecord ("/music/Main2/c.mid", other));
    // Differs from the wanted folder in case alone. SQLite's LIKE ignores the case of ASCII
    // letters by default, so a plain LIKE would let this row in.
    lib.db->addFile (makeRecord ("/music/main/d.mid", other));
    // The path is the folder's own, with nothing below it, and must not be returned as one of its
    // files.
    lib.db->addFile (makeRecord ("/music/Main", other));

    for (const auto* folder : {"/music/Main", "/music/Main/"})
    {
        const auto rows = lib.db->readFilesUnderFolder (folder);
        // An empty optional means that the read failed, which is not the same as a folder without
        // files.
        ASSERT_TRUE (rows.has_value());
        juce::StringArray paths;
        for (const auto& r : *rows)
            paths.add (r.filePath);
        // The order is by character code: the capital S of Sub (83) comes before the small a (97).
        EXPECT_EQ (paths.joinIntoString (","), "/music/Main/Sub/b.mid,/music/Main/a.mid");
    }
}

//==============================================================================
TEST (LibraryDataSafety, APlantedNameStandsOnlyForItself)
{
    LibraryScanFixture lib;
    const auto outside = lib.scratch / "outside.mid";
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (outside));
    juce::MemoryBlock outsideBytes;
    ASSERT_TRUE (outside.loadFileAsData (outsideBytes));

    // Three folders down, a name that spells "../../../outside.mid" in overlong UTF-8:
    // decoded the lax way it names the file beside the watched folder.
    const auto deep = lib.folder.getChildFile ("a/b");
    ASSERT_TRUE (deep.createDirectory());
    // In a lax decoder C0 AE gives 2E, a dot, and C0 AF gives 2F, a slash. From a/b the three
    // steps up lead to a, to the library folder and then to the folder that holds it, where
    // outside.mid lies.
    const std::string name = "\xc0\xae\xc0\xae\xc0\xaf\xc0\xae\xc0\xae\xc0\xaf\xc0\xae\xc0\xae\xc0\xaf"
                             "outside.mid";
    // The path is kept as a byte string. To the file system the name is one entry without a slash,
    // and that holds only as long as its bytes are passed on unchanged.
    const auto planted = deep.getFullPathName().toStdString() + "/" + name;
    {
        std::ofstream out (planted, std::ios::binary);
        out.write (static_cast<const char*> (outsideBytes.getData()), (std::streamsize) outsideBytes.getSize());
        ASSERT_TRUE (out.good());
    }
    // Removes the file by its raw bytes however the test ends, since a failed ASSERT returns
    // early. It is declared after the fixture, so it runs before the fixture goes. If the test
    // already deleted the file, unlink just fails and nothing happens.
    struct Unplant
    {
        std::string path;
        ~Unplant() { ::unlink (path.c_str()); }
    } unplant{planted};

    // The text form in which the library is expected to show and store this path. The real bytes
    // remain in planted, for the direct checks on the disk.
    const auto shown = deep.getFullPathName() + "/" + FileNameBytes::decode (name.c_str());

    // The pool's scan stores what it finds, then the full-speed rescan goes over it.
    FileScannerService scanner;
    {
        ScanResultWriter writer (lib.database, lib.folderId);
        bool done = false;
        scanner.scanDirectoryAsync (
            lib.folder, [&] (const MidiFileInfo& info, int, int) { writer.add (info); },
            [&] (int, int) { done = true; });
        // The callbacks refer to the writer and to done, which live in this block, so the block
        // may not end before the scan reports that it is finished.
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return done; }));
        ASSERT_TRUE (writer.finish().wasOk());
    }
    auto task = rescanOf (lib, scanner);
    task.performScan ([] (double, const juce::String&) {}, [] { return false; });

    const auto rows = lib.database.readAllFiles();
    ASSERT_TRUE (rows.has_value());
    // One row after two scans: the rescan must turn the name into the same text as the first scan
    // did, or it would add the file a second time.
    ASSERT_EQ (rows->size(), 1u);
    EXPECT_EQ (rows->front().filePath, shown);
    EXPECT_EQ (rows->front().noteCount, 8); // read by its own bytes
    EXPECT_TRUE (LibraryFileOperations::isInsideFolder (rows->front().filePath, lib.folder.getFullPathName()));

    // Deleting its row deletes the planted file and nothing else.
    const auto deleted = LibraryFileOperations::deleteFiles (lib.database, {{rows->front().id, shown}});
    EXPECT_EQ (deleted.removedPaths, juce::StringArray (shown));
    struct stat info
    {
    };
    // Asks the file system with the raw bytes, so the answer does not rest on the decoding under
    // test.
    EXPECT_NE (::lstat (planted.c_str(), &info), 0);

    // A row naming a file outside every watched folder (one stored before) leaves that
    // file alone, and keeps the row.
    const int strayId = lib.storeRow (outside.getFullPathName());
    // The id and the path match a real row and a real file. The refusal must come from the file's
    // place alone.
    const auto refused = LibraryFileOperations::deleteFiles (lib.database, {{strayId, outside.getFullPathName()}});
    EXPECT_EQ (refused.failedNames, juce::StringArray ("outside.mid"));
    EXPECT_TRUE (refused.removedPaths.isEmpty());
    EXPECT_NE (lib.database.getFileById (strayId), nullptr);
    EXPECT_EQ (LibraryFileOperations::renameFile (lib.database, strayId, outside.getFullPathName(), "renamed").status,
               LibraryFileOperations::RenameStatus::outsideLibrary);

    juce::MemoryBlock after;
    ASSERT_TRUE (outside.loadFileAsData (after));
    // Comparing the bytes also catches a file that was overwritten or replaced, which a check for
    // existence would miss.
    EXPECT_EQ (after, outsideBytes);
}

// The check works on the text of the path, so it can judge a path whose file does not exist.
TEST (LibraryDataSafety, OnlyPathsThatStayInsideAFolderAreInsideIt)
{
    // Dot segments and doubled slashes are refused even where they would lead back inside:
    // /music/./beat.mid names the same file as the first entry, yet it counts as outside. The
    // folder is not inside itself, and /musical merely shares its first letters.
    const std::pair<const char*, bool> cases[] = {
        {"/music/beat.mid", true},
        {"/music/sub/beat.mid", true},
        {"/music/../etc/beat.mid", false},
        {"/music/sub/../../beat.mid", false},
        {"/music/./beat.mid", false},
        {"/music//beat.mid", false},
        {"/music", false},
        {"/musical/beat.mid", false},
        {"music/beat.mid", false},
        {"", false},
    };

    for (const auto& [path, inside] : cases)
        EXPECT_EQ (LibraryFileOperations::isInsideFolder (path, "/music"), inside) << path;

    // A slash at the end of the folder must not be counted twice, or the path would seem to need
    // /music//.
    EXPECT_TRUE (LibraryFileOperations::isInsideFolder ("/music/beat.mid", "/music/"));
}

namespace
{
/** Moves the working folder into a scratch folder for the scope: a path that turns
    relative by mistake would otherwise land wherever the tests run. */
struct WorkingFolderIn
{
    // The member below is initialised before this body runs, so it already holds the old working
    // folder when the change is made.
    explicit WorkingFolderIn (const juce::File& folder) { folder.setAsCurrentWorkingDirectory(); }
    ~WorkingFolderIn() { previous.setAsCurrentWorkingDirectory(); }

    juce::File previous = juce::File::getCurrentWorkingDirectory();
};

// Takes the place of the MIDI analysis during an import. It checks that the file is there and
// fills in the path, so the import tests depend on where files go and not on their content.
bool analyseAnyFile (const juce::File& file, MidiFileInfo& info)
{
    info.filePath = file.getFullPathName();
    return file.existsAsFile();
}
} // namespace

// JUCE treats a path that begins with a tilde as absolute. Handing such a name to getChildFile
// would leave the folder, so the code under test has to join folder and name as text.
TEST (LibraryDataSafety, ANameStartingWithATildeStaysInItsFolder)
{
    LibraryScanFixture lib;
    TestHelpers::ScratchFolder workingFolder;
    // Declared after the scratch folder, so it is destroyed first: the process leaves the folder
    // before the folder is deleted.
    const WorkingFolderIn inScratch (workingFolder.get());
    const auto folderPath = lib.folder.getFullPathName();

    // Typed as the new name of a file.
    const auto beat = lib.addMidi ("beat.mid");
    const int beatId = lib.storeRow (beat.getFullPathName());
    // The new name is given without an extension. The result has to keep .mid, as the expected
    // path shows.
    const auto renamed = LibraryFileOperations::renameFile (lib.database, beatId, beat.getFullPathName(), "~beat");
    ASSERT_EQ (renamed.status, LibraryFileOperations::RenameStatus::renamed);
    EXPECT_EQ (renamed.newPath, folderPath + "/~beat.mid");
    EXPECT_TRUE (FileNameBytes::isFile (folderPath + "/~beat.mid"));
    EXPECT_EQ (lib.database.getFileById (beatId)->filePath, folderPath + "/~beat.mid");

    // The name of a file dropped into a folder: copied from outside, moved from inside.
    const auto desktop = lib.scratch / "Desktop";
    ASSERT_TRUE (desktop.createDirectory());
    // Joined as text for the reason above: getChildFile would not place this name under Desktop.
    const juce::File dropped (desktop.getFullPathName() + "/~dropped.mid");
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (dropped));
    const auto drums = lib.folder.getChildFile ("Drums");
    ASSERT_TRUE (drums.createDirectory());

    const auto copied = MidiFileImport::importFiles (lib.database, {dropped.getFullPathName()}, drums, false, analyseAnyFile, 1);
    EXPECT_EQ (copied.imported, 1);
    ASSERT_EQ (copied.newEntries.size(), 1);
    EXPECT_EQ (copied.newEntries[0].filePath, folderPath + "/Drums/~dropped.mid");
    EXPECT_TRUE (FileNameBytes::isFile (folderPath + "/Drums/~dropped.mid"));

    // The path is already in the library and the move flag is set, so the file is expected to
    // change folders, not to be copied.
    const auto moved = MidiFileImport::importFiles (lib.database, {renamed.newPath}, drums, true, analyseAnyFile, 1);
    EXPECT_TRUE (moved.moved);
    EXPECT_EQ (moved.imported, 1);
    EXPECT_TRUE (FileNameBytes::isFile (folderPath + "/Drums/~beat.mid"));
    // The row is looked up by its old id. A move must carry the row along, since a new one would
    // lose what the user had entered.
    EXPECT_EQ (lib.database.getFileById (beatId)->filePath, folderPath + "/Drums/~beat.mid");

    // Every row names a file inside the folder, and nothing went elsewhere.
    const auto rows = lib.database.readAllFiles();
    ASSERT_TRUE (rows.has_value());
    for (const auto& row : *rows)
        EXPECT_TRUE (LibraryFileOperations::isInsideFolder (row.filePath, folderPath)) << row.filePath;
    // The working folder started empty, so any entry in it would come from a path that had turned
    // relative.
    EXPECT_EQ (workingFolder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// By its text a path can lie in the library while a link on the way leads elsewhere. What counts
// is where the file's folder really is.
TEST (LibraryDataSafety, ALinkToAFolderElsewhereLeadsOutside)
{
    LibraryScanFixture lib;
    const auto elsewhere = lib.scratch / "Elsewhere";
    ASSERT_TRUE (elsewhere.createDirectory());
    const auto outsideFile = elsewhere.getChildFile ("far.mid");
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (outsideFile));
    const auto linkedTarget = lib.scratch / "linked.mid";
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (linkedTarget));

    // Links the walk follows: a folder elsewhere, a folder of the library, a file elsewhere.
    const auto own = lib.addMidi ("Own/mine.mid");
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), lib.folder.getChildFile ("Away").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (own.getParentDirectory().getFullPathName().toRawUTF8(), lib.folder.getChildFile ("Again").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (linkedTarget.getFullPathName().toRawUTF8(), lib.folder.getChildFile ("link.mid").getFullPathName().toRawUTF8()), 0);

    const auto farPath = lib.folder.getFullPathName() + "/Away/far.mid";
    const auto againPath = lib.folder.getFullPathName() + "/Again/mine.mid";
    const auto linkPath = lib.folder.getFullPathName() + "/link.mid";
    const int farId = lib.storeRow (farPath);
    const int againId = lib.storeRow (againPath);
    const int linkId = lib.storeRow (linkPath);

    const auto folders = lib.database.getEnabledWatchedFolders();
    // The folder part of the path is followed, the last name is not. Away resolves to Elsewhere,
    // which is outside; Again resolves to Own, which is inside; link.mid sits directly in the
    // library folder, wherever it points.
    EXPECT_FALSE (LibraryFileOperations::isInsideAnyFolder (farPath, folders));
    EXPECT_TRUE (LibraryFileOperations::isInsideAnyFolder (againPath, folders));
    EXPECT_TRUE (LibraryFileOperations::isInsideAnyFolder (linkPath, folders));
    // Neither this folder nor the file exists, so there is no link to follow. The path still
    // counts as inside, which keeps rows of vanished files within reach of the file operations.
    EXPECT_TRUE (LibraryFileOperations::isInsideAnyFolder (lib.folder.getFullPathName() + "/Gone/x.mid", folders));

    // The file behind the folder link is neither renamed, moved nor deleted.
    EXPECT_EQ (LibraryFileOperations::renameFile (lib.database, farId, farPath, "renamed").status,
               LibraryFileOperations::RenameStatus::outsideLibrary);
    const auto drums = lib.folder.getChildFile ("Drums");
    ASSERT_TRUE (drums.createDirectory());
    // The target folder is a proper folder of the library, so it is the source that has to stop
    // the move.
    EXPECT_FALSE (MidiFileImport::importFiles (lib.database, {farPath}, drums, true, analyseAnyFile, 1).moved);
    const auto refused = LibraryFileOperations::deleteFiles (lib.database, {{farId, farPath}});
    EXPECT_EQ (refused.failedNames, juce::StringArray ("far.mid"));
    EXPECT_NE (lib.database.getFileById (farId), nullptr);
    EXPECT_TRUE (outsideFile.existsAsFile());

    // A link to a folder of the library is inside; a file link is deleted as the link alone.
    const auto deleted = LibraryFileOperations::deleteFiles (lib.database, {{againId, againPath}, {linkId, linkPath}});
    EXPECT_EQ (deleted.removedPaths.size(), 2);
    // The path led through the Again link, so deleting it removed the real file in Own.
    EXPECT_FALSE (own.exists());
    // The exists call follows links. As the target is still there, a false answer means that the
    // link itself is gone.
    EXPECT_FALSE (lib.folder.getChildFile ("link.mid").exists());
    EXPECT_TRUE (linkedTarget.existsAsFile());
}
