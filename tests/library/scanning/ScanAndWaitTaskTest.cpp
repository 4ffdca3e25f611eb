/*
 * Runs the blocking library scan on real folders and a real database, and checks what it adds,
 * refreshes, removes and leaves alone. A test usually puts files and rows into LibraryScanFixture,
 * gets a task from rescanOf, lets runToEnd drive it and then reads the rows back. Progress and
 * cancel callbacks double as hooks: some tests use them to cancel, to block reads or to change the
 * database in the middle of a scan. A thread through all of it is that ratings, notes and loop
 * regions stay with the file they were made for, when reads fail, folders vanish or two names look
 * the same.
 */
#include "library/scanning/FileScannerService.h"
#include "library/drives/FolderWalk.h"
#include "library/drives/ContentHash.h"
#include "library/lists/GlobalFileList.h"
#include "library/scanning/IncrementalFolderCheck.h"
#include "library/scanning/IncrementalScanner.h"
#include "library/report/LibraryReport.h"
#include "library/scanning/LibraryFileOperations.h"
#include "library/drives/MissingFilesCleaner.h"
#include "library/scanning/ScanAndWaitTask.h"
#include "library/LibraryScanFixture.h"
#include "midi/KeyUtils.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiFileUtils.h"
#include "midi/MidiTestFiles.h"
#include "MusicFixtures.h"
#include "platform/FileNameBytes.h"
#include "playback/LoopRegionStore.h"
#include "library/LibraryTestSupport.h"

#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
/** A stored row carrying user fields a rescan must never touch. */
int storeUserRow (LibraryScanFixture& lib, const juce::File& file)
{
    auto r = LibraryTest::userRecord (file.getFullPathName(), lib.folderId);
    // A size and time of 1 match no real MIDI file, and the tempo of 99 differs from the 120 that
    // analysis finds for the simple test file. Together they make a refresh of the row visible.
    r.fileSize = 1;
    r.lastModified = 1;
    r.tempo = 99;
    return lib.database.addFile (r);
}

using LibraryTest::expectUserFieldsKept;

/** A full-speed rescan of the fixture's watched folder. */
ScanAndWaitTask rescanOf (LibraryScanFixture& lib, FileScannerService& scanner)
{
    // The task keeps plain pointers to the fixture's database and to the scanner, so both have to
    // outlive it.
    ScanAndWaitTask task;
    task.database = &lib.database;
    task.scanner = &scanner;
    task.folders = {lib.folder.getFullPathName()};
    return task;
}

// Runs the scan on the calling thread, with progress ignored and the cancel question answered no.
// When it returns, the counters of the task are final.
void runToEnd (ScanAndWaitTask& task)
{
    task.performScan ([] (double, const juce::String&) {}, [] { return false; });
}

/** A small file of the given notes at the path's bytes (a Latin-1 name among them). */
bool writeMidiAtBytes (LibraryScanFixture& lib, const std::string& bytes, int notes)
{
    // Writes under a plain name first, because the wanted bytes may not be valid UTF-8, and
    // renames afterwards. The rename also takes the helper name away, so no extra file is left for
    // the scan to find.
    const auto written = lib.folder.getChildFile ("written.mid");
    return ScannerTestFiles::writeSimpleMidi (written, notes) && ::rename (written.getFullPathName().toRawUTF8(), bytes.c_str()) == 0;
}
} // namespace

// One scan meets the main situations at once: a known file with an outdated row, a new file in a
// subfolder, a file that cannot be parsed, a row without a file and a row whose path is now a
// folder.
TEST (ScanAndWaitTask, BringsTheLibraryInLineWithTheFolder)
{
    LibraryScanFixture lib;
    const auto known = lib.addMidi ("known.mid");
    ASSERT_GT (storeUserRow (lib, known), 0);
    lib.addMidi ("Sub/new.mid");
    const auto broken = lib.folder.getChildFile ("broken.mid");
    // An unreadable file still gets a row, with the tempo at 120 and no key, so that it shows up
    // in the library.
    broken.replaceWithText ("this is not a MIDI file");
    lib.storeRow (lib.folder.getChildFile ("gone.mid").getFullPathName());
    // A folder with a .mid name is no MIDI file, so a row pointing at it counts as gone although
    // the path exists.
    lib.folder.getChildFile ("nowDir.mid").createDirectory();
    lib.storeRow (lib.folder.getChildFile ("nowDir.mid").getFullPathName());

    FileScannerService scanner;
    ScanAndWaitTask task;
    task.database = &lib.database;
    task.scanner = &scanner;
    // The second folder does not exist; the scan has to pass over it and still finish the first.
    task.folders = {lib.folder.getFullPathName(), lib.scratch.get().getChildFile ("missing").getFullPathName()};

    juce::StringArray texts;
    task.performScan ([&] (double, const juce::String& text) { texts.add (text); }, [] { return false; });

    EXPECT_EQ (texts[0], "Starting scan...");
    // Processed are known, new and broken. Of these, new and broken had no row and count as added,
    // while gone.mid and nowDir.mid lose theirs.
    EXPECT_EQ (task.filesProcessed, 3);
    EXPECT_EQ (task.filesAdded, 2);
    EXPECT_EQ (task.filesRemoved, 2);
    EXPECT_GE (task.elapsedSeconds, 0.0);

    const auto knownRow = lib.database.getFileByPath (known.getFullPathName());
    ASSERT_NE (knownRow, nullptr);
    expectUserFieldsKept (*knownRow);
    // The stored 99 has given way to the analysed value, while the user fields checked above
    // stayed.
    EXPECT_EQ (knownRow->tempo, 120);
    EXPECT_EQ (knownRow->noteCount, 8);
    // What was read is stored, so the next background check sees the file unchanged.
    EXPECT_EQ (knownRow->fileSize, known.getSize());
    EXPECT_EQ (knownRow->lastModified, known.getLastModificationTime().toMilliseconds());

    const auto newRow = lib.database.getFileByPath (lib.folder.getChildFile ("Sub/new.mid").getFullPathName());
    ASSERT_NE (newRow, nullptr);
    EXPECT_EQ (newRow->watchedFolderId, lib.folderId);
    EXPECT_EQ (newRow->noteCount, 8);
    EXPECT_TRUE (newRow->key.isNotEmpty());
    EXPECT_GT (newRow->dateAdded, 0);

    const auto brokenRow = lib.database.getFileByPath (broken.getFullPathName());
    ASSERT_NE (brokenRow, nullptr);
    EXPECT_EQ (brokenRow->tempo, 120);
    EXPECT_TRUE (brokenRow->key.isEmpty());
    EXPECT_EQ (brokenRow->duration, 0.0);

    EXPECT_EQ (lib.database.getFileByPath (lib.folder.getChildFile ("gone.mid").getFullPathName()), nullptr);

    // Nothing looks changed: not even the broken file, whose row records the size and
    // time it could not be read with.
    const auto changes = IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, nullptr);
    EXPECT_EQ (changes.newFiles.size() + changes.deletedPaths.size(), 0);
    EXPECT_EQ (changes.modifiedFiles.size(), knownRow->midiClassification.isEmpty() ? 1 : 0);
}

// New and refreshed rows hold what analysis found, their content hash too: a file is
// known by its bytes from its first write on, not only once a later start learns it.
TEST (ScanAndWaitTask, StoresTheAnalysedFingerprintsAndHashesOfNewAndRefreshedFiles)
{
    LibraryScanFixture lib;
    const auto known = lib.addMidi ("known.mid");
    const auto knownId = storeUserRow (lib, known);
    ASSERT_GT (knownId, 0);

    SqliteDatabase::MidiFingerprint stale;
    stale.fileId = knownId;
    // An outdated fingerprint that the refresh has to replace; were it left alone, the comparison
    // below would find 99.
    stale.melodyIntervals = {99};
    ASSERT_TRUE (lib.database.storeFingerprint (stale));

    // More files than one batch holds, so that full batches and the last part both count.
    juce::Array<juce::File> added;
    for (int i = 0; i < 503; ++i)
        added.add (lib.addMidi ("new/" + juce::String (i) + ".mid"));

    FileScannerService scanner;
    auto task = rescanOf (lib, scanner);
    runToEnd (task);
    ASSERT_FALSE (task.failed());
    EXPECT_EQ (task.filesAdded, 503);

    // The test files share the same contents, so one analysis of known.mid gives the expected
    // fingerprint and hash for all the samples.
    MidiFileInfo expected;
    ASSERT_TRUE (scanner.analyzeFile (known, expected));
    ASSERT_FALSE (expected.melodyIntervals.empty());

    // The samples are the refreshed file, the first and the last new one, and two neighbours near
    // the end of the run. A slip in writing a full batch or the remainder would show in one of
    // them.
    for (const auto& file : {known, added.getFirst(), added[499], added[500], added.getLast()})
    {
        SCOPED_TRACE (file.getFullPathName());
        const auto row = lib.database.getFileByPath (file.getFullPathName());
        ASSERT_NE (row, nullptr);
        const auto stored = lib.database.getFingerprint (row->id);
        ASSERT_NE (stored, nullptr);
        EXPECT_EQ (stored->melodyIntervals, expected.melodyIntervals);
        EXPECT_EQ (stored->rhythmOnsets, expected.rhythmOnsets);
        EXPECT_EQ (stored->chordDegrees, expected.chordDegrees);
        EXPECT_EQ (stored->articulationScore, expected.articulationScore);
        EXPECT_EQ (row->contentHash, expected.contentHash);
    }
}

TEST (ScanAndWaitTask, AFailedRecordReadNeverResetsUserFields)
{
    LibraryScanFixture lib;
    const auto known = lib.addMidi ("known.mid");
    ASSERT_GT (storeUserRow (lib, known), 0);

    FileScannerService scanner;
    auto task = rescanOf (lib, scanner);

    // From the first file on, every read connection is taken, so the look-up by path fails.
    std::vector<SqliteConnectionPool::ConnectionHandle> held;
    int polls = 0;
    // The cancel callback serves as a hook into the running scan. At its third call it takes read
    // connections until the pool gives no more, and it returns false so that the scan goes on
    // without them.
    task.performScan ([] (double, const juce::String&) {},
                      [&] {
                          if (++polls == 3)
                              while (auto handle = lib.database.getConnectionPool().getReadConnection (0))
                                  held.push_back (std::move (handle));
                          return false;
                      });

    // Shows that the hook really ran and took connections; without that the remaining checks would
    // prove nothing.
    ASSERT_FALSE (held.empty());
    // The connections have to go back before the checks, which read the database themselves.
    held.clear();

    EXPECT_EQ (task.filesAdded, 0);
    const auto row = lib.database.getFileByPath (known.getFullPathName());
    ASSERT_NE (row, nullptr);
    expectUserFieldsKept (*row);
    // The file was refreshed in spite of the failed look-up: 8 notes are stored and the user
    // fields are intact.
    EXPECT_EQ (row->noteCount, 8);
}

TEST (ScanAndWaitTask, CancelInsideAFolderWritesWhatWasAnalysed)
{
    LibraryScanFixture lib;
    for (int i = 0; i < 5; ++i)
        lib.addMidi ("f" + juce::String (i) + ".mid");

    FileScannerService scanner;
    auto task = rescanOf (lib, scanner);

    int polls = 0;
    // Calls one to four answer false and the fifth answers true. Two calls fall before the first
    // file and one before each file, so exactly two files get through.
    task.performScan ([] (double, const juce::String&) {}, [&] { return ++polls > 4; }); // two files, then cancel

    EXPECT_EQ (task.filesProcessed, 2);
    // The two files analysed before the cancel are written and not thrown away with the rest.
    EXPECT_EQ (task.filesAdded, 2);
    // The duration keeps its starting value, as a cancelled scan does not report one.
    EXPECT_EQ (task.elapsedSeconds, 0.0);
    EXPECT_EQ (lib.database.getTotalFileCount(), 2);
}

// Neither a folder nor a scanner is set, so the task has to announce its start and finish without
// needing either.
TEST (ScanAndWaitTask, EmptyFolderListOnlyStarts)
{
    LibraryScanFixture lib;
    ScanAndWaitTask task;
    task.database = &lib.database;

    juce::StringArray texts;
    task.performScan ([&] (double, const juce::String& text) { texts.add (text); }, [] { return false; });
    EXPECT_EQ (texts, juce::StringArray{"Starting scan..."});
    EXPECT_EQ (task.filesProcessed + task.filesAdded + task.filesRemoved, 0);
    EXPECT_LT (task.elapsedSeconds, 1.0);
}

TEST (ScanAndWaitTask, ProgressTexts)
{
    struct Count
    {
        int64_t n;
        const char* text;
    };
    // The unit is picked before rounding: 999999 is still below a million, so it is divided by
    // 1000 and 999.999 rounds to 1000.0K. One more file gives 1.0M.
    for (auto c : {Count{999, "999"}, Count{1000, "1.0K"}, Count{15300, "15.3K"}, Count{999999, "1000.0K"},
                   Count{1000000, "1.0M"}, Count{1200000, "1.2M"}})
        EXPECT_EQ (ScanAndWaitTask::formatCount (c.n), juce::String (c.text)) << c.n;

    // With a total of 0 there is nothing to estimate, so the bare count is shown.
    EXPECT_EQ (ScanAndWaitTask::formatProgressText (300, 0, 10), "Processing: 300");
    // 100 files in 100 seconds make one second per file. With 60 files left the text stays in
    // seconds, with 61 it changes to minutes; likewise 3600 seconds are still 60 min and 3601
    // become 1h 0m.
    EXPECT_EQ (ScanAndWaitTask::formatProgressText (100, 160, 100), "Processing: 100/160 files\n60s remaining");
    EXPECT_EQ (ScanAndWaitTask::formatProgressText (100, 161, 100), "Processing: 100/161 files\n1 min remaining");
    EXPECT_EQ (ScanAndWaitTask::formatProgressText (100, 3700, 100), "Processing: 100/3.7K files\n60 min remaining");
    EXPECT_EQ (ScanAndWaitTask::formatProgressText (100, 3701, 100), "Processing: 100/3.7K files\n1h 0m remaining");
    // More files were processed than the total says, so the remaining time is left out and no
    // negative value appears.
    EXPECT_EQ (ScanAndWaitTask::formatProgressText (200, 100, 5), "Processing: 200/100 files");
}

// Analysis with a database set fills the user fields from the stored row. For a file without a row
// they must be reset, whatever the caller's record held before.
TEST (FileScannerAnalysis, StoredUserFieldsAreCopiedFromTheLibrary)
{
    LibraryScanFixture lib;
    const auto known = lib.addMidi ("known.mid");
    ASSERT_GT (storeUserRow (lib, known), 0);
    const auto fresh = lib.addMidi ("fresh.mid");

    FileScannerService scanner;
    scanner.setDatabase (&lib.database);

    MidiFileInfo info;
    ASSERT_TRUE (scanner.analyzeFile (known, info));
    EXPECT_EQ (info.rating, 4);
    EXPECT_EQ (info.description, "my notes");
    EXPECT_EQ (info.octaveOffset, 2);

    // The record starts with the rating, notes and octave of the other file, so the zeros below
    // prove that the old values were cleared.
    MidiFileInfo other = info;
    ASSERT_TRUE (scanner.analyzeFile (fresh, other));
    EXPECT_EQ (other.rating, 0);
    EXPECT_TRUE (other.description.isEmpty());
    EXPECT_EQ (other.octaveOffset, 0);
}

TEST (ScanAndWaitTask, RowsOfUnreachableFilesAreKept)
{
    LibraryScanFixture lib;
    // One reachable file keeps the folder from looking empty; an emptied folder keeps its rows for
    // a reason of its own, which would hide what is tested here.
    lib.addMidi ("here.mid");

    // A link that cannot be resolved now stands for a dropped share.
    const auto share = lib.folder.getChildFile ("Share");
    // The link points at itself, so resolving anything below it fails with an error that is not
    // "no such file". Such a row is unreachable, which is different from deleted.
    ASSERT_EQ (symlink (share.getFullPathName().toRawUTF8(), share.getFullPathName().toRawUTF8()), 0);
    const auto remote = share.getChildFile ("remote.mid");
    ASSERT_GT (storeUserRow (lib, remote), 0);

    FileScannerService scanner;
    auto task = rescanOf (lib, scanner);
    runToEnd (task);

    EXPECT_EQ (task.filesRemoved, 0);
    const auto row = lib.database.getFileByPath (remote.getFullPathName());
    ASSERT_NE (row, nullptr);
    expectUserFieldsKept (*row);
}

TEST (ScanAndWaitTask, AFullScanCorrectsTheKeyStoredForADrumSong)
{
    // A library scanned when drum hits still counted as pitches: the song's row holds the
    // key its hi-hats gave it. The full scan reads every file again and writes only what
    // the analysis finds.
    LibraryScanFixture lib;
    const auto song = lib.folder.getChildFile ("Song.mid");
    ASSERT_TRUE (MidiFixtureKit::writeFile (song, MusicFixtures::cMajorSongWithBusyHats(), 0));
    auto row = LibraryTest::userRecord (song.getFullPathName(), lib.folderId);
    // This is the outdated key that the scan has to replace.
    row.key = "F# min";
    row.midiClassification = "drums;bass;chord";
    row.timeSignature = "4/4";
    // Size and time agree with the file, so a check that looks for changes in them would see none
    // here. The correction has to come from reading the file again.
    row.fileSize = song.getSize();
    row.lastModified = song.getLastModificationTime().toMilliseconds();
    ASSERT_GT (lib.database.addFile (row), 0);

    FileScannerService scanner;
    auto task = rescanOf (lib, scanner);
    runToEnd (task);

    const auto after = lib.database.getFileByPath (song.getFullPathName());
    ASSERT_NE (after, nullptr);
    // The expected text is built by the same helper from the key and the file name, so the test
    // does not depend on how keys are displayed.
    EXPECT_EQ (after->key, KeyDisplayHelper::generateKeyDisplayText ("C major", "Song.mid"));
    expectUserFieldsKept (*after);
}

// Follows one library through a first scan, edits by the user, changes on disk and a second scan,
// using real songs and not the small generated files.
TEST (ScanAndWaitTask, RealLibraryFollowsAChangedTreeWithoutLosingUserFields)
{
    LibraryScanFixture lib;
    const auto first = lib.folder.getChildFile ("001.mid");
    const auto second = lib.folder.getChildFile ("Sub/002.mid");
    second.getParentDirectory().createDirectory();
    ASSERT_TRUE (TestHelpers::fixture ("pop909/001.mid").copyFileTo (first));
    ASSERT_TRUE (TestHelpers::fixture ("pop909/002.mid").copyFileTo (second));

    FileScannerService scanner;
    // The finished task is handed back, so that each call can be checked for its own counters.
    auto rescan = [&] {
        auto task = rescanOf (lib, scanner);
        runToEnd (task);
        return task;
    };

    auto changesNow = [&] { return IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, nullptr); };
    // A row without a classification is reported as changed even when its file is the same. The
    // expected number of changes right after a scan is therefore the number of such rows, not
    // simply zero.
    auto unclassified = [&] {
        int n = 0;
        for (auto& r : lib.database.getAllFiles())
            n += r.midiClassification.isEmpty() ? 1 : 0;
        return n;
    };

    EXPECT_EQ (rescan().filesAdded, 2);
    EXPECT_EQ (changesNow().changeCount, unclassified());

    const auto firstRow = lib.database.getFileByPath (first.getFullPathName());
    ASSERT_NE (firstRow, nullptr);
    // The user fields are set after the first scan and through the normal update calls, so the
    // second scan finds them only in the database.
    ASSERT_TRUE (lib.database.updateRating (firstRow->id, 5));
    ASSERT_TRUE (lib.database.updateDescriptionByPath (first.getFullPathName(), "keeper"));
    ASSERT_TRUE (lib.database.updatePlaybackTracking (firstRow->id));

    // Change the tree: one file goes, one arrives, one is rewritten.
    const auto added = lib.folder.getChildFile ("Sub/new.mid");
    // Seen by path, a moved file is one file gone and one arrived, which is why the second scan
    // counts one removed and one added.
    second.moveFileTo (added);
    // Only the time moves forward, by 10000 ms, while the contents stay; that is enough for the
    // file to count as modified.
    first.setLastModificationTime (juce::Time (first.getLastModificationTime().toMilliseconds() + 10000));

    const auto changes = changesNow();
    EXPECT_EQ (changes.newFiles, juce::Array<juce::File>{added});
    EXPECT_TRUE (changes.modifiedFiles.contains (first));
    EXPECT_EQ (changes.deletedPaths, juce::StringArray{second.getFullPathName()});

    const auto task = rescan();
    EXPECT_EQ (task.filesAdded, 1);
    EXPECT_EQ (task.filesRemoved, 1);

    const auto after = lib.database.getFileByPath (first.getFullPathName());
    ASSERT_NE (after, nullptr);
    EXPECT_EQ (after->rating, 5);
    EXPECT_EQ (after->description, "keeper");
    EXPECT_EQ (after->playCount, 1);
    EXPECT_GT (after->lastPlayed, 0);
    // The new time has been stored, which lets the next check settle with nothing new and nothing
    // deleted.
    EXPECT_EQ (after->lastModified, first.getLastModificationTime().toMilliseconds());

    const auto settled = changesNow();
    EXPECT_TRUE (settled.newFiles.isEmpty());
    EXPECT_TRUE (settled.deletedPaths.isEmpty());
    EXPECT_EQ (settled.modifiedFiles.size(), unclassified());
}

TEST (ScanAndWaitTask, EmptiedMountPointKeepsItsRows)
{
    // On Linux an unmounted volume leaves its mount point behind as an empty folder.
    LibraryScanFixture lib;
    const auto remote = lib.folder.getChildFile ("Sub/remote.mid");
    // Only the row is stored: neither the file nor the subfolder exists, so the walk finds an
    // empty folder. In a folder that still has other files, the same row would be removed.
    ASSERT_GT (storeUserRow (lib, remote), 0);

    FileScannerService scanner;
    auto task = rescanOf (lib, scanner);
    runToEnd (task);

    EXPECT_EQ (task.filesRemoved, 0);
    const auto row = lib.database.getFileByPath (remote.getFullPathName());
    ASSERT_NE (row, nullptr);
    expectUserFieldsKept (*row);
}

// When the library cannot say which rows a folder has, a scan must neither add nor remove anything
// there. A file on disk would otherwise look new and be written over its own row.
TEST (ScanAndWaitTask, AFolderWhoseRowsCannotBeReadIsLeftAlone)
{
    LibraryScanFixture lib;
    const auto known = lib.addMidi ("known.mid");
    ASSERT_GT (storeUserRow (lib, known), 0);
    // An ordinary scan would remove this row, so its survival shows that the removal step was left
    // out too.
    lib.storeRow (lib.folder.getChildFile ("gone.mid").getFullPathName());

    FileScannerService scanner;
    auto task = rescanOf (lib, scanner);

    {
        // The folder's rows, the whole table and the look-ups by path all fail.
        LibraryTest::FailingReads failing (lib.database, {"WHERE watched_folder_id", "ORDER BY id", "WHERE file_path"}, 0);
        // The reads fail only inside this block; the checks after it use the database normally.
        runToEnd (task);
    }

    EXPECT_EQ (task.filesAdded, 0);
    EXPECT_EQ (task.filesRemoved, 0);
    const auto row = lib.database.getFileByPath (known.getFullPathName());
    ASSERT_NE (row, nullptr);
    expectUserFieldsKept (*row);
    EXPECT_NE (lib.database.getFileByPath (lib.folder.getChildFile ("gone.mid").getFullPathName()), nullptr);
}

// A file below the scanned folder can belong to another watched folder. Its row is not among the
// rows of the scanned folder and has to be looked up by path, so a failure there must lead to
// skipping the file and not to a new row.
TEST (ScanAndWaitTask, AFileOfANestedWatchedFolderWhoseReadFailsIsSkipped)
{
    LibraryScanFixture lib;
    const auto known = lib.addMidi ("known.mid");
    ASSERT_GT (storeUserRow (lib, known), 0);

    // /Music/Drums is watched on its own; its file's row carries user fields.
    WatchedFolder drums;
    drums.folderPath = lib.folder.getChildFile ("Drums").getFullPathName();
    drums.displayName = "Drums";
    const int drumsId = lib.database.addWatchedFolder (drums);
    ASSERT_GT (drumsId, 0);
    const auto beat = lib.addMidi ("Drums/beat.mid");
    MidiFileRecord r;
    r.filePath = beat.getFullPathName();
    r.fileName = beat.getFileName();
    r.watchedFolderId = drumsId;
    r.rating = 5;
    r.description = "drum notes";
    r.playCount = 7;
    // A time of 1 marks the row as outdated, so the scan has a reason to touch it.
    r.lastModified = 1;
    ASSERT_GT (lib.database.addFile (r), 0);

    FileScannerService scanner;
    auto task = rescanOf (lib, scanner);

    {
        // Only look-ups by path fail here. The rows of the scanned folder are read by folder id
        // and stay available.
        LibraryTest::FailingReads failing (lib.database, "WHERE file_path", 0);
        runToEnd (task);
        // Proves that the scan really asked by path and was refused, so the untouched row below is
        // the result of the skip.
        EXPECT_GE (failing.failures.load(), 2);
    }

    EXPECT_EQ (task.filesAdded, 0);
    const auto beatRow = lib.database.getFileByPath (beat.getFullPathName());
    ASSERT_NE (beatRow, nullptr);
    EXPECT_EQ (beatRow->rating, 5);
    EXPECT_EQ (beatRow->description, "drum notes");
    EXPECT_EQ (beatRow->playCount, 7);
    // The file stays with its own watched folder and is not drawn into the outer one that was
    // scanned.
    EXPECT_EQ (beatRow->watchedFolderId, drumsId);

    // The folder's own file was still refreshed from its known row.
    const auto knownRow = lib.database.getFileByPath (known.getFullPathName());
    ASSERT_NE (knownRow, nullptr);
    expectUserFieldsKept (*knownRow);
    EXPECT_EQ (knownRow->noteCount, 8);
}

TEST (ScanAndWaitTask, OnlyRowsReallyDeletedCountAsRemoved)
{
    LibraryScanFixture lib;
    lib.addMidi ("here.mid");
    lib.storeRow (lib.folder.getChildFile ("gone.mid").getFullPathName());
    {
        // The trigger makes SQLite refuse each delete from the table. The raw connection is opened
        // for writing and closed again at the end of the block, before the scan starts.
        LibraryTest::RawDb raw (lib.scratch / "library.db", SQLITE_OPEN_READWRITE);
        ASSERT_TRUE (raw.exec ("CREATE TRIGGER refuse_delete BEFORE DELETE ON midi_files BEGIN SELECT RAISE(ABORT, 'refused'); END"))
            << raw.lastError;
    }

    FileScannerService scanner;
    auto task = rescanOf (lib, scanner);
    runToEnd (task);

    // The count follows what the database really deleted: one row was due to go and none went, so
    // the result is 0 and not 1.
    EXPECT_EQ (task.filesRemoved, 0);
    EXPECT_NE (lib.database.getFileByPath (lib.folder.getChildFile ("gone.mid").getFullPathName()), nullptr);
}

TEST (ScanAndWaitTask, FileWithALatin1NameKeepsItsRow)
{
    LibraryScanFixture lib;
    const auto twin = lib.addMidi ("twin.mid");
    // "café.mid" in Latin-1, as old archives hold it: the byte 0xE9 alone is not UTF-8.
    const auto native = lib.folder.getFullPathName().toStdString() + "/caf\xe9.mid";
    ASSERT_EQ (::rename (twin.getFullPathName().toRawUTF8(), native.c_str()), 0);
    // This is the path in the form the library stores, as text that can be turned back into the
    // original bytes.
    const auto shown = lib.folder.getFullPathName() + "/" + FileNameBytes::decode ("caf\xe9.mid");

    const auto id = storeUserRow (lib, juce::File (shown));
    ASSERT_GT (id, 0);

    FileScannerService scanner;
    auto task = rescanOf (lib, scanner);
    runToEnd (task);

    // Were the stored text not matched to the bytes on disk, the scan would count one file removed
    // and one added, and the user fields would be lost with the old row.
    EXPECT_EQ (task.filesRemoved, 0);
    EXPECT_EQ (task.filesAdded, 0);
    const auto row = lib.database.getFileByPath (shown);
    ASSERT_NE (row, nullptr);
    EXPECT_EQ (row->id, id);
    expectUserFieldsKept (*row);
    // The stored row had not been analysed, so 8 notes prove that the file was opened through its
    // Latin-1 name.
    EXPECT_EQ (row->noteCount, 8);

    // Nothing else takes it for gone or changed, and it opens for its thumbnail.
    EXPECT_TRUE (MissingFilesCleaner::findMissing (lib.database).missing.empty());
    const auto changes = IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, [] (const juce::String&, int) {});
    EXPECT_EQ (changes.changeCount, 0);
    juce::MidiFile midi;
    EXPECT_TRUE (loadMidiFileRobust (juce::File (shown), midi));
    EXPECT_GT (midi.getNumTracks(), 0);
}

// Two files whose names look the same need a row each, and every later step has to reach the right
// one: playing, the checks for missing and changed files, rating and deleting.
TEST (ScanAndWaitTask, ALatin1NameBesideItsUtf8TwinIsAFileOfItsOwn)
{
    LibraryScanFixture lib;
    // "café.mid" twice: in UTF-8 with eight notes, in Latin-1 (0xE9 alone) with sixteen.
    const auto prefix = lib.folder.getFullPathName().toStdString() + "/";
    const std::string utf8Bytes = "caf\xc3\xa9.mid", latin1Bytes = "caf\xe9.mid";
    const auto written = lib.folder.getChildFile ("sixteen.mid");
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (written, 16));
    ASSERT_EQ (::rename (written.getFullPathName().toRawUTF8(), (prefix + latin1Bytes).c_str()), 0);
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (juce::File (juce::String::fromUTF8 ((prefix + utf8Bytes).c_str())), 8));

    FileScannerService scanner;
    auto task = rescanOf (lib, scanner);
    runToEnd (task);
    EXPECT_EQ (task.filesAdded, 2);

    auto rows = lib.database.readFilesByWatchedFolder (lib.folderId);
    ASSERT_TRUE (rows.has_value());
    ASSERT_EQ (rows->size(), 2u);
    std::map<int, MidiFileRecord> byNotes;
    // The note count serves as the key because it tells the twins apart without relying on the
    // paths, which are what is being tested.
    for (const auto& row : *rows)
        byNotes[row.noteCount] = row;
    ASSERT_EQ (byNotes.count (8), 1u);
    ASSERT_EQ (byNotes.count (16), 1u);
    // Turned back into bytes, each stored path has to name the file with the matching number of
    // notes.
    EXPECT_EQ (FileNameBytes::toNative (byNotes[8].filePath), prefix + utf8Bytes);
    EXPECT_EQ (FileNameBytes::toNative (byNotes[16].filePath), prefix + latin1Bytes);

    // Each row plays its own file, and nothing takes either for gone or changed.
    for (auto& [notes, row] : byNotes)
    {
        SCOPED_TRACE (notes);
        juce::MidiFile midi;
        ASSERT_TRUE (loadMidiFileRobust (juce::File (row.filePath), midi));
        int noteOns = 0;
        for (int t = 0; t < midi.getNumTracks(); ++t)
            for (const auto* e : *midi.getTrack (t))
                noteOns += e->message.isNoteOn();
        EXPECT_EQ (noteOns, notes);
    }
    EXPECT_TRUE (MissingFilesCleaner::findMissing (lib.database).missing.empty());
    const auto changes = IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, [] (const juce::String&, int) {});
    EXPECT_EQ (changes.changeCount, 0);

    // A rating goes to one of them; a delete takes that file and leaves its twin.
    ASSERT_TRUE (lib.database.updateRating (byNotes[16].id, 4));
    // The twin still has no rating, so the update reached one row only.
    EXPECT_EQ (lib.database.getFileById (byNotes[8].id)->rating, 0);
    const auto outcome = LibraryFileOperations::deleteFiles (lib.database, {{byNotes[16].id, byNotes[16].filePath}});
    EXPECT_EQ (outcome.removedIds, std::vector<int32_t> ({byNotes[16].id}));
    struct stat info
    {
    };
    // Both checks go by exact bytes. A look-up by the shown name could find the twin that is still
    // there and hide a wrong delete.
    EXPECT_NE (::lstat ((prefix + latin1Bytes).c_str(), &info), 0);
    EXPECT_EQ (::lstat ((prefix + utf8Bytes).c_str(), &info), 0);
    EXPECT_NE (lib.database.getFileById (byNotes[8].id), nullptr);
}

// "café.mid" stored for one file: a twin that reads the same and appears later gets a
// row of its own, whichever scan meets the two first, and the row stays with the file
// whose bytes it was made from, whether it holds a content hash or, from an older
// library, only the file's size and time.
TEST (ScanAndWaitTask, ARowStaysWithTheBytesItWasMadeFromWhenATwinAppears)
{
    // The four ways a twin can be met. The first and the third write rows themselves; the change
    // check only reports, and the folder scan hands its results to callbacks.
    enum class Way
    {
        fullScan,
        changeCheck, // Quick Scan and the idle rescan
        folderCheck,
        folderScan // its results are written by the caller
    };
    // One starting state and one way to scan. madeFromLatin1 picks which of the two files the
    // stored row was made from, and the other one turns up later.
    struct Case
    {
        const char* name;
        bool madeFromLatin1;
        bool withHash;
        Way way;
    };
    const Case cases[] = {
        {"Latin-1 row, full scan", true, true, Way::fullScan},
        {"Latin-1 row without hash, full scan", true, false, Way::fullScan},
        {"Latin-1 row, change check", true, true, Way::changeCheck},
        {"Latin-1 row without hash, change check", true, false, Way::changeCheck},
        {"Latin-1 row, folder check", true, true, Way::folderCheck},
        {"Latin-1 row without hash, folder check", true, false, Way::folderCheck},
        {"Latin-1 row, folder scan", true, true, Way::folderScan},
        {"UTF-8 row, full scan", false, true, Way::fullScan},
        {"UTF-8 row without hash, change check", false, false, Way::changeCheck},
        {"UTF-8 row, folder check", false, true, Way::folderCheck},
        {"UTF-8 row without hash, folder scan", false, false, Way::folderScan},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LibraryScanFixture lib;
        const auto prefix = lib.folder.getFullPathName().toStdString() + "/";
        const std::string latin1Bytes = prefix + "caf\xe9.mid", utf8Bytes = prefix + "caf\xc3\xa9.mid";
        // Both files read as this text. The row is stored under it in each case, so the path alone
        // does not say which file it means.
        const auto reading = juce::String::fromUTF8 (utf8Bytes.c_str());
        const auto writeAt = [&lib] (const std::string& bytes, int notes) { return writeMidiAtBytes (lib, bytes, notes); };
        const auto& ownBytes = c.madeFromLatin1 ? latin1Bytes : utf8Bytes;
        FileScannerService scanner;
        const auto& twinBytes = c.madeFromLatin1 ? utf8Bytes : latin1Bytes;

        // The owner of the row is written first and is alone for now, so size, time and hash taken
        // through the shared reading are certain to be its own. They have to be taken before the
        // twin appears.
        ASSERT_TRUE (writeAt (ownBytes, 16));
        auto r = LibraryTest::userRecord (reading, lib.folderId);
        r.fileSize = FileNameBytes::fileSize (reading);
        r.lastModified = FileNameBytes::modificationTimeMs (reading);
        // Key, classification and time signature are filled in so that the row does not look
        // unfinished and get reported as changed for that reason.
        r.key = "C major";
        r.midiClassification = "melody";
        r.timeSignature = "4/4";
        if (c.withHash)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (readMidiFileBytes (juce::File (reading), bytes, MidiFileBytes::asStored).wasOk());
            // The hash is made from the bytes as stored on disk. Cases without it leave the match
            // to size and time.
            r.contentHash = ContentHash::of (bytes.getData(), bytes.getSize());
        }
        ASSERT_GT (lib.database.addFile (r), 0);
        const auto made = lib.database.getFileByPath (reading);
        ASSERT_NE (made, nullptr);
        ASSERT_EQ (made->contentHash, r.contentHash);

        // Eight notes against sixteen give the twin other contents and another size, so hash and
        // size can both tell the files apart.
        ASSERT_TRUE (writeAt (twinBytes, 8));
        IncrementalScanner::ScanResult changes;
        if (c.way == Way::fullScan)
        {
            auto task = rescanOf (lib, scanner);
            runToEnd (task);
        }
        else if (c.way == Way::changeCheck)
            changes = IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, [] (const juce::String&, int) {});
        else if (c.way == Way::folderCheck)
            IncrementalFolderCheck::run (lib.database, lib.folder, 5000);
        else
        {
            scanner.setDatabase (&lib.database);
            bool finished = false;
            scanner.scanDirectoryAsync (
                lib.folder, [] (const MidiFileInfo&, int, int) {}, [&finished] (int, int) { finished = true; });
            // The scan reports its end through a callback, so the test keeps messages moving until
            // the flag is set.
            ASSERT_TRUE (TestHelpers::pumpUntil ([&finished] { return finished; }, 20000));
        }

        auto rows = lib.database.readFilesByWatchedFolder (lib.folderId);
        ASSERT_TRUE (rows.has_value());
        std::map<std::string, MidiFileRecord> byBytes;
        for (const auto& row : *rows)
            byBytes[FileNameBytes::toNative (row.filePath)] = row;

        // Checked before any access by key, since the square brackets would insert an empty record
        // and change the size tested below. Going on with the next case lets the others still run,
        // where a fatal check would end the whole test.
        if (byBytes.count (ownBytes) == 0)
        {
            ADD_FAILURE() << "no row holds the file the row was made from";
            continue;
        }
        const auto& own = byBytes[ownBytes];
        // The same id under the owner's bytes shows that the row followed its file, even if its
        // stored path had to be respelled.
        EXPECT_EQ (own.id, made->id);
        EXPECT_EQ (own.rating, 4);
        EXPECT_EQ (own.description, "my notes");

        // In these two ways no row is stored for the twin, so the library still holds one row; the
        // change check has to name the twin as the single new file.
        if (c.way == Way::changeCheck || c.way == Way::folderScan)
        {
            if (c.way == Way::changeCheck)
            {
                EXPECT_TRUE (changes.deletedPaths.isEmpty());
                ASSERT_EQ (changes.newFiles.size(), 1);
                EXPECT_EQ (FileNameBytes::toNative (changes.newFiles[0].getFullPathName()), twinBytes);
            }
            EXPECT_EQ (byBytes.size(), 1u);
            continue;
        }
        // The full scan and the folder check store the twin themselves. It gets a new id and
        // starts without the rating and notes of the other file.
        ASSERT_EQ (byBytes.size(), 2u);
        const auto& twin = byBytes[twinBytes];
        EXPECT_NE (twin.id, own.id);
        EXPECT_EQ (twin.rating, 0);
        EXPECT_TRUE (twin.description.isEmpty());
    }
}

// "café.mid" in UTF-8 and in Latin-1, each with its own row and loop region; the UTF-8
// file is deleted outside Tessaro and the listing names the Latin-1 file by its reading
// again. The Latin-1 file keeps its own row and region alone, and the twin's row goes as
// gone, its fields and region kept until the twin comes back, at its place or with its
// bytes elsewhere.
TEST (ScanAndWaitTask, TheRowOfADeletedUtf8TwinGoesAndTheLatin1FileKeepsItsOwn)
{
    juce::MessageManager::getInstance();
    // What the window does with the moves and copies the library tells.
    const auto follow = [] (SqliteDatabase& database, LoopRegionStore& regions) {
        // Copies come first because a move takes the region away from its old path, and a copy
        // from that path would then find nothing.
        for (const auto& [from, to] : database.takeUserFieldCopies())
            regions.copyRegion (from, to);
        for (const auto& [from, to] : database.takeUserFieldMoves())
            regions.moveRegion (from, to);
    };
    const auto startOf = [] (const LoopRegionStore& regions, const juce::String& path) {
        const auto region = regions.getRegion (path);
        // Without a region the answer is -1, which matches none of the starts used here.
        return region.has_value() ? region->start : -1.0f;
    };

    enum class Way
    {
        fullScan,
        changeCheck,
        folderCheck
    };
    const std::pair<const char*, Way> ways[] = {{"full scan", Way::fullScan}, {"change check", Way::changeCheck}, {"folder check", Way::folderCheck}};

    for (const auto& [name, way] : ways)
    {
        SCOPED_TRACE (name);
        LibraryScanFixture lib;
        const auto prefix = lib.folder.getFullPathName().toStdString() + "/";
        const std::string utf8Bytes = prefix + "caf\xc3\xa9.mid", latin1Bytes = prefix + "caf\xe9.mid";
        const auto reading = juce::String::fromUTF8 (utf8Bytes.c_str());
        const auto writeAt = [&lib] (const std::string& bytes, int notes) { return writeMidiAtBytes (lib, bytes, notes); };
        const auto rowsByBytes = [&lib] {
            std::map<std::string, MidiFileRecord> byBytes;
            // A failed read becomes an empty map, so it shows up in the checks on the number of
            // rows.
            for (const auto& row : lib.database.readFilesByWatchedFolder (lib.folderId).value_or (std::vector<MidiFileRecord>()))
                byBytes[FileNameBytes::toNative (row.filePath)] = row;
            return byBytes;
        };
        ASSERT_TRUE (writeAt (latin1Bytes, 16));
        ASSERT_TRUE (writeAt (utf8Bytes, 8));
        FileScannerService scanner;
        auto first = rescanOf (lib, scanner);
        runToEnd (first);
        auto before = rowsByBytes();
        ASSERT_EQ (before.size(), 2u);
        // Both rows are copied now, while each file has a row of its own; later checks compare ids
        // with this state.
        const auto latin1Row = before[latin1Bytes], utf8Row = before[utf8Bytes];
        ASSERT_TRUE (lib.database.updateRating (utf8Row.id, 4));
        ASSERT_TRUE (lib.database.updateDescriptionByPath (utf8Row.filePath, "the UTF-8 one"));
        LoopRegionStore regions;
        // Whatever the first scan has to tell is dealt with before the regions are set, so it
        // cannot shift them afterwards.
        follow (lib.database, regions);
        // Starts of 0.25 for the Latin-1 file and 0.75 for its twin make a region at the wrong
        // path easy to spot.
        regions.setRegion (latin1Row.filePath, 0.25f, 0.5f);
        regions.setRegion (utf8Row.filePath, 0.75f, 0.875f);

        // Removed by exact bytes. From here on the shown name stands for the Latin-1 file alone.
        ASSERT_EQ (::unlink (utf8Bytes.c_str()), 0);
        if (way == Way::fullScan)
        {
            auto task = rescanOf (lib, scanner);
            runToEnd (task);
        }
        else if (way == Way::changeCheck)
        {
            const auto changes = IncrementalScanner (&lib.database).analyzeFolderChanges (lib.folder, [] (const juce::String&, int) {});
            EXPECT_EQ (changes.modifiedFiles.size(), 0) << "the Latin-1 file did not change";
            EXPECT_EQ (changes.newFiles.size(), 0);
        }
        else
            IncrementalFolderCheck::run (lib.database, lib.folder, 5000);

        auto after = rowsByBytes();
        ASSERT_EQ (after.size(), 1u);
        ASSERT_EQ (after.count (latin1Bytes), 1u);
        const auto& own = after[latin1Bytes];
        EXPECT_EQ (own.id, latin1Row.id);
        // The row keeps its id, but its path changes to the plain reading, which was the path of
        // the deleted twin until now.
        EXPECT_EQ (own.filePath, reading);
        EXPECT_EQ (own.noteCount, 16);
        EXPECT_EQ (own.rating, 0);
        EXPECT_TRUE (own.description.isEmpty());
        // The twin's rating and notes are set aside with its row gone, waiting for the file to
        // return.
        EXPECT_EQ (lib.database.getKeptUserFieldCount(), 1);
        // Before this call the reading still leads to the twin's region at 0.75. The moves told by
        // the library have to put the Latin-1 file's 0.25 there.
        follow (lib.database, regions);
        EXPECT_EQ (startOf (regions, reading), 0.25f) << "the Latin-1 file's own region";

        // The twin back: each file has its row and region again, the twin with its fields.
        ASSERT_TRUE (writeAt (utf8Bytes, 8));
        // With the twin back, the reading is its path again and the Latin-1 row takes a spelling
        // of its own; regions have to change places once more.
        auto again = rescanOf (lib, scanner);
        runToEnd (again);
        auto back = rowsByBytes();
        ASSERT_EQ (back.size(), 2u);
        EXPECT_EQ (back[latin1Bytes].id, latin1Row.id);
        EXPECT_EQ (back[latin1Bytes].rating, 0);
        EXPECT_EQ (back[utf8Bytes].rating, 4);
        EXPECT_EQ (back[utf8Bytes].description, "the UTF-8 one");
        EXPECT_EQ (back[utf8Bytes].filePath, reading);
        follow (lib.database, regions);
        EXPECT_EQ (startOf (regions, back[latin1Bytes].filePath), 0.25f);
        EXPECT_EQ (startOf (regions, reading), 0.75f);

        // Gone again, and back under another name: the twin's region goes with its fields.
        const auto renamed = prefix + "bistro.mid", aside = (lib.scratch / "aside.mid").getFullPathName().toStdString();
        ASSERT_EQ (::rename (utf8Bytes.c_str(), aside.c_str()), 0);
        auto goneAgain = rescanOf (lib, scanner);
        runToEnd (goneAgain);
        follow (lib.database, regions);
        ASSERT_EQ (::rename (aside.c_str(), renamed.c_str()), 0);
        auto elsewhere = rescanOf (lib, scanner);
        runToEnd (elsewhere);
        follow (lib.database, regions);
        const auto moved = lib.database.getFileByPath (juce::String (renamed.c_str()));
        ASSERT_NE (moved, nullptr);
        // The file returns under an unrelated name, so only its contents can connect it with the
        // fields that were set aside.
        EXPECT_EQ (moved->rating, 4);
        EXPECT_EQ (startOf (regions, reading), 0.25f) << "the Latin-1 file keeps its own";
        EXPECT_EQ (startOf (regions, moved->filePath), 0.75f);
    }
}

TEST (ScanAndWaitTask, AFolderGoneAfterItsWalkIsOfflineAndKeepsEveryRow)
{
    // Renamed away between the walk and the removal, or renamed away with another
    // folder of its name put in its place.
    for (const bool replaced : {false, true})
    {
        SCOPED_TRACE (replaced ? "replaced" : "renamed");
        LibraryScanFixture lib;
        std::vector<int> ids;
        // Files at three depths, so that rows in subfolders are covered as well as those at the
        // top.
        for (const auto* name : {"a.mid", "Sub/b.mid", "Sub/Deeper/c.mid"})
            ids.push_back (storeUserRow (lib, lib.addMidi (name)));

        auto rows = lib.database.readFilesByWatchedFolder (lib.folderId);
        ASSERT_TRUE (rows.has_value());
        ASSERT_EQ (rows->size(), 3u);

        // The walk is made while the folder is still in place. It remembers which folder it
        // walked, and that is what the removal step asks about later.
        const auto walk = FolderWalk::findMidiFiles (lib.folder);
        ASSERT_EQ (walk.midiFiles.size(), 3);
        ASSERT_TRUE (walk.isRootAsWalked());

        const auto moved = lib.scratch / "Moved";
        ASSERT_TRUE (lib.folder.moveFileTo (moved));
        // This creates the folder again with one other file. The path exists then, so testing for
        // its existence would not notice that the walked folder has gone.
        if (replaced)
            lib.addMidi ("other.mid");
        EXPECT_FALSE (walk.isRootAsWalked());

        // The rows are handed over and cannot be used here afterwards. As the root is no longer
        // the one walked, all three come back as kept and none as gone.
        const auto vanished = ScanAndWaitTask::findVanishedRows (lib.database, walk, std::move (*rows));
        EXPECT_TRUE (vanished.folderOffline);
        EXPECT_TRUE (vanished.gone.empty());
        EXPECT_EQ (vanished.kept.size(), 3u);

        // Moved back, the next rescan finds every file under its row, user fields and all.
        if (replaced)
        {
            // The replacement has to leave first, or the original folder could not return to its
            // path.
            ASSERT_TRUE (lib.folder.deleteRecursively());
        }
        ASSERT_TRUE (moved.moveFileTo (lib.folder));

        FileScannerService scanner;
        auto task = rescanOf (lib, scanner);
        runToEnd (task);
        EXPECT_EQ (task.filesRemoved, 0);
        EXPECT_EQ (task.filesAdded, 0);
        EXPECT_EQ (lib.database.getTotalFileCount(), 3);

        for (const auto id : ids)
        {
            // Looked up by the ids from the start, so a row that was deleted and added again would
            // be noticed.
            const auto row = lib.database.getFileById (id);
            ASSERT_NE (row, nullptr);
            expectUserFieldsKept (*row);
        }
    }
}

// A file the scan skips for holding more events than it parses is one it could not read:
// the library keeps it with the limit, for the report and its row, after a restart too.
TEST (ScanAndWaitTask, AFileSkippedForItsEventsIsKeptAsUnreadWithTheLimit)
{
    using namespace MidiTestFiles;
    LibraryScanFixture lib;
    // Each of the two tracks holds about half of the limit, so neither passes it alone; the events
    // have to be counted over the whole file.
    const auto half = (int) MidiFileReader::maxEvents / 2;
    auto bytes = header (1, 2, 480);
    append (bytes, denseTrack (half));
    append (bytes, denseTrack (half));
    const auto dense = write (lib.folder.getChildFile ("dense.mid"), bytes);
    lib.addMidi ("fine.mid");

    FileScannerService scanner;
    scanner.setDatabase (&lib.database);
    auto task = rescanOf (lib, scanner);
    runToEnd (task);

    const auto path = dense.getFullPathName();
    const auto reason = "Too many MIDI events (more than " + juce::String (MidiFileReader::maxEvents) + ")";
    ASSERT_NE (lib.database.getFileByPath (path), nullptr) << "the file has its row";
    EXPECT_EQ (scanner.whyUnreadable (path), reason);

    const auto report = LibraryReport::collectData (&lib.database);
    ASSERT_EQ (report.corruptedFiles.size(), 1u);
    EXPECT_EQ (report.corruptedFiles[0].path, path);
    EXPECT_EQ (report.corruptedFiles[0].reason, reason);

    lib.database.closeDatabase();
    ASSERT_TRUE (lib.database.openDatabase (lib.scratch / "library.db"));
    // A new scanner and a reopened database leave no memory of the first run, so the reason can
    // come only from what was stored.
    FileScannerService restarted;
    restarted.setDatabase (&lib.database);
    EXPECT_EQ (restarted.whyUnreadable (path), reason);
    EXPECT_EQ (restarted.whyUnreadable (lib.folder.getChildFile ("fine.mid").getFullPathName()), "");
}

// A file cut in its sixth of ten tracks plays its first five: the scan stores that, the
// list and the report say so after a restart, and a scan that reads the file whole
// takes the mark away again.
TEST (ScanAndWaitTask, AFileReadInPartIsMarkedUntilAScanReadsItWhole)
{
    using namespace MidiTestFiles;
    const auto tenTracks = [] (bool cut) {
        auto bytes = header (1, 10, 480);
        for (int t = 0; t < 10; ++t)
            append (bytes, noteTrack (60 + t));
        // The tracks are equally long, so this takes away the last four and 5 bytes of the sixth.
        // Five whole tracks remain while the header still declares ten.
        if (cut)
            bytes.resize (bytes.size() - 4 * noteTrack().size() - 5);
        return bytes;
    };

    LibraryScanFixture lib;
    const auto file = MidiTestFiles::write (lib.folder.getChildFile ("cut.mid"), tenTracks (true));
    FileScannerService scanner;
    auto task = rescanOf (lib, scanner);
    runToEnd (task);

    const auto path = file.getFullPathName();
    const auto row = lib.database.getFileByPath (path);
    ASSERT_NE (row, nullptr);
    // Each track carries one note, so five notes stand for five tracks read.
    EXPECT_EQ (row->noteCount, 5);
    EXPECT_EQ (row->tracksRead, 5);
    EXPECT_EQ (row->tracksDeclared, 10);

    // As the next start reads the library.
    lib.database.closeDatabase();
    ASSERT_TRUE (lib.database.openDatabase (lib.scratch / "library.db"));
    // The list is loaded from the reopened database, so the mark must have been stored and not
    // just held in memory by the scan.
    const auto list = GlobalFileList::load (lib.database);
    ASSERT_TRUE (list.has_value());
    ASSERT_EQ (list->size(), 1);
    EXPECT_EQ (readInPartText ((*list)[0].tracksRead, (*list)[0].tracksDeclared), "read in part (5 of 10 tracks)");
    auto report = LibraryReport::collectData (&lib.database);
    ASSERT_EQ (report.partlyReadFiles.size(), 1u);
    EXPECT_EQ (report.partlyReadFiles[0].path, path);
    EXPECT_EQ (report.partlyReadFiles[0].reason, "read in part (5 of 10 tracks)");
    EXPECT_TRUE (LibraryReport::buildHtmlFromData (report, juce::String()).contains ("read in part (5 of 10 tracks)"));

    MidiTestFiles::write (file, tenTracks (false));
    // A time ten seconds ahead makes the file differ from its stored time, even if it is rewritten
    // within the same tick of the clock.
    file.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::seconds (10));
    auto again = rescanOf (lib, scanner);
    runToEnd (again);

    const auto whole = lib.database.getFileByPath (path);
    ASSERT_NE (whole, nullptr);
    EXPECT_EQ (whole->noteCount, 10);
    // Both numbers at 0 stand for a file without the mark; ten of ten is not stored.
    EXPECT_EQ (whole->tracksRead, 0);
    EXPECT_EQ (whole->tracksDeclared, 0);
    EXPECT_TRUE (LibraryReport::collectData (&lib.database).partlyReadFiles.empty());
}

namespace
{
/** A folder "Old" of count files, of a few contents under names of their own, stored by
    a first rescan, the last few rated; then moved whole to "New". */
void storeFolderThenMoveIt (LibraryScanFixture& lib, FileScannerService& scanner, int count)
{
    ASSERT_TRUE (lib.folder.getChildFile ("Old").createDirectory());
    // The note count repeats after 40 files: f0, f40 and f80 each have one note and the same
    // bytes. That gives the rated files twins under other names.
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (lib.folder.getChildFile ("Old/f" + juce::String (i) + ".mid"), 1 + i % 40));
    auto first = rescanOf (lib, scanner);
    runToEnd (first);
    ASSERT_EQ (lib.database.getTotalFileCount(), count);
    LibraryTest::RawDb raw (lib.scratch / "library.db");
    // The rating comes out between 1 and 5, for example 1 for id 5 and 5 for id 9, so it is never
    // the 0 of an unrated file.
    ASSERT_TRUE (raw.exec ("UPDATE midi_files SET rating = 1 + id % 5 WHERE file_name IN ('f0.mid', 'f1.mid', 'f2.mid')"));
    ASSERT_TRUE (lib.folder.getChildFile ("Old").moveFileTo (lib.folder.getChildFile ("New")));
}
} // namespace

// A folder moved whole is stored in batches, each new row written in the step that
// removes its old one: between the batches every file has its row, old or new, and
// its rating goes with it, to no byte twin of another name.
TEST (ScanAndWaitTask, AMovedFolderIsNeverMissingFromTheLibraryBetweenBatches)
{
    LibraryScanFixture lib;
    FileScannerService scanner;
    const int count = 1100; // three batches
    storeFolderThenMoveIt (lib, scanner, count);

    // A second connection sees only what has been committed, which is how the library looks to
    // another reader during the scan.
    LibraryTest::RawDb raw (lib.scratch / "library.db", SQLITE_OPEN_READONLY);
    std::vector<int> rowsSeen;
    auto task = rescanOf (lib, scanner);
    // The rows are counted at each progress call. If old rows left before the new ones came, or
    // the other way round, one of these counts would differ from 1100.
    task.performScan ([&] (double, const juce::String&) { rowsSeen.push_back (raw.text ("SELECT COUNT(*) FROM midi_files").getIntValue()); },
                      [] { return false; });

    // At least three samples are needed for the loop below to say something about the time between
    // batches.
    EXPECT_GE (rowsSeen.size(), 3u);
    for (size_t i = 0; i < rowsSeen.size(); ++i)
        EXPECT_EQ (rowsSeen[i], count) << "at progress " << i;
    // A move counts on both sides: 1100 new paths were added and 1100 old ones removed, while the
    // total never changed.
    EXPECT_EQ (task.filesAdded, count);
    EXPECT_EQ (task.filesRemoved, count);
    EXPECT_EQ (raw.text ("SELECT COUNT(*) FROM midi_files WHERE file_path LIKE '%/Old/%'"), "0");
    // f40 holds f0's bytes, and so on: a twin of another name takes no copy of the rating.
    EXPECT_EQ (raw.text ("SELECT COUNT(*) FROM midi_files WHERE rating > 0"), "3")
        << raw.text ("SELECT group_concat(file_name, ' ') FROM midi_files WHERE rating > 0");
    for (const auto* name : {"f0.mid", "f1.mid", "f2.mid"})
    {
        const auto row = lib.database.getFileByPath (lib.folder.getChildFile (juce::String ("New/") + name).getFullPathName());
        ASSERT_NE (row, nullptr) << name;
        EXPECT_GT (row->rating, 0) << name;
    }
}

// A row of a file gone that another removed while the rescan ran (after the files were
// stored, before the rows gone leave) is no row it removes: counted by what the library
// really lost, and no failed removal on the way.
TEST (ScanAndWaitTask, ARowRemovedMeanwhileIsNotRemovedAgain)
{
    LibraryScanFixture lib;
    FileScannerService scanner;
    storeFolderThenMoveIt (lib, scanner, 4);
    // The moved files are deleted again before the scan, so the four rows of the old folder have
    // nowhere to go and are due for removal.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE (lib.folder.getChildFile ("New/f" + juce::String (i) + ".mid").deleteFile());
    // Thirty notes match none of the four deleted files, which have one to four, so this file is
    // new and not a moved one. It also keeps the folder from being empty.
    ASSERT_TRUE (ScannerTestFiles::writeSimpleMidi (lib.folder.getChildFile ("kept.mid"), 30));

    LibraryTest::LogCapture log;
    LibraryTest::RawDb raw (lib.scratch / "library.db");
    const auto gonePath = lib.folder.getChildFile ("Old/f3.mid").getFullPathName();
    int calls = 0;
    auto task = rescanOf (lib, scanner);
    task.performScan (
        [&] (double, const juce::String&) {
            // The first call says the scan starts; the next comes after the files are stored.
            if (++calls == 2)
            {
                // Another connection removes one of the four rows while the scan is running, after
                // the scan has already read them.
                EXPECT_TRUE (raw.exec ("DELETE FROM midi_files WHERE file_path = '" + gonePath + "'")) << raw.lastError;
            }
        },
        [] { return false; });

    // Confirms that the second progress call came and the row was deleted in between.
    EXPECT_GE (calls, 2);
    EXPECT_FALSE (task.failed()) << task.errorMessage;
    EXPECT_EQ (task.filesAdded, 1);
    // Four rows were due, one had left already, so the scan may claim three.
    EXPECT_EQ (task.filesRemoved, 3);
    // A row that is no longer there is no error, so no failed removal may appear in the log.
    EXPECT_EQ (log.count ("Failed to remove"), 0);
    EXPECT_EQ (lib.database.getTotalFileCount(), 1);
}
