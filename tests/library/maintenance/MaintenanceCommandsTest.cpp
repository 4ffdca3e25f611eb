/*
 * Drives the library's maintenance commands from start to outcome, over real MIDI files and a real
 * SQLite file in a scratch folder. A fixture owns the folder, database and scanner, make() wires
 * them into a MaintenanceCommands, and Recorder turns its handlers into lists. The commands work
 * on threads of their own and deliver through the message loop, so a test starts one, pumps until
 * the number of outcomes has grown, and compares outcome, message and rows. Rows are mostly read
 * and forced into special states over a second connection. Replacement readers hold or fail reads
 * to catch a run midway.
 */
#include "library/maintenance/MaintenanceCommands.h"

#include "library/LibraryTestSupport.h"
#include "TestCheckout.h"
#include "TestHelpers.h"
#include "library/scanning/FileScannerService.h"
#include "library/scanning/LibraryFileOperations.h"
#include "library/store/SqliteDatabase.h"
#include "midi/MidiFileReader.h"
#include "midi/MidiTestFiles.h"
#include "platform/FileNameBytes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Command = MaintenanceCommands::Command;
using Outcome = MaintenanceCommands::Outcome;

/** Runs one SQL statement on a connection of its own and returns the first column of
    the first row as text (empty when there is none). */
juce::String sql (const juce::File& databaseFile, const juce::String& statement)
{
    // A connection for each statement sees what is committed in the file, not what the database
    // object under test believes.
    sqlite3* connection = nullptr;
    juce::String result;
    if (sqlite3_open (databaseFile.getFullPathName().toRawUTF8(), &connection) == SQLITE_OK)
    {
        // A worker may hold the write lock at this moment; waiting up to 5 s for it keeps that
        // from looking like a failed statement.
        sqlite3_busy_timeout (connection, 5000);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2 (connection, statement.toRawUTF8(), -1, &stmt, nullptr) == SQLITE_OK)
        {
            // One step is enough: an INSERT, UPDATE or DELETE runs to its end in it, and a query
            // yields its first row.
            const int rc = sqlite3_step (stmt);
            // A NULL column leaves the result empty, so a caller can't tell NULL from an empty
            // string unless the statement itself does, as the genre query further down does with
            // IFNULL.
            if (rc == SQLITE_ROW && sqlite3_column_text (stmt, 0) != nullptr)
                result = juce::String::fromUTF8 ((const char*) sqlite3_column_text (stmt, 0));
            else if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                ADD_FAILURE() << "SQL failed: " << sqlite3_errmsg (connection);
            sqlite3_finalize (stmt);
        }
        else
        {
            ADD_FAILURE() << "SQL failed: " << sqlite3_errmsg (connection);
        }
    }
    // sqlite3_open() can hand out a handle even when it fails, so the close is made on both paths;
    // closing a null handle does nothing.
    sqlite3_close (connection);
    return result;
}

int sqlInt (const juce::File& databaseFile, const juce::String& statement)
{
    // An empty result reads as 0. A statement that fails is recorded as a test failure by sql(),
    // so it does not pass unseen as a count of 0.
    return sql (databaseFile, statement).getIntValue();
}

/** Collects what the handlers of one command receive. */
struct Recorder
{
    juce::StringArray texts;
    std::vector<double> fractions;
    std::vector<Outcome> outcomes;

    // The handlers of each call append to the same lists, so one recorder can follow several runs
    // in a row. They hold a pointer to it, so it must stay in place until nothing more can be
    // delivered.
    MaintenanceCommands::Handlers handlers()
    {
        MaintenanceCommands::Handlers h;
        h.onText = [this] (const juce::String& text) { texts.add (text); };
        h.onProgress = [this] (double fraction) { fractions.push_back (fraction); };
        h.onFinished = [this] (const Outcome& outcome) { outcomes.push_back (outcome); };
        return h;
    }

    // The count is a total, not a number of new outcomes: after one finished run a caller has to
    // ask for 2, or the wait ends at once on the old outcome.
    bool waitForEnd (int count = 1, int timeoutMs = 60000)
    {
        return TestHelpers::pumpUntil ([this, count] { return (int) outcomes.size() >= count; }, timeoutMs);
    }

    // Needs at least one outcome, so a caller waits for the end of a run first; back() of an empty
    // vector is undefined.
    const Outcome& last() const { return outcomes.back(); }
};

/** A MIDI reader that holds every file until the test lets go, so a run can be caught
    in the middle whatever the machine's speed. */
struct HeldReader
{
    // Atomic because the scan's reading threads poll it while the test thread sets it.
    std::atomic<bool> released{false};
    // Counts the reads that have begun. Above 0 it tells a test that the scan has got past listing
    // the files and is now in the middle of reading.
    std::atomic<int> entered{0};

    FileScannerService::MidiReader reader()
    {
        return [this] (const juce::File& file, juce::MidiFile& midi) {
            ++entered;
            // A polled flag frees the reads that wait now and lets later ones straight through,
            // and it can be set back for another round within the same test.
            while (! released)
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            // Once let go the file is parsed for real, so a run that was held still stores true
            // values.
            juce::FileInputStream in (file);
            return in.openedOk() && midi.readFrom (in);
        };
    }
};

/** A scratch library, a scanner bound to it and a watched folder of real files. */
class MaintenanceCommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder.createDirectory();
        ASSERT_TRUE (database.openDatabase (dbFile));
        scanner.setDatabase (&database);

        WatchedFolder watched;
        watched.folderPath = folder.getFullPathName();
        watched.displayName = "Music";
        folderId = database.addWatchedFolder (watched);
        // storeRow() and insertRows() write this id into their rows and many checks select by it,
        // so a failed registration must end the test here.
        ASSERT_GT (folderId, 0);
    }

    void TearDown() override
    {
        // The order matters. Held reads are let go first, because destroying the commands waits
        // for their workers and a read still held would keep that wait from ending. The scan is
        // cancelled next, and the database is closed last, when no command is left to write to it.
        held.released = true;
        commands.reset();
        scanner.cancelScan();
        database.closeDatabase();
    }

    // The new object is built before the old one is destroyed, and destroying the old one ends its
    // work. A reference from an earlier call is invalid after this one, so tests that call it in a
    // loop take the reference anew each time.
    MaintenanceCommands& make (ThumbnailRebuildTarget* thumbnails = nullptr)
    {
        MaintenanceCommands::Services services;
        services.database = &database;
        services.scanner = &scanner;
        // The commands raise this flag while a scan runs; the tests read it to see that idle
        // updates pause and resume.
        services.idleUpdatesPaused = &idlePaused;
        services.thumbnails = thumbnails;
        commands = std::make_unique<MaintenanceCommands> (services);
        return *commands;
    }

    /** Copies corpus files into the folder under new names. */
    juce::Array<juce::File> addCorpusFiles (int count, const juce::String& prefix = "song")
    {
        // Nine different files serve any count through i % 9, so song9 holds the same bytes as
        // song0 and song10 those of song1. Tests that pair moved files by content depend on this;
        // those that need distinct files stay below ten.
        static const char* names[] = {"001.mid", "002.mid", "003.mid", "006.mid", "017.mid",
                                      "042.mid", "088.mid", "089.mid", "100.mid"};
        juce::Array<juce::File> files;
        for (int i = 0; i < count; ++i)
        {
            auto target = folder.getChildFile (prefix + juce::String (i) + ".mid");
            EXPECT_TRUE (TestHelpers::fixture (juce::String ("pop909/") + names[i % 9]).copyFileTo (target));
            files.add (target);
        }
        return files;
    }

    /** Rows "<prefix><n>.mid" for n from 1 to count, in one statement. */
    void insertRows (int count, const juce::String& prefix)
    {
        // The recursive query counts from 1 to count, and || joins the text: the prefix /lib/f
        // with a count of 2 gives /lib/f1.mid and /lib/f2.mid. No files stand behind the rows. The
        // count must be at least 1, since the first SELECT has no condition, and the prefix goes
        // into the statement as it is, so it must hold no single quote.
        sql (dbFile, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + juce::String (count) + ") INSERT INTO midi_files (file_name, file_path, watched_folder_id, date_added) "
                                                                                                                          "SELECT 'f' || i || '.mid', '" +
                         prefix + "' || i || '.mid', " + juce::String (folderId) + ", 1 FROM n");
    }

    /** Every file read waits until held.released is set. */
    void holdEveryRead()
    {
        // Ten minutes for each limit, so that the scanner does not give up on a read that is held
        // on purpose and count it as timed out.
        scanner.setReadTimeLimits (600000, 600000);
        scanner.setMidiReader (held.reader());
    }

    juce::File writeCorruptFile (const juce::String& name)
    {
        auto file = folder.getChildFile (name);
        // Four bytes of signature and 200 times 3 bytes of junk make 604 bytes. The file starts as
        // a MIDI file does, so it is what follows the signature that makes it unreadable, not a
        // missing signature.
        juce::MemoryBlock junk;
        junk.append ("MThd", 4);
        for (int i = 0; i < 200; ++i)
            junk.append ("\xff\x13\x37", 3);
        file.replaceWithData (junk.getData(), junk.getSize());
        return file;
    }

    /** A second watched folder holding one corpus file. */
    juce::File addWatchedFolderWithAFile (const juce::String& name)
    {
        const auto added = scratch / name;
        // EXPECT and not ASSERT, since an ASSERT returns without a value and can't stand in a
        // function that returns one.
        EXPECT_TRUE (added.createDirectory());
        EXPECT_TRUE (TestHelpers::fixture ("pop909/042.mid").copyFileTo (added.getChildFile ("x.mid")));
        WatchedFolder watched;
        watched.folderPath = added.getFullPathName();
        watched.displayName = name;
        EXPECT_GT (database.addWatchedFolder (watched), 0);
        return added;
    }

    /** Runs one quick scan of the folder to its end. */
    Outcome quickScanOnce (MaintenanceCommands& maintenance, Recorder& recorder)
    {
        // Takes the outcomes already there as its base: with 2 in the recorder it waits for the
        // third. That lets one recorder serve a whole chain of scans without the caller keeping
        // count.
        const auto runs = (int) recorder.outcomes.size();
        EXPECT_TRUE (maintenance.quickScan ({folder}, recorder.handlers()));
        EXPECT_TRUE (recorder.waitForEnd (runs + 1));
        // A run that does not end has been recorded as a failure by then; the default Outcome
        // spares the caller a call of last() on an empty list.
        return recorder.outcomes.empty() ? Outcome{} : recorder.last();
    }

    // Writes a row without looking at the disk. A test can thus make the library know a file that
    // is gone, or keep a time such as 1000 or 0 that does not fit the file, which makes the next
    // scan read it.
    int storeRow (const juce::String& path, int64_t lastModified, int rating = 0)
    {
        MidiFileRecord record;
        record.filePath = path;
        record.fileName = juce::File (path).getFileName();
        record.lastModified = lastModified;
        record.watchedFolderId = folderId;
        record.rating = rating;
        return database.addFile (record);
    }

    // Members are destroyed in reverse order: the commands first, then the scanner they use, then
    // the reader and the database the scanner points at, and the scratch folder last, when nothing
    // works in it any more.
    TestHelpers::ScratchFolder scratch;
    juce::File folder = scratch / "Music";
    juce::File dbFile = scratch / "library.db";
    SqliteDatabase database;
    HeldReader held; // before the scanner, whose readers may still run it
    FileScannerService scanner;
    std::atomic<bool> idlePaused{false};
    int folderId = -1;
    std::unique_ptr<MaintenanceCommands> commands;
};

//==============================================================================
// Quick scan

TEST_F (MaintenanceCommandsTest, QuickScanStoresNewAndChangedFilesRemovesGoneOnesAndKeepsUserFields)
{
    const auto files = addCorpusFiles (3);
    // One file the library knows with an older time and a rating, and one row whose file is gone.
    storeRow (files[0].getFullPathName(), 1000, 4);
    // song0 has a row with another time, song1 and song2 have no row, and gone.mid has a row but
    // no file. That makes 1 modified, 2 new and 1 deleted, the total of 4 in the message.
    storeRow (folder.getChildFile ("gone.mid").getFullPathName(), 1000);

    auto& maintenance = make();
    Recorder recorder;
    ASSERT_TRUE (maintenance.quickScan (MaintenanceCommands::foldersToScan (database, {}), recorder.handlers()));
    // No message has been handled since the start, so the command counts as running from the
    // moment quickScan() returns. That is what makes the refusal on the next line certain and not
    // a matter of timing.
    EXPECT_TRUE (maintenance.isRunning (Command::quickScan));
    EXPECT_FALSE (maintenance.quickScan ({folder}, {})) << "one quick scan at a time";
    ASSERT_TRUE (recorder.waitForEnd());

    const auto& outcome = recorder.last();
    EXPECT_EQ (outcome.kind, Outcome::Kind::completed);
    EXPECT_EQ (outcome.title, "Quick Scan Complete");
    EXPECT_EQ (outcome.newFiles, 2);
    EXPECT_EQ (outcome.modifiedFiles, 1);
    EXPECT_EQ (outcome.deletedFiles, 1);
    EXPECT_EQ (outcome.added, 2);
    EXPECT_EQ (outcome.updated, 1);
    EXPECT_EQ (outcome.removed, 1);
    EXPECT_EQ (outcome.failed, 0);
    // Compared up to the word Time, since what follows depends on how long the run took.
    EXPECT_TRUE (outcome.message.startsWith ("Folders scanned: 1\n\nChanges detected:\nNew files: 2\nModified files: 1\n"
                                             "Deleted files: 1\nTotal: 4\n\nRemoved from the library, their files are gone: 1\n"
                                             "  Music/gone.mid\n\nTime: "))
        << outcome.message;
    EXPECT_FALSE (outcome.message.contains ("Corrupted"));

    // Two rows added and one updated make 3; the row of gone.mid has left.
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), 3);
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE file_path LIKE '%gone.mid'"), 0);
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE tempo > 0 AND note_count > 0"), 3);
    EXPECT_EQ (sqlInt (dbFile, "SELECT rating FROM midi_files WHERE file_path = '" + files[0].getFullPathName() + "'"), 4);
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE watched_folder_id = " + juce::String (folderId)), 3);
    // The folder keeps a count of its files in its own row, which the scan has to bring in line
    // with the rows it added and removed.
    EXPECT_EQ (sqlInt (dbFile, "SELECT file_count FROM watched_folders WHERE id = " + juce::String (folderId)), 3);

    EXPECT_FALSE (idlePaused.load());
    EXPECT_FALSE (maintenance.isRunning (Command::quickScan));
    EXPECT_TRUE (recorder.texts.contains ("Scanning folder 1/1:\nMusic"));
    // The last analysed file of the folder reports the count.
    const auto perFile = std::find_if (recorder.texts.begin(), recorder.texts.end(), [] (const juce::String& t) {
        // The text before the blank line names whichever file was analysed last, so only the
        // ending is matched.
        return t.endsWith ("\n\nScanning: Music\n3/3 files");
    });
    EXPECT_NE (perFile, recorder.texts.end()) << recorder.texts.joinIntoString (" | ");
    ASSERT_FALSE (recorder.fractions.empty());
    EXPECT_DOUBLE_EQ (recorder.fractions.back(), 1.0);

    // A second run finds nothing to do.
    ASSERT_TRUE (maintenance.quickScan ({folder}, recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd (2));
    EXPECT_EQ (recorder.last().newFiles + recorder.last().modifiedFiles + recorder.last().deletedFiles, 0);
}

// A file that left the watched folder and came back, or moved to another folder inside
// it, has its rating, notes and octave again after the next Quick Scan.
TEST_F (MaintenanceCommandsTest, QuickScanGivesAFileThatCameBackItsUserFields)
{
    const auto files = addCorpusFiles (2);
    auto& maintenance = make();
    Recorder recorder;
    quickScanOnce (maintenance, recorder);

    // An ASSERT inside a lambda returns from the lambda alone. With a missing row the failure is
    // recorded and the test goes on, without reaching the calls that would use the null row.
    const auto edit = [this] (const juce::File& file) {
        const auto row = database.getFileByPath (file.getFullPathName());
        ASSERT_NE (row, nullptr);
        ASSERT_TRUE (database.updateRating (row->id, 5));
        ASSERT_TRUE (database.updateDescriptionByPath (file.getFullPathName(), "chorus idea"));
        ASSERT_TRUE (database.updateOctaveOffsetByPath (file.getFullPathName(), -1));
    };
    const auto expectEdits = [this] (const juce::File& file) {
        const auto row = database.getFileByPath (file.getFullPathName());
        ASSERT_NE (row, nullptr) << file.getFullPathName();
        EXPECT_EQ (row->rating, 5);
        EXPECT_EQ (row->description, "chorus idea");
        EXPECT_EQ (row->octaveOffset, -1);
    };
    edit (files[0]);
    edit (files[1]);

    // Out of the watched folder: the row goes; back in: the edits are back.
    const auto outside = (scratch / "Elsewhere").getChildFile (files[0].getFileName());
    outside.getParentDirectory().createDirectory();
    ASSERT_TRUE (files[0].moveFileTo (outside));
    EXPECT_EQ (quickScanOnce (maintenance, recorder).removed, 1);
    // The row must really be gone in between. Otherwise the edits found after the return could
    // simply be those of the old row, and nothing would show that they were kept and given back.
    EXPECT_EQ (database.getFileByPath (files[0].getFullPathName()), nullptr);
    ASSERT_TRUE (outside.moveFileTo (files[0]));
    EXPECT_EQ (quickScanOnce (maintenance, recorder).added, 1);
    expectEdits (files[0]);

    // Into another folder below the watched one, under another name.
    const auto moved = folder.getChildFile ("Sub").getChildFile ("renamed.mid");
    moved.getParentDirectory().createDirectory();
    ASSERT_TRUE (files[1].moveFileTo (moved));
    quickScanOnce (maintenance, recorder);
    EXPECT_EQ (database.getFileByPath (files[1].getFullPathName()), nullptr);
    expectEdits (moved);
    // Kept fields are used up when they are given back: both files have their edits again, so none
    // may be left waiting for some later file.
    EXPECT_EQ (database.getKeptUserFieldCount(), 0);
}

// The summary counts only the corrupted files this run met, not every entry the scanner
// ever recorded.
TEST_F (MaintenanceCommandsTest, QuickScanSummaryCountsOnlyThisRunsCorruptedFiles)
{
    struct Case
    {
        int earlierEntries;
        int corruptFilesNow;
        int expected;
    };

    // In the case {2, 1, 1} two entries are recorded for files elsewhere and then one broken file
    // is scanned: the summary must say 1, not 3. In {3, 0, 0} the old entries alone must not bring
    // up the line at all.
    for (const auto& c : {Case{3, 0, 0}, Case{2, 1, 1}, Case{0, 2, 2}})
    {
        SCOPED_TRACE ("earlier " + std::to_string (c.earlierEntries) + ", now " + std::to_string (c.corruptFilesNow));
        scanner.clearCorruptedFiles();
        for (int i = 0; i < c.earlierEntries; ++i)
            scanner.recordCorruptedFile ("/elsewhere/old" + juce::String (i) + ".mid", "Invalid MIDI format");

        folder.deleteRecursively();
        folder.createDirectory();
        // The numbers in the names keep a path from coming up in two cases. The scanner leaves a
        // file it has rejected alone until the file changes, so a name used again could change
        // what a later case counts.
        addCorpusFiles (1, "case" + juce::String (c.expected));
        for (int i = 0; i < c.corruptFilesNow; ++i)
            writeCorruptFile ("broken" + juce::String (c.earlierEntries) + "_" + juce::String (i) + ".mid");

        auto& maintenance = make();
        Recorder recorder;
        ASSERT_TRUE (maintenance.quickScan ({folder}, recorder.handlers()));
        ASSERT_TRUE (recorder.waitForEnd());

        EXPECT_EQ (recorder.last().corrupted, c.expected);
        // Comparing two booleans covers both directions: the line must be there with the right
        // number when files are corrupted, and must be absent when none are.
        EXPECT_EQ (recorder.last().message.contains ("\nCorrupted files: " + juce::String (c.expected) + "\n"),
                   c.expected > 0)
            << recorder.last().message;
        EXPECT_EQ (recorder.last().message.contains ("Corrupted"), c.expected > 0);
    }
}

// A file counts as modified only when its size or time is not what its row keeps: an
// analysis that found no type, or a row read again to fill in what an older library
// lacks, is no change; a new size under the old time is one, and is stored.
TEST_F (MaintenanceCommandsTest, QuickScanCountsAFileModifiedOnlyWhenItsSizeOrTimeChanged)
{
    const auto files = addCorpusFiles (4);
    auto& maintenance = make();
    auto quickScan = [&] {
        Recorder recorder;
        EXPECT_TRUE (maintenance.quickScan ({folder}, recorder.handlers()));
        EXPECT_TRUE (recorder.waitForEnd());
        return recorder.outcomes.empty() ? Outcome{} : recorder.last();
    };
    ASSERT_EQ (quickScan().newFiles, 4);

    // song0 loses its type and song1 its time signature in the library alone. Size and time on
    // disk still match the rows, so neither may count as modified, even if the scan reads them
    // again to fill the gap.
    sql (dbFile, "UPDATE midi_files SET midi_classification = '' WHERE file_name = 'song0.mid'");
    sql (dbFile, "UPDATE midi_files SET time_signature = '' WHERE file_name = 'song1.mid'");
    // song2 gets other bytes and its old time back, so only its size gives it away; song3 keeps
    // its bytes and moves 60 s in time. These two are the 2 modified files expected below.
    const auto time2 = files[2].getLastModificationTime();
    ASSERT_TRUE (TestHelpers::fixture ("pop909/042.mid").copyFileTo (files[2]));
    ASSERT_TRUE (files[2].setLastModificationTime (time2));
    // Guards the case itself: had the two corpus files the same length, the size would not change
    // and the check below would prove nothing.
    ASSERT_NE (sqlInt (dbFile, "SELECT file_size FROM midi_files WHERE file_name = 'song2.mid'"), (int) files[2].getSize());
    ASSERT_TRUE (files[3].setLastModificationTime (files[3].getLastModificationTime() + juce::RelativeTime::seconds (60)));

    const auto changed = quickScan();
    EXPECT_EQ (changed.modifiedFiles, 2) << changed.message;
    EXPECT_TRUE (changed.message.contains ("\nModified files: 2\n")) << changed.message;
    EXPECT_FALSE (sql (dbFile, "SELECT time_signature FROM midi_files WHERE file_name = 'song1.mid'").isEmpty()) << "read again all the same";
    EXPECT_EQ (sqlInt (dbFile, "SELECT file_size FROM midi_files WHERE file_name = 'song2.mid'"), (int) files[2].getSize());

    // Both scans must find nothing, which shows that the new size and time were stored by the scan
    // before and that a file read again to fill a gap does not come up as changed later.
    for (int scan = 0; scan < 2; ++scan)
    {
        const auto unchanged = quickScan();
        EXPECT_EQ (unchanged.modifiedFiles, 0) << unchanged.message;
        EXPECT_TRUE (unchanged.message.contains ("\nModified files: 0\n")) << unchanged.message;
    }
}

// The summary names what it removed and the folders whose rows it kept, emptied ones
// among them (they may be drives unplugged), ten of each and then how many more.
TEST_F (MaintenanceCommandsTest, QuickScanSummaryNamesTheFilesRemovedAndTheFoldersKept)
{
    struct Case
    {
        int removed, emptied;
        const char* removedLines;
        const char* keptLines;
    };
    // With 12 removed the summary names ten and counts 12 - 10 = 2 more. song9 has to be the last
    // name shown, so the list can't be in plain letter order, where song10 and song11 would come
    // right after song1.
    const Case cases[] = {
        {1, 1, "\nRemoved from the library, their files are gone: 1\n  Music/song0.mid\n\n",
         "\nOffline folders, their files kept: 1\n  Music/Box0\n\n"},
        {12, 12, "\n  Music/song9.mid\n  ... and 2 more\n", "\n  Music/Box9\n  ... and 2 more\n"},
        {0, 0, "", ""},
    };

    auto& maintenance = make();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.removed) + " removed, " + juce::String (c.emptied) + " emptied");
        folder.deleteRecursively();
        folder.createDirectory();
        const auto files = addCorpusFiles (12);
        // Each box gets one file, so there are 12 songs at the top and 12 files in boxes, the 24
        // rows that the totals below start from.
        for (int i = 0; i < 12; ++i)
        {
            const auto box = folder.getChildFile ("Box" + juce::String (i));
            ASSERT_TRUE (box.createDirectory());
            ASSERT_TRUE (files[i].copyFileTo (box.getChildFile ("kept.mid")));
        }

        Recorder first;
        ASSERT_TRUE (maintenance.quickScan ({folder}, first.handlers()));
        ASSERT_TRUE (first.waitForEnd());
        ASSERT_EQ (database.getTotalFileCount(), 24);

        for (int i = 0; i < c.removed; ++i)
            ASSERT_TRUE (files[i].deleteFile());
        // Deleting the one file in a box leaves an empty directory, which looks just like the
        // mount point of a drive that is away, so its row is kept. The songs at the top are taken
        // as deleted, because their folder still holds the boxes and so is plainly there.
        for (int i = 0; i < c.emptied; ++i)
            ASSERT_TRUE (folder.getChildFile ("Box" + juce::String (i)).getChildFile ("kept.mid").deleteFile());

        Recorder recorder;
        ASSERT_TRUE (maintenance.quickScan ({folder}, recorder.handlers()));
        ASSERT_TRUE (recorder.waitForEnd());
        const auto& outcome = recorder.last();
        EXPECT_EQ (outcome.deletedFiles, c.removed) << outcome.message;
        EXPECT_EQ (outcome.offlineFolders, c.emptied) << outcome.message;
        EXPECT_EQ (database.getTotalFileCount(), 24 - c.removed) << "an emptied folder's rows stay";
        EXPECT_EQ (outcome.message.contains ("Removed from the library"), c.removed > 0) << outcome.message;
        EXPECT_EQ (outcome.message.contains ("Offline folders"), c.emptied > 0) << outcome.message;
        EXPECT_TRUE (outcome.message.contains (c.removedLines)) << outcome.message;
        EXPECT_TRUE (outcome.message.contains (c.keptLines)) << outcome.message;
        EXPECT_FALSE (outcome.message.contains ("Music/song10.mid")) << "ten named, the rest counted";
        // The folder is built anew for each case and the rows have to go with it, or rows left by
        // this case would upset the total of 24 expected in the next.
        sql (dbFile, "DELETE FROM midi_files");
    }
}

// Files that cannot be opened (descriptors used up) are no all-clear and no corruption:
// the summary says they were not read, and the next scan takes them as before.
// A valid file with more events than the scan reads is neither new to the library nor
// corrupted: both summaries say it was skipped as too large, and why.
TEST_F (MaintenanceCommandsTest, AFileOverTheEventLimitIsReportedAsSkippedNotNewOrCorrupted)
{
    addCorpusFiles (1);
    // The load is split over two tracks asked for at half the limit each, so a reader that judged
    // each track by itself could let the file through.
    const auto half = (int) MidiFileReader::maxEvents / 2;
    auto bytes = MidiTestFiles::header (1, 2, 480);
    MidiTestFiles::append (bytes, MidiTestFiles::denseTrack (half));
    MidiTestFiles::append (bytes, MidiTestFiles::denseTrack (half));
    MidiTestFiles::write (folder.getChildFile ("dense.mid"), bytes);
    // Built from the reader's own constant, so the expected text follows a change of the limit.
    // Both summaries have to give the same reason.
    const auto reason = "dense.mid: Too many MIDI events (more than " + juce::String (MidiFileReader::maxEvents) + ")";

    auto& maintenance = make();
    Recorder recorder;
    const auto quick = quickScanOnce (maintenance, recorder);
    EXPECT_EQ (quick.newFiles, 1);
    EXPECT_EQ (quick.corrupted, 0);
    EXPECT_EQ (quick.tooLarge, juce::StringArray (reason));
    EXPECT_TRUE (quick.message.contains ("New files: 1\n")) << quick.message;
    EXPECT_TRUE (quick.message.contains ("\nSkipped as too large: 1\n  " + reason + "\n")) << quick.message;
    EXPECT_FALSE (quick.message.contains ("Corrupted")) << quick.message;
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), 1);

    ASSERT_TRUE (maintenance.fullScan ({folder}, scratch / "Reports", recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd (2));
    const auto& full = recorder.last();
    EXPECT_EQ (full.corrupted, 0);
    EXPECT_FALSE (full.message.contains ("Corrupted")) << full.message;
    EXPECT_TRUE (full.message.contains ("\nSkipped as too large: 1\n  " + reason + "\nTotal time: ")) << full.message;
    EXPECT_FALSE (full.file.existsAsFile()) << "no corrupted-files report for a file that is not corrupted";
}

/** A valid MIDI file of the given size: one text event holds the bulk, written as a
    hole so that the test writes almost nothing. */
void writeLargeValidMidi (const juce::File& file, juce::int64 size)
{
    auto bytes = MidiTestFiles::header (0, 1, 480);
    // A track is a four-byte tag, a four-byte length and then that many bytes, so the length is
    // what remains after the file header and these 8. For 52432896 bytes with a 14-byte header it
    // is 52432874, and the text takes 11 bytes less, 52432863.
    const auto trackLength = (juce::uint32) (size - (juce::int64) bytes.size() - 8);
    const auto textLength = trackLength - 1 - 2 - 4 - 4; // delta, FF 01, four length bytes, end of track
    MidiTestFiles::append (bytes, {'M', 'T', 'r', 'k'});
    MidiTestFiles::append (bytes, MidiTestFiles::be32 (trackLength));
    // The text length is written in groups of 7 bits, highest first, with the top bit set on each
    // byte but the last. It is fixed at four bytes, which the subtraction above counts on, and
    // four groups hold 28 bits, so the text must stay below 268435456 bytes.
    MidiTestFiles::append (bytes, {0x00, 0xff, 0x01, (juce::uint8) (0x80 | ((textLength >> 21) & 0x7f)),
                                   (juce::uint8) (0x80 | ((textLength >> 14) & 0x7f)),
                                   (juce::uint8) (0x80 | ((textLength >> 7) & 0x7f)), (juce::uint8) (textLength & 0x7f)});
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    out.write (bytes.data(), bytes.size());
    // Moving past the end and writing there leaves a gap that reads as zeros. The position is size
    // - 4 because the end-of-track event takes the last 4 bytes, which brings the file to exactly
    // the size asked for.
    ASSERT_TRUE (out.setPosition (size - 4));
    out.write ("\x00\xff\x2f\x00", 4);
    out.flush();
    ASSERT_EQ (file.getSize(), size);
}

// A pipe and device links named ".mid" in a folder that is online are no files, not
// files of an offline folder; a valid file past the size limit is too large, not an
// invalid one; and neither kind counts as new, corrupted or processed.
TEST_F (MaintenanceCommandsTest, SummariesNameWhyAFileWasNotRead)
{
    addCorpusFiles (2);
    // Opening a pipe for reading can block for want of a writer, and reading /dev/zero never comes
    // to an end. The scan therefore has to tell these by their kind, without trying to read them.
    ASSERT_EQ (::mkfifo (folder.getChildFile ("pipe.mid").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_EQ (::symlink ("/dev/null", folder.getChildFile ("null.mid").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("/dev/zero", folder.getChildFile ("zero.mid").getFullPathName().toRawUTF8()), 0);
    writeLargeValidMidi (folder.getChildFile ("big.mid"), 50 * 1048576 + 4096);
    const juce::String notRegular = "\nSkipped, not a regular file: 3\n";
    // 4096 bytes over the limit make 50.004 MB. The text says 50.1, rounded up, since "50.0 MB,
    // more than 50 MB" would contradict itself.
    const juce::String tooLarge = "\nSkipped as too large: 1\n  big.mid: too large to read (50.1 MB, more than 50 MB)\n";

    auto& maintenance = make();
    Recorder recorder;
    const auto quick = quickScanOnce (maintenance, recorder);
    EXPECT_EQ (quick.newFiles, 2) << quick.message;
    EXPECT_EQ (quick.corrupted, 0) << quick.message;
    EXPECT_EQ (quick.offlineFiles, 0) << quick.message;
    EXPECT_EQ (quick.offlineFolders, 0) << quick.message;
    EXPECT_EQ (quick.notRegularFiles.size(), 3) << quick.message;
    // Looked up by name, since the order in which a directory lists its entries is not fixed.
    for (const auto* name : {"pipe.mid", "null.mid", "zero.mid"})
        EXPECT_TRUE (quick.notRegularFiles.contains (name)) << name;
    EXPECT_TRUE (quick.message.contains ("New files: 2\n")) << quick.message;
    EXPECT_TRUE (quick.message.contains (notRegular)) << quick.message;
    EXPECT_TRUE (quick.message.contains (tooLarge)) << quick.message;
    EXPECT_FALSE (quick.message.contains ("offline")) << quick.message;
    EXPECT_FALSE (quick.message.contains ("Invalid")) << quick.message;
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), 2);

    ASSERT_TRUE (maintenance.fullScan ({folder}, scratch / "Reports", recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd (2));
    const auto& full = recorder.last();
    EXPECT_EQ (full.processed, 2) << full.message;
    EXPECT_TRUE (full.message.startsWith ("Scan completed successfully!\n\nFiles processed: 2\n")) << full.message;
    // The full scan sets the same lines among others of its own, so the line break before this
    // one, and the one after the next, are left out of the comparison.
    EXPECT_TRUE (full.message.contains (tooLarge.trimStart())) << full.message;
    EXPECT_TRUE (full.message.contains (notRegular.trimEnd())) << full.message;
    EXPECT_FALSE (full.message.contains ("offline")) << full.message;
    EXPECT_FALSE (full.message.contains ("Corrupted")) << full.message;
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), 2) << "no row stands for what was not read";
}

// Old archives hold Latin-1 names; beside a UTF-8 twin that reads the same, each is a
// file of its own: its own row with its own analysis, found unchanged by the next scan,
// and a delete of one leaves the other with its row.
TEST_F (MaintenanceCommandsTest, QuickScanGivesALatin1NameAndItsUtf8TwinARowEach)
{
    // Names are handled as raw bytes in std::string. A juce::String holds Unicode text, in which
    // the single byte of a Latin-1 letter has no direct place.
    const auto prefix = folder.getFullPathName().toStdString() + "/";
    // Each pair: the UTF-8 name and its Latin-1 twin's bytes, with files of different lengths.
    const std::vector<std::pair<std::string, std::string>> twins = {{"caf\xc3\xa9.mid", "caf\xe9.mid"},
                                                                    {"bad\xc3\xbf\xc3\xbeutf8.mid", "bad\xff\xfeutf8.mid"}};
    const auto sources = addCorpusFiles (4, "source");
    for (size_t i = 0; i < twins.size(); ++i)
    {
        // Pair 0 takes sources 0 and 1, pair 1 takes sources 2 and 3. ::rename() takes the bytes
        // of a name as they are, so it can create the Latin-1 names that a path built from text
        // could not.
        ASSERT_EQ (::rename (sources[(int) i * 2].getFullPathName().toRawUTF8(), (prefix + twins[i].first).c_str()), 0);
        ASSERT_EQ (::rename (sources[(int) i * 2 + 1].getFullPathName().toRawUTF8(), (prefix + twins[i].second).c_str()), 0);
    }

    auto& maintenance = make();
    Recorder recorder;
    const auto first = quickScanOnce (maintenance, recorder);
    EXPECT_EQ (first.newFiles, 4) << first.message;
    EXPECT_EQ (first.added, 4) << first.message;

    auto rows = database.readFilesByWatchedFolder (folderId);
    ASSERT_TRUE (rows.has_value());
    ASSERT_EQ (rows->size(), 4u);
    std::map<std::string, MidiFileRecord> byBytes;
    // Keyed by the bytes on disk and not by the stored text, because the names of a pair read the
    // same while their bytes differ.
    for (const auto& row : *rows)
        byBytes[FileNameBytes::toNative (row.filePath)] = row;
    for (const auto& [utf8, latin1] : twins)
    {
        SCOPED_TRACE (utf8);
        // Both counts are checked before any use of operator[], which would otherwise create an
        // empty record for a missing name and compare that.
        ASSERT_EQ (byBytes.count (prefix + utf8), 1u);
        ASSERT_EQ (byBytes.count (prefix + latin1), 1u);
        // Each row holds its own file's analysis.
        EXPECT_EQ (byBytes[prefix + utf8].fileSize, FileNameBytes::fileSize (juce::String::fromUTF8 ((prefix + utf8).c_str())));
        // Files of different length must give rows of different size. Equal sizes would mean that
        // one file had been read for both rows.
        EXPECT_NE (byBytes[prefix + utf8].fileSize, byBytes[prefix + latin1].fileSize);
        EXPECT_GT (byBytes[prefix + latin1].noteCount, 0);
    }

    const auto second = quickScanOnce (maintenance, recorder);
    EXPECT_EQ (second.newFiles + second.modifiedFiles + second.deletedFiles, 0) << second.message;

    // A reference into the map, which stays valid because nothing is added to the map or erased
    // from it below.
    const auto& latin1Row = byBytes[prefix + twins[0].second];
    const auto deleted = LibraryFileOperations::deleteFiles (database, {{latin1Row.id, latin1Row.filePath}});
    EXPECT_EQ (deleted.removedIds, std::vector<int32_t> ({latin1Row.id}));
    // The word struct is needed here, because stat is also the name of a function.
    struct stat info
    {
    };
    // lstat() takes the name byte for byte, so it can ask for one twin without finding the other.
    // A result other than 0 means the file is gone.
    EXPECT_NE (::lstat ((prefix + twins[0].second).c_str(), &info), 0);
    EXPECT_EQ (::lstat ((prefix + twins[0].first).c_str(), &info), 0);
    EXPECT_NE (database.getFileById (byBytes[prefix + twins[0].first].id), nullptr);
    const auto third = quickScanOnce (maintenance, recorder);
    EXPECT_EQ (third.newFiles + third.modifiedFiles + third.deletedFiles, 0) << third.message;
    // Four rows less the one deleted. The scan before this must neither bring that row back nor
    // take the remaining twin's row for the deleted file's.
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), 3);
}

// A Latin-1 file rated and noted, then a UTF-8 twin of its name with other music
// copied in: the next Quick Scan leaves the Latin-1 file its row and edits, gives the
// twin a row of its own, and says the row moved so that its loop region follows.
TEST_F (MaintenanceCommandsTest, QuickScanLeavesALatin1FileItsRowWhenAUtf8TwinIsCopiedIn)
{
    const auto prefix = folder.getFullPathName().toStdString() + "/";
    const std::vector<std::pair<std::string, std::string>> twins = {{"caf\xc3\xa9.mid", "caf\xe9.mid"},
                                                                    {"bad\xc3\xbf\xc3\xbeutf8.mid", "bad\xff\xfeutf8.mid"}};
    const auto sources = addCorpusFiles (4, "source");
    const auto aside = scratch / "aside";
    ASSERT_TRUE (aside.createDirectory());
    for (size_t i = 0; i < twins.size(); ++i)
    {
        // The even sources take the Latin-1 names now. The odd ones wait outside the watched
        // folder and become the UTF-8 twins after the first scan, so the Latin-1 files are alone
        // when they get their rows.
        ASSERT_EQ (::rename (sources[(int) i * 2].getFullPathName().toRawUTF8(), (prefix + twins[i].second).c_str()), 0);
        ASSERT_TRUE (sources[(int) i * 2 + 1].moveFileTo (aside.getChildFile (sources[(int) i * 2 + 1].getFileName())));
    }

    auto& maintenance = make();
    Recorder recorder;
    const auto first = quickScanOnce (maintenance, recorder);
    ASSERT_EQ (first.added, 2) << first.message;
    std::map<std::string, int> idOf;
    for (const auto& [utf8, latin1] : twins)
    {
        const auto reading = juce::String::fromUTF8 ((prefix + utf8).c_str());
        // As long as the Latin-1 file has no twin, its row is found under the UTF-8 reading of its
        // name. That is the path a twin copied in later lays claim to.
        const auto row = database.getFileByPath (reading);
        ASSERT_NE (row, nullptr) << utf8;
        idOf[latin1] = row->id;
        ASSERT_TRUE (database.updateRating (row->id, 4));
        ASSERT_TRUE (database.updateDescriptionByPath (reading, "mine"));
    }
    // Takes away the moves noted so far, so what is read after the second scan comes from that
    // scan.
    database.takeUserFieldMoves();

    for (size_t i = 0; i < twins.size(); ++i)
        ASSERT_EQ (::rename (aside.getChildFile (sources[(int) i * 2 + 1].getFileName()).getFullPathName().toRawUTF8(), (prefix + twins[i].first).c_str()), 0);
    const auto second = quickScanOnce (maintenance, recorder);
    EXPECT_EQ (second.newFiles, 2) << second.message;
    // The Latin-1 rows give up their path to the twins in this scan, but the files behind them are
    // unchanged, so they count as neither modified nor deleted.
    EXPECT_EQ (second.modifiedFiles + second.deletedFiles, 0) << second.message;

    auto rows = database.readFilesByWatchedFolder (folderId);
    ASSERT_TRUE (rows.has_value());
    ASSERT_EQ (rows->size(), 4u);
    std::map<std::string, MidiFileRecord> byBytes;
    for (const auto& row : *rows)
        byBytes[FileNameBytes::toNative (row.filePath)] = row;
    // Only the destinations matter: each has to be the exact byte path of a Latin-1 file, so that
    // data kept outside the row can follow it.
    std::set<std::string> movedTo;
    for (const auto& [from, to] : database.takeUserFieldMoves())
        movedTo.insert (FileNameBytes::toNative (to));
    for (const auto& [utf8, latin1] : twins)
    {
        SCOPED_TRACE (utf8);
        const auto& own = byBytes[prefix + latin1];
        // The id is that of the first scan, so the row itself was kept and given another path. A
        // deleted row replaced by a copy would have a new id.
        EXPECT_EQ (own.id, idOf[latin1]);
        EXPECT_EQ (own.rating, 4);
        EXPECT_EQ (own.description, "mine");
        EXPECT_EQ (movedTo.count (prefix + latin1), 1u);
        const auto& twin = byBytes[prefix + utf8];
        // The twin starts as a file of its own, with no rating and no note, and with the size of
        // its own bytes: nothing of the Latin-1 row may leak into it.
        EXPECT_NE (twin.id, own.id);
        EXPECT_EQ (twin.rating, 0);
        EXPECT_TRUE (twin.description.isEmpty());
        EXPECT_EQ (twin.fileSize, FileNameBytes::fileSize (juce::String::fromUTF8 ((prefix + utf8).c_str())));
    }

    const auto third = quickScanOnce (maintenance, recorder);
    EXPECT_EQ (third.newFiles + third.modifiedFiles + third.deletedFiles, 0) << third.message;

    // The UTF-8 twins deleted outside Tessaro: their rows go, and each summary counts them.
    const auto moveTwins = [&] (const juce::File& to, bool away) {
        // With away set, the twins move out under the plain names twin0.mid and twin1.mid; without
        // it, the same two files move back to their UTF-8 names.
        for (size_t i = 0; i < twins.size(); ++i)
        {
            const auto aside = to.getChildFile ("twin" + juce::String ((int) i) + ".mid").getFullPathName().toStdString();
            const auto there = prefix + twins[i].first;
            ASSERT_EQ (::rename ((away ? there : aside).c_str(), (away ? aside : there).c_str()), 0);
        }
    };
    moveTwins (aside, true);
    const auto fourth = quickScanOnce (maintenance, recorder);
    EXPECT_EQ (fourth.deletedFiles, 2) << fourth.message;
    EXPECT_EQ (fourth.removed, 2) << fourth.message;
    EXPECT_TRUE (fourth.message.contains ("\nDeleted files: 2\nTotal: 2\n")) << fourth.message;
    EXPECT_EQ (fourth.removedFiles.size(), 2) << fourth.message;
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), 2);

    // The twins come back and are scanned, so that they have rows again. Once moved out a second
    // time, these are the 2 orphans the full scan has to count.
    moveTwins (aside, false);
    ASSERT_EQ (quickScanOnce (maintenance, recorder).newFiles, 2);
    moveTwins (aside, true);
    const auto runs = (int) recorder.outcomes.size();
    ASSERT_TRUE (maintenance.fullScan ({folder}, scratch.get(), recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd (runs + 1));
    EXPECT_EQ (recorder.last().removed, 2) << recorder.last().message;
    EXPECT_TRUE (recorder.last().message.contains ("\nOrphaned files removed: 2\n")) << recorder.last().message;
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), 2);
}

TEST_F (MaintenanceCommandsTest, QuickScanSaysWhichFilesItCouldNotOpen)
{
    addCorpusFiles (2);
    // A read that fails with EMFILE stands for a process that has used up its file descriptors.
    // The files themselves are sound, so they may count as unread but not as corrupted.
    scanner.setByteReader ([] (const std::string&, juce::MemoryBlock&) {
        errno = EMFILE;
        return false;
    });

    auto& maintenance = make();
    Recorder recorder;
    ASSERT_TRUE (maintenance.quickScan ({folder}, recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd());

    const auto& starved = recorder.last();
    EXPECT_EQ (starved.unreadFiles, 2);
    EXPECT_EQ (starved.corrupted, 0);
    EXPECT_EQ (starved.added, 0);
    EXPECT_TRUE (starved.warning);
    EXPECT_TRUE (starved.message.contains ("\nFiles that could not be opened: 2\n")) << starved.message;
    EXPECT_FALSE (starved.message.contains ("Corrupted")) << starved.message;

    // An empty function puts the scanner's normal reading back.
    scanner.setByteReader ({});
    ASSERT_TRUE (maintenance.quickScan ({folder}, recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd (2));
    // Both files are added now: the failed attempt left no mark on them that would make this scan
    // pass them over.
    EXPECT_EQ (recorder.last().added, 2);
    EXPECT_EQ (recorder.last().unreadFiles, 0);
    EXPECT_FALSE (recorder.last().warning);
}

// Rows of files no analysis could read (as the first scan of a folder leaves them:
// no time, no analysis) are tried by the next quick scan, and then left alone until
// their file changes on disk.
TEST_F (MaintenanceCommandsTest, QuickScanRereadsAnUnreadableFileOnlyOnceItChanges)
{
    const auto junk = writeCorruptFile ("junk.mid");
    const auto text = folder.getChildFile ("text.mid");
    ASSERT_TRUE (text.replaceWithText ("not a MIDI file at all, only words"));
    const auto truncated = folder.getChildFile ("truncated.mid");
    {
        juce::MemoryBlock whole;
        // Of the 20 bytes kept, 14 are the file header and 6 the start of the track's 8-byte head,
        // so the cut falls in the middle of the track length.
        ASSERT_TRUE (TestHelpers::fixture ("pop909/001.mid").loadFileAsData (whole));
        // Cut inside the first track's header: nothing of it can be salvaged.
        ASSERT_TRUE (truncated.replaceWithData (whole.getData(), 20));
    }
    const juce::Array<juce::File> unreadable{junk, text, truncated};
    // A time of 0 says that the row was never filled from a read. The rating of 3 is there to show
    // at the end that failed reads leave user fields alone.
    for (const auto& file : unreadable)
        ASSERT_GT (storeRow (file.getFullPathName(), 0, 3), 0);
    const auto good = addCorpusFiles (1)[0];
    storeRow (good.getFullPathName(), 0, 5);

    auto& maintenance = make();
    Recorder recorder;
    auto quickScan = [&] { return quickScanOnce (maintenance, recorder); };

    const auto first = quickScan();
    EXPECT_EQ (first.modifiedFiles, 0) << "rows that keep no time are read, but are no change";
    EXPECT_EQ (first.corrupted, 3);
    // Only the good file has notes. The three unreadable ones keep their rows without an analysis.
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE note_count > 0"), 1);

    // The first scan must have noted the state of the files although it could not read them.
    // Without that, each scan would read them again and report 3 corrupted files.
    const auto second = quickScan();
    EXPECT_EQ (second.modifiedFiles, 0) << second.message;
    EXPECT_EQ (second.corrupted, 0) << "nothing was read again";
    EXPECT_FALSE (second.message.contains ("Modified files: 1")) << second.message;

    // One file changes on disk: only that one is read again.
    ASSERT_TRUE (junk.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1)));
    const auto third = quickScan();
    // The file that changed is modified and corrupted at once: its time differs from the row, and
    // the new read fails like the first one.
    EXPECT_EQ (third.modifiedFiles, 1);
    EXPECT_EQ (third.corrupted, 1);

    // Nothing of the rows went, and no user field changed.
    for (const auto& file : unreadable)
        EXPECT_EQ (sqlInt (dbFile, "SELECT rating FROM midi_files WHERE file_path = '" + file.getFullPathName() + "'"), 3)
            << file.getFileName();
    EXPECT_EQ (sqlInt (dbFile, "SELECT rating FROM midi_files WHERE file_path = '" + good.getFullPathName() + "'"), 5);
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE note_count > 0"), 1);
}

// A file the scanner rejects before it knows the file's identity (size, header) gets no
// row. The next quick scan neither finds it new nor reads it again, until it differs on
// disk in time or in size.
TEST_F (MaintenanceCommandsTest, QuickScanLeavesARejectedNewFileAloneUntilItChanges)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };

    // The lengths are given because the blocks hold bare bytes: 34 for the sentence and 4 for a
    // signature with nothing after it.
    const Case cases[] = {
        {"text.mid", juce::MemoryBlock ("not a MIDI file at all, only words", 34)},
        {"tiny.mid", juce::MemoryBlock ("MThd", 4)},
    };
    for (const auto& c : cases)
        ASSERT_TRUE (folder.getChildFile (c.name).replaceWithData (c.bytes.getData(), c.bytes.getSize())) << c.name;
    ASSERT_TRUE (folder.getChildFile ("empty.mid").create());
    const auto junk = writeCorruptFile ("junk.mid");
    const auto text = folder.getChildFile ("text.mid");
    addCorpusFiles (1);

    auto& maintenance = make();
    Recorder recorder;

    const auto first = quickScanOnce (maintenance, recorder);
    // The five are text, tiny, empty, junk and the one corpus file. Four of them are rejected and
    // one is stored, so new here counts the files found, not the rows written.
    EXPECT_EQ (first.newFiles, 5);
    EXPECT_EQ (first.corrupted, 4);
    EXPECT_EQ (first.added, 1);

    const auto second = quickScanOnce (maintenance, recorder);
    // The four rejected files have no row to compare with, so the scanner has to remember them in
    // another way. Otherwise they would come up as new in each scan.
    EXPECT_EQ (second.newFiles + second.modifiedFiles + second.deletedFiles, 0) << second.message;
    EXPECT_EQ (second.corrupted, 0) << "nothing was read again";
    EXPECT_TRUE (second.message.contains ("New files: 0\n")) << second.message;
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), 1) << "a file rejected this early gets no row";

    // One file is touched, another grows and keeps its time: both are tried again.
    ASSERT_TRUE (text.setLastModificationTime (juce::Time::getCurrentTime() + juce::RelativeTime::hours (1)));
    // The time is put back after the file has grown, so its size alone has to give the change
    // away.
    const auto junkTime = junk.getLastModificationTime();
    ASSERT_TRUE (junk.appendText ("more junk"));
    ASSERT_TRUE (junk.setLastModificationTime (junkTime));

    const auto third = quickScanOnce (maintenance, recorder);
    // Counted as new and not as modified, because neither file has a row that it could differ
    // from.
    EXPECT_EQ (third.newFiles, 2) << third.message;
    EXPECT_EQ (third.corrupted, 2);

    // The files were rejected again, and their new time and size are now what is remembered.
    EXPECT_EQ (quickScanOnce (maintenance, recorder).newFiles, 0);
}

// A read that ran out of time says nothing of the file: the next scan tries it again.
TEST_F (MaintenanceCommandsTest, QuickScanTriesAgainAFileWhoseReadRanOutOfTime)
{
    addCorpusFiles (1);
    // This read does not come back by itself. The scan has to go on without it once the time limit
    // is over, while the thread inside stays in the loop until released is set.
    scanner.setByteReader ([this] (const std::string&, juce::MemoryBlock&) {
        while (! held.released)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        return false;
    });
    // 50 ms, so that the test does not wait long for a read that is meant to run out of time.
    scanner.setReadTimeLimits (50, 50);

    auto& maintenance = make();
    Recorder recorder;
    const auto late = quickScanOnce (maintenance, recorder);
    EXPECT_EQ (late.newFiles, 1);
    EXPECT_EQ (late.added, 0);

    // The late read is let go before normal reading is put back. The limits are then raised, so
    // that a slow machine does not turn the second scan into another late one.
    held.released = true;
    scanner.setByteReader ({});
    scanner.setReadTimeLimits (600000, 600000);
    const auto again = quickScanOnce (maintenance, recorder);
    // New once more, unlike a file rejected for its contents: a late read must not be remembered
    // as a verdict on the file.
    EXPECT_EQ (again.newFiles, 1) << again.message;
    EXPECT_EQ (again.added, 1);
}

TEST_F (MaintenanceCommandsTest, QuickScanCountsRefusedInsertsAsFailedNotAdded)
{
    addCorpusFiles (2);
    // The library refuses every new row, as a full disk would.
    sql (dbFile, "CREATE TRIGGER refuse_rows BEFORE INSERT ON midi_files BEGIN SELECT RAISE(ABORT, 'disk full'); END");

    auto& maintenance = make();
    Recorder recorder;
    ASSERT_TRUE (maintenance.quickScan ({folder}, recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd());

    // The trigger aborts the inserts, so both files are read well and then not stored. They have
    // to turn up as failed, or the summary would claim 2 files that the table does not have.
    EXPECT_EQ (recorder.last().added, 0);
    EXPECT_EQ (recorder.last().failed, 2);
    EXPECT_TRUE (recorder.last().message.contains ("\nFailed to store: 2\n")) << recorder.last().message;
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), 0);
}

TEST_F (MaintenanceCommandsTest, QuickScanCancelledMidRunEndsCancelledAndResumesIdleUpdates)
{
    addCorpusFiles (6);
    holdEveryRead();

    auto& maintenance = make();
    Recorder recorder;
    ASSERT_TRUE (maintenance.quickScan ({folder}, recorder.handlers()));
    // Cancelling is of interest only while a file is being read; before that the run might end
    // without having touched one.
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return held.entered > 0; }, 30000));
    EXPECT_TRUE (idlePaused.load());

    maintenance.cancel (Command::quickScan);
    EXPECT_FALSE (idlePaused.load()) << "Cancel resumes the idle updates at once";
    // Let go only after the cancel. The other way round, the reads could finish and the folder be
    // stored before the cancel was seen.
    held.released = true;
    ASSERT_TRUE (recorder.waitForEnd());

    EXPECT_EQ (recorder.last().kind, Outcome::Kind::cancelled);
    EXPECT_FALSE (maintenance.isRunning (Command::quickScan));
    EXPECT_FALSE (idlePaused.load());
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), 0) << "a cancelled folder writes nothing";
}

// Destroying the owner while its scan runs waits for the worker; nothing it posted is
// delivered afterwards (the sanitizer run catches any use after free).
TEST_F (MaintenanceCommandsTest, DestroyingTheOwnerMidScanJoinsAndDeliversNothing)
{
    addCorpusFiles (6);
    holdEveryRead();

    auto recorder = std::make_unique<Recorder>();
    make();
    ASSERT_TRUE (commands->quickScan ({folder}, recorder->handlers()));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return held.entered > 0; }, 30000));

    // The reads are let go before the commands are destroyed, because the destructor waits for the
    // worker and a held read would keep it there.
    held.released = true;
    commands.reset();

    // Whatever is still queued for the message thread must find nothing to call.
    auto* outcomes = &recorder->outcomes;
    // The condition never comes true, so this handles messages for the whole 300 ms.
    TestHelpers::pumpUntil ([] { return false; }, 300);
    EXPECT_TRUE (outcomes->empty());
    EXPECT_FALSE (idlePaused.load());
}

//==============================================================================
// Full-speed scan

TEST_F (MaintenanceCommandsTest, FullScanWritesTheLibraryAndTheCorruptedFilesReport)
{
    addCorpusFiles (4);
    writeCorruptFile ("broken.mid");
    auto reports = scratch / "Downloads";
    reports.createDirectory();

    auto& maintenance = make();
    Recorder recorder;
    ASSERT_TRUE (maintenance.fullScan ({folder}, reports, recorder.handlers()));
    // The two kinds of scan exclude each other, not just a second scan of the same kind.
    EXPECT_FALSE (maintenance.quickScan ({folder}, {})) << "no quick scan while a full scan runs";
    ASSERT_TRUE (recorder.waitForEnd());

    const auto& outcome = recorder.last();
    EXPECT_EQ (outcome.kind, Outcome::Kind::completed);
    EXPECT_EQ (outcome.title, "Scan Complete");
    EXPECT_EQ (outcome.corrupted, 1);
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE file_name LIKE 'song%' AND tempo > 0 AND note_count > 0"), 4);
    // Compared with the table and not with 4, so that the count stays right whether or not the
    // broken file has a row of its own.
    EXPECT_EQ (outcome.added, sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"));
    EXPECT_TRUE (outcome.message.startsWith ("Scan completed successfully!\n\nFiles processed: ")) << outcome.message;
    EXPECT_TRUE (outcome.message.contains ("\nNew files added: " + juce::String (outcome.added) + "\n"));
    EXPECT_TRUE (outcome.message.contains ("\nCorrupted files found: 1\n\nCorrupted files report saved to:\n" + outcome.file.getFileName() + "\nTotal time: "));

    ASSERT_TRUE (outcome.file.existsAsFile());
    EXPECT_EQ (outcome.file.getParentDirectory(), reports);
    // The name begins with the date and time of the run, so only the fixed rest can be compared.
    EXPECT_TRUE (outcome.file.getFileName().endsWith ("_Tessaro-FileScan_corrupt_MIDI-files.txt"));
    const auto text = outcome.file.loadFileAsString();
    EXPECT_TRUE (text.contains (folder.getChildFile ("broken.mid").getFullPathName() + "; "));
    EXPECT_TRUE (text.endsWith ("Summary: Found 1 corrupted files."));
    EXPECT_FALSE (idlePaused.load());
}

// Files that cannot be opened make the full scan's summary say so instead of "successfully".
TEST_F (MaintenanceCommandsTest, FullScanSaysWhichFilesItCouldNotOpen)
{
    addCorpusFiles (2);
    scanner.setByteReader ([] (const std::string&, juce::MemoryBlock&) {
        errno = EMFILE;
        return false;
    });

    auto& maintenance = make();
    Recorder recorder;
    ASSERT_TRUE (maintenance.fullScan ({folder}, scratch.get(), recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd());

    const auto& starved = recorder.last();
    EXPECT_EQ (starved.unreadFiles, 2);
    EXPECT_TRUE (starved.warning);
    // The same two files are readable a moment later, so a run that read none of them must not
    // call itself successful. Only the second scan, with nothing unread, may do that.
    EXPECT_FALSE (starved.message.contains ("successfully")) << starved.message;
    EXPECT_TRUE (starved.message.contains ("\nFiles that could not be opened: 2\n")) << starved.message;

    scanner.setByteReader ({});
    ASSERT_TRUE (maintenance.fullScan ({folder}, scratch.get(), recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd (2));
    EXPECT_EQ (recorder.last().unreadFiles, 0);
    EXPECT_FALSE (recorder.last().warning);
    EXPECT_TRUE (recorder.last().message.startsWith ("Scan completed successfully!")) << recorder.last().message;
}

// A watched folder on a drive that is simply away: the full scan reads every other
// file and says so; the drive is named offline, not as something it could not read.
TEST_F (MaintenanceCommandsTest, FullScanTellsADriveAwayAsOfflineNotAsAFailedRead)
{
    addCorpusFiles (2);
    const auto stick = addWatchedFolderWithAFile ("Stick");

    auto& maintenance = make();
    Recorder recorder;
    ASSERT_TRUE (maintenance.fullScan ({folder, stick}, scratch.get(), recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd());
    // Two files in the main folder and one on the stick. The count must be the same after the
    // stick has gone.
    ASSERT_EQ (database.getTotalFileCount(), 3);

    ASSERT_TRUE (stick.deleteRecursively());
    // foldersToScan() leaves out a folder that isn't there, so the stick is not even handed to the
    // scan. The summary has to learn of it from the library to name it as offline.
    ASSERT_TRUE (maintenance.fullScan (MaintenanceCommands::foldersToScan (database, {}), scratch.get(), recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd (2));
    const auto& outcome = recorder.last();
    // None of the counts can be negative, so a sum of 0 means that each of them is 0.
    EXPECT_EQ (outcome.unreadFiles + outcome.unreadFolders + outcome.offlineFiles, 0) << outcome.message;
    EXPECT_TRUE (outcome.message.startsWith ("Scan completed successfully!\n\nFiles processed: 2\n")) << outcome.message;
    EXPECT_TRUE (outcome.message.contains ("\nOffline folders, their files kept: 1\n  Stick")) << outcome.message;
    EXPECT_EQ (database.getTotalFileCount(), 3);
}

// A folder renamed away (or a drive unplugged) while it is scanned is no folder of
// corrupted files: the summary says what went offline, its rows and their ratings stay.
TEST_F (MaintenanceCommandsTest, FullScanOfAFolderThatGoesAwayMidRunReportsItOfflineAndKeepsItsRows)
{
    addCorpusFiles (6);
    auto& maintenance = make();
    Recorder recorder;
    ASSERT_TRUE (maintenance.fullScan ({folder}, scratch.get(), recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd());
    ASSERT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), 6);
    sql (dbFile, "UPDATE midi_files SET rating = 4");

    const auto moved = scratch / "Music (moved)";
    std::atomic<bool> renamed{false};
    scanner.setByteReader ([&] (const std::string&, juce::MemoryBlock&) {
        // Several reads may run at the same time. exchange() returns the old value, so exactly one
        // of them sees false and renames the folder.
        if (! renamed.exchange (true))
        {
            EXPECT_TRUE (folder.moveFileTo (moved));
        }
        // Each read fails, whether it came before or after the rename. With the folder gone, these
        // failures must be put down to the missing folder and not to the files.
        return false;
    });

    ASSERT_TRUE (maintenance.fullScan ({folder}, scratch.get(), recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd (2));
    // The reader refers to variables of this test, so it is taken off before they go out of scope
    // and before the next scan reads for real.
    scanner.setByteReader ({});
    ASSERT_TRUE (renamed.load());

    const auto& outcome = recorder.last();
    EXPECT_EQ (outcome.corrupted, 0) << outcome.message;
    EXPECT_EQ (outcome.offlineFolders, 1);
    EXPECT_TRUE (outcome.warning);
    EXPECT_FALSE (outcome.message.contains ("successfully")) << outcome.message;
    EXPECT_FALSE (outcome.message.contains ("Corrupted")) << outcome.message;
    EXPECT_TRUE (outcome.message.contains ("\nOffline folders, their files kept: 1\n  Music\n")) << outcome.message;
    EXPECT_EQ (outcome.offline, juce::StringArray ("Music"));

    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE rating = 4"), 6);
    // The folder is flagged offline by the scan that lost it. The scan after the folder's return
    // has to set the flag back.
    EXPECT_EQ (sqlInt (dbFile, "SELECT is_online FROM watched_folders WHERE id = " + juce::String (folderId)), 0);

    // Back where it was, the next scan reads every file again and the folder is online.
    ASSERT_TRUE (moved.moveFileTo (folder));
    ASSERT_TRUE (maintenance.fullScan ({folder}, scratch.get(), recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd (3));
    EXPECT_TRUE (recorder.last().message.startsWith ("Scan completed successfully!")) << recorder.last().message;
    EXPECT_EQ (sqlInt (dbFile, "SELECT is_online FROM watched_folders WHERE id = " + juce::String (folderId)), 1);
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE rating = 4"), 6);
}

// A drive unplugged mid-scan leaves its mount point behind, empty: the files the scan
// had still to read are offline, not corrupted, no corrupted-files report lists them,
// and the quick scan's summary counts no change it did not read.
TEST_F (MaintenanceCommandsTest, FilesOfAFolderUnpluggedMidScanAreOfflineNotCorrupted)
{
    const auto away = scratch / "Unplugged";
    const auto reports = scratch / "Reports";
    ASSERT_TRUE (reports.createDirectory());
    addCorpusFiles (6);
    auto& maintenance = make();
    Recorder recorder;
    ASSERT_TRUE (maintenance.fullScan ({folder}, reports, recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd());
    ASSERT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), 6);
    sql (dbFile, "UPDATE midi_files SET rating = 4");

    for (const bool full : {true, false})
    {
        SCOPED_TRACE (full ? "full scan" : "quick scan");
        sql (dbFile, "UPDATE midi_files SET last_modified = 1000"); // changed, for the quick scan

        // The first read unplugs the drive; every other read waits for that.
        std::once_flag unplug;
        scanner.setByteReader ([&] (const std::string&, juce::MemoryBlock&) {
            // Afterwards the path exists again but is empty, whereas in the test above it is
            // missing. The scan has to tell both from a folder whose files are bad.
            std::call_once (unplug, [&] { EXPECT_TRUE (folder.moveFileTo (away) && folder.createDirectory()); });
            return false;
        });

        // The recorder already holds the outcomes of the runs before, so the wait is for one more
        // than there are now.
        const auto runs = (int) recorder.outcomes.size();
        ASSERT_TRUE (full ? maintenance.fullScan ({folder}, reports, recorder.handlers())
                          : maintenance.quickScan ({folder}, recorder.handlers()));
        ASSERT_TRUE (recorder.waitForEnd (runs + 1));
        scanner.setByteReader ({});

        const auto& outcome = recorder.last();
        EXPECT_EQ (outcome.corrupted, 0) << outcome.message;
        EXPECT_EQ (outcome.offlineFiles, 6) << outcome.message;
        EXPECT_EQ (outcome.offlineFolders, 1) << outcome.message;
        EXPECT_TRUE (outcome.warning);
        EXPECT_FALSE (outcome.message.contains ("Corrupted")) << outcome.message;
        EXPECT_TRUE (outcome.message.contains ("\nFiles not read, their folder went offline: 6")) << outcome.message;
        EXPECT_FALSE (outcome.file.existsAsFile()) << "no corrupted-files report";
        // The report folder is looked at as well, since a report written but not named in the
        // outcome would otherwise go unseen.
        EXPECT_TRUE (reports.findChildFiles (juce::File::findFiles, false).isEmpty());
        if (full)
        {
            EXPECT_EQ (outcome.processed, 0) << "no file was read";
            EXPECT_TRUE (outcome.message.contains ("\nFiles processed: 0\n")) << outcome.message;
        }
        else
        {
            // All six rows are out of date by their time, yet none of the files was read, so none
            // may be counted as modified.
            EXPECT_EQ (outcome.modifiedFiles, 0);
            EXPECT_TRUE (outcome.message.contains ("\nModified files: 0\n")) << outcome.message;
        }
        EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE rating = 4"), 6);

        // Plugged in again, every file reads as before.
        ASSERT_TRUE (folder.deleteRecursively() && away.moveFileTo (folder));
    }
}

TEST_F (MaintenanceCommandsTest, FullScanCancelledMidRunShowsNoSummary)
{
    addCorpusFiles (6);
    holdEveryRead();

    auto& maintenance = make();
    Recorder recorder;
    ASSERT_TRUE (maintenance.fullScan ({folder}, scratch.get(), recorder.handlers()));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return held.entered > 0; }, 30000));
    maintenance.cancel (Command::fullScan);
    held.released = true;
    ASSERT_TRUE (recorder.waitForEnd());

    EXPECT_EQ (recorder.last().kind, Outcome::Kind::cancelled);
    // A cancelled full scan carries no title, which leaves the receiver nothing to show.
    EXPECT_TRUE (recorder.last().title.isEmpty());
    EXPECT_FALSE (idlePaused.load());
}

TEST_F (MaintenanceCommandsTest, FoldersToScanTakesEnabledExistingFoldersAndTheGenerationsFolderOnce)
{
    WatchedFolder disabled;
    disabled.folderPath = (scratch / "Disabled").getFullPathName();
    disabled.enabled = false;
    (scratch / "Disabled").createDirectory();
    database.addWatchedFolder (disabled);

    // The disabled folder exists on disk and this one is enabled but absent, so each of them can
    // be left out for one reason only.
    WatchedFolder missing;
    missing.folderPath = (scratch / "Unplugged").getFullPathName();
    database.addWatchedFolder (missing);

    auto generations = scratch / "Tessaro-Generations";
    generations.createDirectory();

    auto folders = MaintenanceCommands::foldersToScan (database, generations);
    ASSERT_EQ (folders.size(), 2);
    EXPECT_EQ (folders[0], folder);
    EXPECT_EQ (folders[1], generations);

    // Already watched, spelled in other letters: not added twice.
    WatchedFolder watchedGenerations;
    watchedGenerations.folderPath = generations.getFullPathName();
    database.addWatchedFolder (watchedGenerations);
    const juce::File otherCase (generations.getParentDirectory().getChildFile ("tessaro-generations"));
    otherCase.createDirectory(); // where the file system tells letters apart
    // Still 2, the first folder and the watched generations folder: a spelling that differs only
    // in the case of its letters counts as the same folder.
    EXPECT_EQ (MaintenanceCommands::foldersToScan (database, otherCase).size(), 2);
}

TEST (MaintenanceTextsTest, PathsInMessagesBreakOnlyAfterSeparators)
{
    struct Case
    {
        const char* path;
        const char* shown;
    };
    // The first path has 30 characters and stays on one line. The second has 33 up to its last
    // separator and 38 in the file name, 71 in all, so it breaks after the separator. The space in
    // the folder name is no place for a break.
    const Case cases[] = {
        {"/srv/ann/Downloads/report.html", "/srv/ann/Downloads/report.html"},
        {"/srv/ann/Music Library/Downloads/Tessaro_Library_Report_2026-12-17.html",
         "/srv/ann/Music Library/Downloads/\nTessaro_Library_Report_2026-12-17.html"},
        // A name longer than a line keeps its own line, whole.
        {"/data/An_Extremely_Long_Folder_Name_That_Goes_On_And_On_Forever/a.html",
         "/data/\nAn_Extremely_Long_Folder_Name_That_Goes_On_And_On_Forever/\na.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ (MaintenanceCommands::pathForMessage (c.path), juce::String (c.shown)) << c.path;
}

TEST (MaintenanceTextsTest, ElapsedTimeAndShortenedPaths)
{
    EXPECT_EQ (MaintenanceCommands::elapsedText (0), "00:00:00");
    // 3723999 ms are 3723 whole seconds: 1 hour (3600), 2 minutes (120) and 3 seconds. The 999 ms
    // left over are dropped, not rounded up.
    EXPECT_EQ (MaintenanceCommands::elapsedText (3723999), "01:02:03");
    // A negative span, as a clock set back might give, shows as zero.
    EXPECT_EQ (MaintenanceCommands::elapsedText (-5), "00:00:00");

    const auto fifty = juce::String::repeatedString ("a", 50);
    EXPECT_EQ (MaintenanceCommands::shortenForProgress (fifty), fifty);
    // 51 characters are one too many: the first 47 and three dots make 50 again, so the result is
    // never longer than a text that is left whole.
    EXPECT_EQ (MaintenanceCommands::shortenForProgress (fifty + "b"), juce::String::repeatedString ("a", 47) + "...");
}

TEST (MaintenanceTextsTest, CorruptedFilesReportLayout)
{
    // juce::Time counts months from 0, so 2 is March. The last argument takes the values as local
    // time, so they come back unchanged in any time zone.
    const juce::Time at (2025, 2, 5, 14, 7, 9, 0, true); // 5 March 2025
    const auto name = MaintenanceCommands::corruptedFilesReportFile (juce::File ("/tmp/out"), at).getFileName();
    EXPECT_EQ (name, "20250305-1407_Tessaro-FileScan_corrupt_MIDI-files.txt");

    juce::StringArray lines;
    // Split at the line feed alone, so the carriage return stays at the end of each line and the
    // checks below can see it.
    lines.addTokens (MaintenanceCommands::corruptedFilesReport ({"/a.mid; bad", "/b.mid; worse", "/c.mid; gone"}, at),
                     "\n", {});
    // The three entries stand at 6 to 8, which puts the worse one at 7, an empty line at 9 and the
    // summary at 10.
    ASSERT_EQ (lines.size(), 11);
    EXPECT_EQ (lines[0], "Tessaro File Scan - Corrupted MIDI Files Report\r");
    EXPECT_EQ (lines[1], "Generated: 2025-03-05 14:07:09\r");
    EXPECT_EQ (lines[2], juce::String::repeatedString ("=", 61) + "\r");
    EXPECT_EQ (lines[4], "Found 3 corrupted file(s):\r");
    EXPECT_EQ (lines[7], "/b.mid; worse\r");
    EXPECT_EQ (lines[9], "\r");
    EXPECT_EQ (lines[10], "Summary: Found 3 corrupted files.") << "no line end after the last line";

    EXPECT_TRUE (MaintenanceCommands::corruptedFilesReport ({}, at).endsWith ("\r\n\r\nNo corrupted files found."));
}

//==============================================================================
// Genre re-detection

TEST_F (MaintenanceCommandsTest, GenreRedetectionKeepsManualGenresAndRerunsOnceForManyRequests)
{
    // These paths exist as rows only. The keyword is found in the folder part of the path, so no
    // file has to be read.
    const int manual = storeRow ("/lib/house/manual.mid", 1);
    const int automatic = storeRow ("/lib/house/auto.mid", 1);
    const int legacy = storeRow ("/lib/techno/legacy.mid", 1);
    const int unmatched = storeRow ("/lib/other/none.mid", 1);
    // Three kinds of source: a genre set by hand has to stay, one without a source is treated like
    // an automatic one and replaced, and an automatic one that no longer matches is emptied.
    sql (dbFile, "UPDATE midi_files SET genre = 'Jazz', genre_source = 'manual' WHERE id = " + juce::String (manual));
    sql (dbFile, "UPDATE midi_files SET genre = 'Old', genre_source = NULL WHERE id = " + juce::String (legacy));
    sql (dbFile, "UPDATE midi_files SET genre = 'Stale', genre_source = 'auto' WHERE id = " + juce::String (unmatched));

    GenreDefinition house;
    house.name = "House";
    house.keywords = {"house"};
    GenreDefinition techno;
    techno.name = "Techno";
    techno.keywords = {"techno"};

    auto& maintenance = make();
    Recorder recorder;
    ASSERT_TRUE (maintenance.redetectGenres ({house, techno}, recorder.handlers()));
    // Three requests during the run give exactly one more run.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE (maintenance.redetectGenres ({house, techno}, recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd (2));
    // Goes on handling messages for 200 ms, so that a third run, if there were one, would show in
    // the count of outcomes.
    TestHelpers::pumpUntil ([] { return false; }, 200);
    EXPECT_EQ (recorder.outcomes.size(), 2u);
    EXPECT_FALSE (maintenance.isRunning (Command::redetectGenres));

    auto genreOf = [&] (int id) {
        // Joining NULL with || gives NULL, which would read as an empty text. IFNULL makes a
        // missing source visible, while a missing genre would empty the whole result, so "|auto"
        // proves a genre that is empty and not NULL.
        return sql (dbFile, "SELECT genre || '|' || IFNULL(genre_source, 'NULL') FROM midi_files WHERE id = " + juce::String (id));
    };
    EXPECT_EQ (genreOf (manual), "Jazz|manual");
    EXPECT_EQ (genreOf (automatic), "House|auto");
    EXPECT_EQ (genreOf (legacy), "Techno|auto");
    EXPECT_EQ (genreOf (unmatched), "|auto") << "nothing matches: an empty genre, not NULL";
    // Four rows less the one with the manual genre.
    EXPECT_EQ (recorder.outcomes[0].processed, 3);
}

TEST_F (MaintenanceCommandsTest, GenreRedetectionWalksEveryBatch)
{
    // One full batch and a rest of 7, so a walk that stops after its first batch, or drops a short
    // last one, leaves rows without a genre.
    const int rows = MaintenanceCommands::genreBatchSize + 7;
    insertRows (rows, "/lib/house/f");
    ASSERT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), rows);

    GenreDefinition house;
    house.name = "House";
    house.keywords = {"house"};

    auto& maintenance = make();
    Recorder recorder;
    ASSERT_TRUE (maintenance.redetectGenres ({house}, recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd());
    EXPECT_EQ (recorder.last().processed, rows);
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE genre = 'House'"), rows);
}

//==============================================================================
// Generated files

// The generations folder's rows are found by exact prefix and separator: a sibling
// whose name only starts the same, and names that LIKE would read as wildcards, stay.
TEST_F (MaintenanceCommandsTest, GeneratedFilesGoToTheirFolderAndNoSibling)
{
    struct Case
    {
        const char* root;
        std::vector<const char*> siblings;
    };

    // In LIKE an underscore stands for any one character and a percent sign for any run of them,
    // so gen_1% as a pattern would take in genX1abc. LIKE also ignores the case of ASCII letters,
    // which is why Root stands beside root.
    const Case cases[] = {
        {"root", {"root2", "root_old", "Root"}},
        {"gen_1%", {"genX1abc", "gen_1%2", "genX1%"}},
        {"a%b", {"a%bc", "aXb", "a%%b"}},
    };

    auto& maintenance = make();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.root);
        // The scanned paths lie under the same base in each case, so rows of the case before would
        // mix into the counts.
        sql (dbFile, "DELETE FROM midi_files");
        const auto base = scratch.get().getFullPathName() + "/gen/";
        const auto root = base + c.root;

        int inside = 0;
        for (const auto* path : {"/a.mid", "/session/b.mid", "/x_%.mid"})
        {
            storeRow (root + path, 1);
            ++inside;
        }
        for (const auto* sibling : c.siblings)
            storeRow (base + sibling + "/c.mid", 1);
        storeRow (root, 1); // the folder's own path is no file below it

        WatchedFolder generations;
        generations.folderPath = root;
        const int generationsId = database.addWatchedFolder (generations);
        // A higher id than that of the first folder shows that the new folder got a row of its
        // own.
        ASSERT_GT (generationsId, folderId);
        // 3 in each case: the file directly inside, the one in a subfolder, and the one whose own
        // name holds wildcard characters.
        EXPECT_EQ (maintenance.assignGeneratedFiles (generationsId, juce::File (root)), inside);
        EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE watched_folder_id = " + juce::String (generationsId)),
                   inside);
        // The siblings' files and the row with the folder's own path, 3 + 1 = 4, stay where
        // storeRow() put them.
        EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE watched_folder_id = " + juce::String (folderId)),
                   (int) c.siblings.size() + 1)
            << "siblings and the folder's own path keep their folder";
    }
}

//==============================================================================
// Thumbnail cache

/** A thumbnail generator in memory: finishes what the test tells it to. */
class FakeThumbnails : public ThumbnailRebuildTarget
{
public:
    explicit FakeThumbnails (juce::File store)
        : store (std::move (store)) {}

    juce::File getStoreFolder() const override { return store; }

    bool requestThumbnail (int fileId, const juce::String&, int priority) override
    {
        // The rebuild asks from its own thread while the test counts and takes the requests on
        // another, so the list is locked.
        const std::lock_guard<std::mutex> lock (mutex);
        if (refuseAll)
            return false;
        // Nothing is drawn here. The request just waits in the list until the test reports it done
        // through complete().
        requests.emplace_back (fileId, priority);
        return true;
    }

    int getQueuedCount() const override { return queued.load(); }
    void forgetCachedImages() override { ++forgotten; }

    void setFinishedHandler (Finished handler) override
    {
        // Shares its lock with complete(), so replacing the handler waits for a call that is still
        // running. Once this returns, the old handler is not being called and will not be called
        // again.
        const std::lock_guard<std::mutex> lock (handlerMutex);
        finished = std::move (handler);
    }

    /** Reports requests as a generator thread would. */
    void complete (int fileId, bool success)
    {
        // The handler runs with this lock held, so it must not set or query the handler itself.
        // Requests have a lock of their own and can go on meanwhile.
        const std::lock_guard<std::mutex> lock (handlerMutex);
        if (finished)
            finished (fileId, success);
    }

    bool hasHandler()
    {
        const std::lock_guard<std::mutex> lock (handlerMutex);
        return finished != nullptr;
    }

    std::vector<std::pair<int, int>> takeRequests()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        // Hands the list over and leaves an empty one behind, so a later count starts from 0.
        return std::exchange (requests, {});
    }

    size_t requestCount()
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return requests.size();
    }

    // The tests set this to make the queue look full or empty. It does not follow the requests, so
    // placing 250 of them leaves it at 0.
    std::atomic<int> queued{0};
    std::atomic<int> forgotten{0};
    bool refuseAll = false;

private:
    juce::File store;
    std::mutex mutex, handlerMutex;
    std::vector<std::pair<int, int>> requests;
    Finished finished;
};

class ThumbnailRebuildTest : public MaintenanceCommandsTest
{
protected:
    void addRows (int count) { insertRows (count, "/lib/f"); }

    void addStoredPngs()
    {
        // Four images, three in the store's own tree and one in its temp folder. The text file
        // beside them has to survive, so clearing must go by file type and not remove the folder.
        for (const auto* path : {"v1/000/000001.png", "v1/000/000002.png", "v1/001/001000.png", "temp/x.png"})
        {
            store.getChildFile (path).create();
        }
        store.getChildFile ("v1/notes.txt").create();
    }

    // Declared before the generator that is built from it. The scratch folder comes from the base
    // class and so exists before both.
    juce::File store = scratch / "thumbnails";
    FakeThumbnails thumbnails{store};
};

TEST_F (ThumbnailRebuildTest, ClearOnlyDeletesEveryStoredPngAndNothingElse)
{
    addStoredPngs();
    auto& maintenance = make (&thumbnails);
    Recorder recorder;
    ASSERT_TRUE (maintenance.clearThumbnails (false, recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd());

    EXPECT_EQ (recorder.last().title, "Thumbnail Cache Cleared");
    EXPECT_EQ (recorder.last().message,
               "Deleted 4 thumbnail files.\n\nThumbnails will be regenerated automatically as you browse.");
    EXPECT_TRUE (store.findChildFiles (juce::File::findFiles, true, "*.png").isEmpty());
    EXPECT_TRUE (store.getChildFile ("v1/notes.txt").existsAsFile());
    // Clearing without a rebuild must place no requests; images come back when they are next
    // needed.
    EXPECT_EQ (thumbnails.requestCount(), 0u);

    // No store at all: nothing to delete.
    store.deleteRecursively();
    ASSERT_TRUE (maintenance.clearThumbnails (false, recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd (2));
    EXPECT_TRUE (recorder.last().message.startsWith ("Deleted 0 thumbnail files."));
}

// The rebuild feeds the queue from its own thread and counts only its own requests:
// work finished for other files, or twice for one file, does not end it early.
TEST_F (ThumbnailRebuildTest, RebuildRequestsEveryFileAndCountsOnlyItsOwnWork)
{
    addStoredPngs();
    addRows (250);
    auto& maintenance = make (&thumbnails);
    Recorder recorder;
    ASSERT_TRUE (maintenance.clearThumbnails (true, recorder.handlers()));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return thumbnails.requestCount() == 250; }, 30000));

    const auto requests = thumbnails.takeRequests();
    std::set<int> ids;
    for (const auto& [id, priority] : requests)
    {
        EXPECT_EQ (priority, MaintenanceCommands::thumbnailPriority);
        // A set, so that a size of 250 proves 250 different files and not some of them asked for
        // twice.
        ids.insert (id);
    }
    EXPECT_EQ (ids.size(), 250u);
    EXPECT_TRUE (store.findChildFiles (juce::File::findFiles, true, "*.png").isEmpty());

    // Unrelated files and repeats do not count.
    for (int i = 0; i < 300; ++i)
        thumbnails.complete (100000 + i, true);
    // One iterator runs through the three loops: 200 ids are reported twice, the next 47 once, and
    // the last 3 as failed. That makes 247 successes and 3 failures, 250 in all.
    auto it = ids.begin();
    for (int i = 0; i < 200; ++i, ++it)
    {
        thumbnails.complete (*it, true);
        thumbnails.complete (*it, true);
    }
    // By now 300 reports for other files and 400 for the first 200 ids have come in. A plain
    // counter would have passed 250 long ago.
    TestHelpers::pumpUntil ([] { return false; }, 300);
    EXPECT_TRUE (recorder.outcomes.empty()) << "200 of 250 is not the end";
    EXPECT_TRUE (maintenance.isRunning (Command::thumbnailRebuild));

    for (int i = 0; i < 47; ++i, ++it)
        thumbnails.complete (*it, true);
    for (; it != ids.end(); ++it)
        thumbnails.complete (*it, false);
    ASSERT_TRUE (recorder.waitForEnd());

    EXPECT_EQ (recorder.last().title, "Thumbnail Rebuild Complete");
    EXPECT_EQ (recorder.last().added, 247);
    EXPECT_EQ (recorder.last().failed, 3);
    EXPECT_EQ (recorder.last().message, "Thumbnail generation completed.\n\n247 thumbnails generated successfully.\n"
                                        "3 files skipped (too many tracks for JUCE parser).");
    EXPECT_TRUE (recorder.texts.contains ("Generating thumbnails: 250 / 250"));
    EXPECT_FALSE (thumbnails.hasHandler()) << "the rebuild stops listening when it ends";
    EXPECT_GE (thumbnails.forgotten.load(), 1);
}

TEST_F (ThumbnailRebuildTest, RebuildWaitsOffTheMessageThreadWhileTheQueueIsFull)
{
    addRows (150);
    // One above the limit, so the rebuild has to wait before it places its first request.
    thumbnails.queued = MaintenanceCommands::maxQueuedThumbnails + 1;
    auto& maintenance = make (&thumbnails);
    Recorder recorder;
    ASSERT_TRUE (maintenance.clearThumbnails (true, recorder.handlers()));

    // The message thread stays free (this loop runs on it) and nothing is placed. The
    // rows are counted on the worker first, which a busy machine can stretch.
    EXPECT_TRUE (TestHelpers::pumpUntil ([&] { return recorder.texts.contains ("Generating thumbnails: 0 / 150"); }, 30000));
    TestHelpers::pumpUntil ([] { return false; }, 300);
    EXPECT_EQ (thumbnails.requestCount(), 0u);

    // Nothing tells the rebuild that the queue has room again. It has to look by itself, and this
    // is the only change it can see.
    thumbnails.queued = 0;
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return thumbnails.requestCount() == 150; }, 30000));
    for (const auto& [id, priority] : thumbnails.takeRequests())
        thumbnails.complete (id, true);
    ASSERT_TRUE (recorder.waitForEnd());
    // With no failures the text speaks of all 150, instead of giving separate numbers for those
    // made and those skipped.
    EXPECT_EQ (recorder.last().message,
               "Thumbnail generation completed.\n\nAll 150 thumbnails have been regenerated successfully.");
}

TEST_F (ThumbnailRebuildTest, CancelAndTeardownStopTheRebuild)
{
    addRows (120);
    {
        auto& maintenance = make (&thumbnails);
        Recorder recorder;
        ASSERT_TRUE (maintenance.clearThumbnails (true, recorder.handlers()));
        ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return thumbnails.requestCount() == 120; }, 30000));
        // None of the 120 requests has been reported done, so the rebuild is waiting for results
        // when the cancel comes.
        maintenance.cancel (Command::thumbnailRebuild);
        ASSERT_TRUE (recorder.waitForEnd());
        EXPECT_EQ (recorder.last().kind, Outcome::Kind::cancelled);
        EXPECT_FALSE (thumbnails.hasHandler());
    }

    // Emptied so that the count of 120 below belongs to the second rebuild and is not already
    // reached by the first.
    thumbnails.takeRequests();
    auto recorder = std::make_unique<Recorder>();
    make (&thumbnails);
    ASSERT_TRUE (commands->clearThumbnails (true, recorder->handlers()));
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] { return thumbnails.requestCount() == 120; }, 30000));
    commands.reset();
    EXPECT_FALSE (thumbnails.hasHandler()) << "no generator thread can reach the rebuild once its owner is gone";
    // Without a handler this does nothing. One left behind would call into the rebuild whose owner
    // was just destroyed.
    thumbnails.complete (1, true);
    TestHelpers::pumpUntil ([] { return false; }, 200);
    EXPECT_TRUE (recorder->outcomes.empty());
}

TEST_F (ThumbnailRebuildTest, EmptyLibraryHasNothingToRebuild)
{
    auto& maintenance = make (&thumbnails);
    Recorder recorder;
    ASSERT_TRUE (maintenance.clearThumbnails (true, recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd());
    EXPECT_EQ (recorder.last().title, "No Files Found");
    EXPECT_EQ (thumbnails.requestCount(), 0u);
    // make() without an argument gives the commands no generator, and the call has to refuse at
    // once instead of reporting an outcome.
    EXPECT_FALSE (make().clearThumbnails (true, {})) << "no thumbnail generator: nothing starts";
}

//==============================================================================
// Optimisation, diagnostic archive and report

TEST_F (MaintenanceCommandsTest, OptimisationRunsEveryStepAndReportsTheSizes)
{
    // No files stand behind these two rows. Optimising must not take that as a reason to remove
    // them, which the row count and the rating below check.
    storeRow ("/lib/a.mid", 1, 5);
    storeRow ("/lib/b.mid", 1);

    auto& maintenance = make();
    Recorder recorder;
    ASSERT_TRUE (maintenance.optimiseDatabase (recorder.handlers()));
    EXPECT_FALSE (maintenance.optimiseDatabase ({})) << "one optimisation at a time";
    ASSERT_TRUE (recorder.waitForEnd());

    EXPECT_EQ (recorder.last().kind, Outcome::Kind::completed);
    EXPECT_EQ (recorder.last().title, "Database Optimization Complete");
    EXPECT_TRUE (recorder.last().message.contains ("Size before: ")) << recorder.last().message;
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), 2);
    EXPECT_EQ (sqlInt (dbFile, "SELECT rating FROM midi_files WHERE file_path = '/lib/a.mid'"), 5);
    EXPECT_TRUE (recorder.texts.contains ("Compacting database (this may take a while)..."));
    ASSERT_FALSE (recorder.fractions.empty());
    EXPECT_DOUBLE_EQ (recorder.fractions.back(), 1.0);
    EXPECT_FALSE (maintenance.isRunning (Command::optimiseDatabase));
}

TEST_F (MaintenanceCommandsTest, DiagnosticArchiveHoldsWhatThePlanSaid)
{
    auto appData = scratch / "Tessaro";
    appData.createDirectory();
    appData.getChildFile ("config.json").replaceWithText ("{}");
    DiagnosticArchive::Context context;
    context.appDataFolder = appData;
    // The plan is made first and then handed to the command, so that what the user was told and
    // what goes into the archive come from the same list.
    const auto plan = DiagnosticArchive::planContents (context, juce::Time::getCurrentTime());

    auto downloads = scratch / "Downloads";
    downloads.createDirectory();

    auto& maintenance = make();
    Recorder recorder;
    ASSERT_TRUE (maintenance.writeDiagnosticArchive (context, plan, downloads, recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd());
    EXPECT_EQ (recorder.last().title, "Diagnostic Log Created");
    ASSERT_TRUE (recorder.last().file.existsAsFile());
    EXPECT_TRUE (recorder.last().message.endsWith (recorder.last().file.getFullPathName()));

    // Read back with a zip reader, so that the archive has to be complete and closed by the time
    // its outcome arrives.
    juce::ZipFile zip (recorder.last().file);
    juce::StringArray names;
    for (int i = 0; i < zip.getNumEntries(); ++i)
        names.add (zip.getEntry (i)->filename);
    EXPECT_TRUE (names.contains ("config.json"));
    EXPECT_TRUE (names.contains ("Tessaro_Diagnostic.txt"));

    // A folder that cannot be written: the error text, nothing left behind.
    const auto blocked = scratch / "blocked";
    // A plain file in place of the folder makes writing fail for any user, whereas permissions
    // would not stop one with full rights.
    blocked.replaceWithText ("a file, not a folder");
    ASSERT_TRUE (maintenance.writeDiagnosticArchive (context, plan, blocked, recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd (2));
    EXPECT_EQ (recorder.last().title, "Error Creating Diagnostic Log");
    EXPECT_EQ (recorder.last().kind, Outcome::Kind::failed);
}

TEST_F (MaintenanceCommandsTest, LibraryReportUsesTheConfiguredChartAddressAndCanBeCancelled)
{
    // No address, or one made of blanks, means that the script is put into the page itself. A
    // configured address is used with the blanks around it removed.
    EXPECT_EQ (MaintenanceCommands::reportOptions ({}).chartLibraryAddress, "");
    EXPECT_EQ (MaintenanceCommands::reportOptions ("  ").chartLibraryAddress, "");
    EXPECT_EQ (MaintenanceCommands::reportOptions ({}).chartLibraryScript, LibraryReport::shippedChartLibrary());
    EXPECT_EQ (MaintenanceCommands::reportOptions (" http://127.0.0.1:9/chart.js ").chartLibraryAddress,
               "http://127.0.0.1:9/chart.js");

    addCorpusFiles (1);
    storeRow (folder.getChildFile ("song0.mid").getFullPathName(), 1);
    auto out = scratch / "Reports";
    out.createDirectory();

    auto& maintenance = make();
    Recorder recorder;
    // The report counts what the scans recorded; a name that would forge log lines is one file.
    const juce::String forging ("/m/evil\n12:00:00.000 [INFO] Corrupted MIDI file: /m/forged.mid - Reason: Bad.mid");
    storeRow (forging, 1);
    scanner.recordCorruptedFile (forging, "Bad");
    auto options = MaintenanceCommands::reportOptions ({}, out);
    options.chartLibraryScript = TestCheckout::file ("resources/chartjs/chart.umd.min.js");
    ASSERT_TRUE (maintenance.generateLibraryReport (options, recorder.handlers()));
    // Checked before any message is handled, so the text was delivered while the call was still
    // running and is not left to the worker.
    EXPECT_TRUE (recorder.texts.contains ("Analyzing library, please wait..."));
    ASSERT_TRUE (recorder.waitForEnd());
    ASSERT_EQ (recorder.last().kind, Outcome::Kind::completed);
    EXPECT_EQ (recorder.last().file.getParentDirectory(), out);
    const auto page = recorder.last().file.loadFileAsString();
    EXPECT_TRUE (page.contains ("<script>\n/*!\n * Chart.js v4.4.2")) << "the shipped copy inline by default";
    EXPECT_FALSE (page.contains ("<script src"));
    EXPECT_TRUE (page.contains (">1</div>\n      <div class='lbl'>files unreadable (")) << page;

    // Cancelled: it ends once, as cancelled. (The first report's thread may still be
    // winding down for a moment; until then a new one is refused.)
    ASSERT_TRUE (TestHelpers::pumpUntil ([&] {
        return maintenance.generateLibraryReport (MaintenanceCommands::reportOptions ({}, out), recorder.handlers());
    }));
    maintenance.cancel (Command::libraryReport);
    TestHelpers::pumpUntil ([] { return false; }, 300);
    // Exactly one more than before: the cancelled run must neither stay silent nor report its end
    // twice.
    ASSERT_EQ (recorder.outcomes.size(), 2u);
    EXPECT_EQ (recorder.last().kind, Outcome::Kind::cancelled);
    EXPECT_FALSE (maintenance.isRunning (Command::libraryReport));
}

TEST_F (MaintenanceCommandsTest, GalaxyRecalculationStartsTheBackfillUntilTeardown)
{
    int backfills = 0;
    MaintenanceCommands::Services services;
    services.database = &database;
    // Only the database and this callback are given; the command needs no more than the callback
    // to do its work.
    services.recalculateGalaxy = [&backfills] { ++backfills; };
    MaintenanceCommands maintenance (services);

    EXPECT_TRUE (maintenance.recalculateGalaxy());
    EXPECT_EQ (backfills, 1);
    maintenance.cancelAndJoin();
    // After cancelAndJoin() the callback must not be called any more, since what it refers to may
    // be going away; the count stays at 1.
    EXPECT_FALSE (maintenance.recalculateGalaxy());
    EXPECT_EQ (backfills, 1);
    EXPECT_FALSE (make().recalculateGalaxy()) << "no backfill given";
}

TEST_F (MaintenanceCommandsTest, NothingStartsAfterTeardown)
{
    auto& maintenance = make();
    // The object still exists but is shut for new work. Each command has to refuse by returning
    // false rather than start a worker that nobody would wait for.
    maintenance.cancelAndJoin();
    Recorder recorder;
    EXPECT_FALSE (maintenance.quickScan ({folder}, recorder.handlers()));
    EXPECT_FALSE (maintenance.fullScan ({folder}, scratch.get(), recorder.handlers()));
    EXPECT_FALSE (maintenance.optimiseDatabase (recorder.handlers()));
    EXPECT_FALSE (maintenance.redetectGenres ({}, recorder.handlers()));
    EXPECT_FALSE (maintenance.generateLibraryReport ({}, recorder.handlers()));
    EXPECT_FALSE (maintenance.recalculateGalaxy());
}
} // namespace

//==============================================================================
// What the summaries say of drives away and files moved

// A library from a version that did not read the mount table may have lost a drive
// before this one could learn it: its first scan keeps a subfolder gone with its rows,
// or one left empty and removed later, as an offline drive and says so; back with its
// files it is a folder as any other. A library that knows its mounts takes a subfolder
// gone for deleted.
TEST_F (MaintenanceCommandsTest, AnUpgradedLibrarysFirstScanKeepsASubfolderGoneAsAnOfflineDrive)
{
    struct Case
    {
        const char* name;
        bool upgraded, leftEmpty, kept;
    };
    // In the first case the subfolder is missing from the first scan on. In the second that scan
    // meets it empty and the next one finds it gone. The third differs from the first only in that
    // the library knows its mounts.
    const Case cases[] = {
        {"upgraded, the folder gone", true, false, true},
        {"upgraded, the folder left empty, removed after the first scan", true, true, true},
        {"made by this version, the folder gone", false, false, false},
    };

    auto& maintenance = make();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        sql (dbFile, "DELETE FROM midi_files");
        folder.deleteRecursively();
        folder.createDirectory();
        const auto drive = folder.getChildFile ("DRIVE");
        const auto copyInto = [&] (const juce::File& target) {
            ASSERT_TRUE (target.createDirectory());
            for (const auto* name : {"001.mid", "002.mid", "003.mid"})
                ASSERT_TRUE (TestHelpers::fixture (juce::String ("pop909/") + name).copyFileTo (target.getChildFile (name)));
        };
        // Bytes of its own: a file alike another could take the other's edits when it goes.
        ASSERT_TRUE (TestHelpers::fixture ("pop909/042.mid").copyFileTo (folder.getChildFile ("top.mid")));
        copyInto (drive);
        Recorder recorder;
        // One file at the top and three on the drive. The one at the top keeps the watched folder
        // from being empty when the drive goes.
        ASSERT_EQ (quickScanOnce (maintenance, recorder).newFiles, 4);
        sql (dbFile, "UPDATE midi_files SET rating = 3 WHERE file_path LIKE '%/DRIVE/%'");
        if (c.upgraded)
        {
            // Without these records the library is like one that has never looked at the mount
            // table, so the next scan can't know whether the missing subfolder was a drive.
            sql (dbFile, "DELETE FROM folder_volumes");
            sql (dbFile, "DELETE FROM watched_folder_mounts_known");
        }

        ASSERT_TRUE (drive.deleteRecursively());
        if (c.leftEmpty)
        {
            ASSERT_TRUE (drive.createDirectory());
        }
        // Two scans in each case, so that a subfolder kept by the first is not dropped by the
        // second, when the library already knows its mounts.
        const auto first = quickScanOnce (maintenance, recorder);
        if (c.leftEmpty)
        {
            ASSERT_TRUE (drive.deleteRecursively());
        }
        const auto second = quickScanOnce (maintenance, recorder);
        // The deletions of both scans are added up: none where the rows are kept, and the 3 of the
        // drive otherwise, whichever scan makes them.
        EXPECT_EQ (first.deletedFiles + second.deletedFiles, c.kept ? 0 : 3) << first.message << second.message;
        EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE rating = 3"), c.kept ? 3 : 0);
        EXPECT_EQ (second.message.contains ("\nOffline folders, their files kept: 1\n  Music/DRIVE\n"), c.kept) << second.message;
        if (! c.kept)
            continue;

        copyInto (drive);
        EXPECT_TRUE (quickScanOnce (maintenance, recorder).offline.isEmpty());
        // The ratings are still on the 3 rows although the files were copied in anew: the rows
        // were never removed and match the files again by their path.
        EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE rating = 3"), 3);
        ASSERT_TRUE (drive.deleteRecursively());
        EXPECT_EQ (quickScanOnce (maintenance, recorder).deletedFiles, 3) << "known now, a folder deleted goes";
    }
}

// "Nothing to scan" is no "nothing added": with every added folder offline, the window
// names them and says their files are kept; beside a folder scanned, the summary does.
TEST_F (MaintenanceCommandsTest, OfflineWatchedFoldersAreNamedAsKeptNotAsMissing)
{
    addCorpusFiles (2);
    auto& maintenance = make();
    Recorder recorder;
    ASSERT_EQ (quickScanOnce (maintenance, recorder).newFiles, 2);

    const auto second = addWatchedFolderWithAFile ("Second");

    ASSERT_TRUE (folder.deleteRecursively());
    const auto folders = MaintenanceCommands::foldersToScan (database, {});
    // The first folder is gone from disk and so is not offered for scanning. Its rows are not
    // touched, and the scan's summary still has to name it.
    ASSERT_EQ (folders, juce::Array<juce::File> (second));
    ASSERT_TRUE (maintenance.quickScan (folders, recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd (2));
    const auto& outcome = recorder.last();
    EXPECT_TRUE (outcome.message.contains ("\nOffline folders, their files kept: 1\n  Music\n")) << outcome.message;
    EXPECT_TRUE (outcome.warning);
    // Two rows of the offline folder are kept and one is added from the folder that was scanned.
    EXPECT_EQ (database.getTotalFileCount(), 3);

    ASSERT_TRUE (second.deleteRecursively());
    EXPECT_TRUE (MaintenanceCommands::foldersToScan (database, {}).isEmpty());
    const auto text = MaintenanceCommands::noFoldersToScanText (database);
    EXPECT_FALSE (text.contains ("No added folders found")) << text;
    EXPECT_TRUE (text.contains ("\nOffline folders, their files kept: 2\n")) << text;
    EXPECT_TRUE (text.contains ("\n  Music") && text.contains ("\n  Second")) << text;

    // With no folder enabled there is no offline one to speak of, so the advice to add folders is
    // right again.
    sql (dbFile, "UPDATE watched_folders SET enabled = 0");
    EXPECT_EQ (MaintenanceCommands::noFoldersToScanText (database), "No added folders found. Please add folders in the left panel first.");
}

// Files moved or renamed inside the folder, found again with their edits, are neither
// gone nor new: the summary counts and names them apart from a file deleted.
TEST_F (MaintenanceCommandsTest, QuickScanSummaryTellsFilesMovedFromFilesGone)
{
    const auto files = addCorpusFiles (4);
    auto& maintenance = make();
    Recorder recorder;
    ASSERT_EQ (quickScanOnce (maintenance, recorder).newFiles, 4);
    // song0 is about to move and song1 to be renamed. Their ratings have to turn up at the new
    // paths in the last check.
    sql (dbFile, "UPDATE midi_files SET rating = 4 WHERE file_name IN ('song0.mid', 'song1.mid')");

    const auto moved = folder.getChildFile ("Sub/song0.mid"), renamed = folder.getChildFile ("renamed.mid");
    ASSERT_TRUE (moved.getParentDirectory().createDirectory());
    ASSERT_TRUE (files[0].moveFileTo (moved));
    ASSERT_TRUE (files[1].moveFileTo (renamed));
    ASSERT_TRUE (files[2].deleteFile());
    // The four songs hold other corpus files than this one, so the new file can't be paired with
    // the deleted song2 and has to count as new.
    ASSERT_TRUE (TestHelpers::fixture ("pop909/100.mid").copyFileTo (folder.getChildFile ("new.mid")));

    const auto outcome = quickScanOnce (maintenance, recorder);
    EXPECT_EQ (outcome.newFiles, 1) << outcome.message;
    EXPECT_EQ (outcome.deletedFiles, 1) << outcome.message;
    auto movedNames = outcome.movedFiles;
    // The order in which moves are found is not promised, so the names are sorted before the
    // comparison.
    movedNames.sort (false);
    EXPECT_EQ (movedNames, juce::StringArray ({"Music/song0.mid -> Music/Sub/song0.mid", "Music/song1.mid -> Music/renamed.mid"}));
    // The total adds up 1 new, 0 modified, 2 moved and 1 deleted to 4. A move counts once, not as
    // a file gone and another one found.
    EXPECT_TRUE (outcome.message.contains ("\nModified files: 0\nMoved or renamed files: 2\nDeleted files: 1\nTotal: 4\n")) << outcome.message;
    EXPECT_TRUE (outcome.message.contains ("\nMoved or renamed, their edits kept: 2\n")) << outcome.message;
    EXPECT_TRUE (outcome.message.contains ("\nRemoved from the library, their files are gone: 1\n  Music/song2.mid\n\n")) << outcome.message;
    // The moved file keeps its name in the subfolder and the other has its new one, so the two
    // names stand for both kinds of move.
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE rating = 4 AND file_name IN ('song0.mid', 'renamed.mid')"), 2);
}

// Full Scan tells files found again at new paths as moved, as Quick Scan does, not as
// files added and files removed.
TEST_F (MaintenanceCommandsTest, FullScanSummaryTellsFilesMovedFromFilesAddedAndRemoved)
{
    const auto files = addCorpusFiles (4);
    auto& maintenance = make();
    Recorder recorder;
    ASSERT_EQ (quickScanOnce (maintenance, recorder).newFiles, 4);

    const auto moved = folder.getChildFile ("Sub/song0.mid");
    ASSERT_TRUE (moved.getParentDirectory().createDirectory());
    ASSERT_TRUE (files[0].moveFileTo (moved));
    ASSERT_TRUE (files[1].moveFileTo (folder.getChildFile ("renamed.mid")));
    ASSERT_TRUE (files[2].deleteFile());

    ASSERT_TRUE (maintenance.fullScan ({folder}, scratch / "Reports", recorder.handlers()));
    ASSERT_TRUE (recorder.waitForEnd (2));
    const auto& outcome = recorder.last();
    // Two files lie at paths without a row, but both are known from elsewhere, so nothing was
    // added. The one removed is the deleted song2.
    EXPECT_EQ (outcome.added, 0) << outcome.message;
    EXPECT_EQ (outcome.removed, 1) << outcome.message;
    EXPECT_TRUE (outcome.message.contains ("\nNew files added: 0\nMoved or renamed files: 2\nOrphaned files removed: 1\n")) << outcome.message;
}

// A row that never learnt its bytes is paired with the file found new by its size and
// analysis, and only with the one that has them.
TEST_F (MaintenanceCommandsTest, QuickScanSummaryTellsAFileMovedWhoseRowHasNoHash)
{
    const auto files = addCorpusFiles (3);
    auto& maintenance = make();
    Recorder recorder;
    ASSERT_EQ (quickScanOnce (maintenance, recorder).newFiles, 3);
    // Without a content hash a row can be matched only through its size and analysis. One of these
    // two files is moved and the other deleted, so the scan has to find the first and must not
    // find the second.
    sql (dbFile, "UPDATE midi_files SET content_hash = NULL WHERE file_name IN ('song0.mid', 'song1.mid')");

    ASSERT_TRUE (files[0].moveFileTo (folder.getChildFile ("renamed.mid")));
    ASSERT_TRUE (files[1].deleteFile());
    // Stands as a wrong partner: new, like the renamed file, but with other music, so the row of
    // the deleted song1 must not be paired with it.
    ASSERT_TRUE (TestHelpers::fixture ("pop909/100.mid").copyFileTo (folder.getChildFile ("new.mid")));

    const auto outcome = quickScanOnce (maintenance, recorder);
    EXPECT_EQ (outcome.movedFiles, juce::StringArray ({"Music/song0.mid -> Music/renamed.mid"})) << outcome.message;
    EXPECT_EQ (outcome.newFiles, 1) << outcome.message;
    EXPECT_EQ (outcome.deletedFiles, 1) << outcome.message;
}

//==============================================================================
// One scan of a folder at a time

// A Quick or Full Scan holds its folder while it runs: the idle rescan asked to check
// it meanwhile starts nothing and comes back to it after the scan.
TEST_F (MaintenanceCommandsTest, TheIdleRescanWaitsForARunningScanOfTheSameFolder)
{
    for (const auto command : {Command::quickScan, Command::fullScan})
    {
        SCOPED_TRACE (command == Command::quickScan ? "Quick Scan" : "Full Scan");
        // New names in each round give the scan files that it has not stored yet, so that there is
        // something to read and the reads can be held.
        addCorpusFiles (2, command == Command::quickScan ? "q" : "f");
        // Set back for the second round, in which the reads would otherwise pass straight through
        // and no scan would be caught running.
        held.released = false;
        held.entered = 0;
        holdEveryRead();

        auto& maintenance = make();
        Recorder recorder;
        ASSERT_TRUE (command == Command::quickScan ? maintenance.quickScan ({folder}, recorder.handlers())
                                                   : maintenance.fullScan ({folder}, scratch.get(), recorder.handlers()));
        ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return held.entered.load() > 0; }));

        int checks = 0;
        const auto count = [&checks] (const juce::Array<juce::File>&, const juce::Array<juce::File>&, const juce::StringArray&, const FoundMoves&) { ++checks; };
        // Refused at once and not queued: the caller has to ask again later, as the test does
        // after the scan has ended.
        EXPECT_FALSE (scanner.scheduleBackgroundFolderScan (folder, count));

        held.released = true;
        ASSERT_TRUE (recorder.waitForEnd());
        ASSERT_TRUE (scanner.scheduleBackgroundFolderScan (folder, count));
        ASSERT_TRUE (TestHelpers::pumpUntil ([&checks] { return checks == 1; }));
        // The check holds the folder until this call. Without it the full scan of the next round
        // would wait for the folder and never reach a read.
        scanner.markBackgroundScanComplete();
    }
}

// An idle check whose result is not stored yet holds its folder: a Quick or Full Scan
// started then waits for it, and one cancelled while it waits writes nothing.
TEST_F (MaintenanceCommandsTest, AScanWaitsForTheIdleCheckOfItsFolderToBeStored)
{
    addCorpusFiles (2);
    for (const auto command : {Command::quickScan, Command::fullScan})
        for (const bool cancelled : {true, false})
        {
            SCOPED_TRACE (juce::String (command == Command::quickScan ? "Quick Scan" : "Full Scan") + (cancelled ? ", cancelled" : ""));
            sql (dbFile, "DELETE FROM midi_files");
            // Becoming true means that the check has delivered its findings. The folder is still
            // held then, since nothing has said that they were stored.
            bool delivered = false;
            ASSERT_TRUE (scanner.scheduleBackgroundFolderScan (folder, [&delivered] (const juce::Array<juce::File>&, const juce::Array<juce::File>&, const juce::StringArray&, const FoundMoves&) { delivered = true; }));
            ASSERT_TRUE (TestHelpers::pumpUntil ([&delivered] { return delivered; }));

            auto& maintenance = make();
            Recorder recorder;
            ASSERT_TRUE (command == Command::quickScan ? maintenance.quickScan ({folder}, recorder.handlers())
                                                       : maintenance.fullScan ({folder}, scratch.get(), recorder.handlers()));
            // The scan has to be seen waiting before anything else happens, or the empty table
            // below could just mean that it had not got far yet.
            ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return scanner.getFolderClaims().waitingScans() == 1; }));
            EXPECT_TRUE (recorder.outcomes.empty());
            EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), 0);

            // Two ways out of the wait: a cancel has to end it although the folder is still held,
            // and giving the folder back has to let the scan go on.
            if (cancelled)
                maintenance.cancel (command);
            else
                scanner.markBackgroundScanComplete();
            ASSERT_TRUE (recorder.waitForEnd());
            EXPECT_EQ (recorder.last().kind == Outcome::Kind::cancelled, cancelled);
            EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), cancelled ? 0 : 2);
            // After a cancel the idle check still holds the folder. It is given back here, so that
            // the next round can schedule its own check.
            scanner.markBackgroundScanComplete();
        }
}

// The rows of a folder moved whole stay while the Quick Scan reads the files at their new
// place, and leave once their new rows are in, each rating going to its own file and to
// no byte twin of another name.
TEST_F (MaintenanceCommandsTest, QuickScanKeepsTheRowsOfAMovedFolderUntilTheirNewRowsAreIn)
{
    ASSERT_TRUE (folder.getChildFile ("Old").createDirectory());
    addCorpusFiles (12, "Old/song"); // song9 to song11 hold the bytes of song0 to song2
    auto& maintenance = make();
    Recorder recorder;
    ASSERT_EQ (quickScanOnce (maintenance, recorder).added, 12);
    sql (dbFile, "UPDATE midi_files SET rating = 4 WHERE file_name = 'song0.mid'");
    ASSERT_TRUE (folder.getChildFile ("Old").moveFileTo (folder.getChildFile ("New")));

    held.released = false;
    held.entered = 0;
    holdEveryRead();
    ASSERT_TRUE (maintenance.quickScan ({folder}, recorder.handlers()));
    ASSERT_TRUE (TestHelpers::pumpUntil ([this] { return held.entered.load() > 0; }));
    // The files are already at their new place and the scan is reading them, yet the 12 old rows
    // are still there. If the run broke off now, no rating would be lost.
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE file_path LIKE '%/Old/%'"), 12);

    held.released = true;
    ASSERT_TRUE (recorder.waitForEnd (2));
    // All 12 count as moved, including the three pairs with equal bytes, where the content alone
    // does not say which file is which.
    EXPECT_EQ (recorder.last().movedFiles.size(), 12) << recorder.last().message;
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"), 12);
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE file_path LIKE '%/New/%'"), 12);
    // The list of rated names has just one entry. song9 has the same bytes as song0, so a match by
    // content alone could have given the rating to it, or to both.
    EXPECT_EQ (sql (dbFile, "SELECT group_concat(file_name) FROM midi_files WHERE rating > 0"), "song0.mid");
}

// Storing a large moved folder shows the dialog moving after the reading is done, and at
// each report the folder is whole: every file one row, every rating kept.
TEST_F (MaintenanceCommandsTest, QuickScanShowsTheStoreOfAMovedFolderMovingWithTheRowsWhole)
{
    constexpr int count = 1200;
    const auto old = folder.getChildFile ("Old");
    ASSERT_TRUE (old.createDirectory());
    // The number i is spelled in base 24 over three pitches, so no two files hold the same notes.
    // For i = 1199 the digits are 23, 1 and 2, which gives the pitches 71, 49 and 50, with 60 as
    // the fourth in each file.
    for (int i = 0; i < count; ++i)
        ASSERT_TRUE (MidiTestFiles::writePitches (old.getChildFile ("f" + juce::String (i) + ".mid"),
                                                  {48 + i % 24, 48 + (i / 24) % 24, 48 + (i / 576) % 24, 60})
                         .existsAsFile());
    auto& maintenance = make();
    Recorder recorder;
    ASSERT_EQ (quickScanOnce (maintenance, recorder).added, count);
    sql (dbFile, "UPDATE midi_files SET rating = 3 WHERE id % 100 = 0");
    const int rated = sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE rating = 3");
    // Makes sure that some rows are rated, so that the equal counts further down are not just
    // zeros.
    ASSERT_GT (rated, 0);
    ASSERT_TRUE (old.moveFileTo (folder.getChildFile ("New")));

    // Becomes true with the line that counts the last file as read. It is updated at the end of
    // the handler, after the check, so that this line itself is not taken for a report of the
    // store.
    bool read = false;
    int reports = 0;
    std::vector<std::pair<int, int>> seen; // rows and rated rows at each report after the reading
    auto handlers = recorder.handlers();
    // Only the text handler is replaced. Progress and outcome still go to the recorder, so
    // waitForEnd() works as usual.
    handlers.onText = [&] (const juce::String& text) {
        // The reading's own lines may come late from its workers: they are no report of the store.
        if (read && ! text.contains ("Scanning: "))
        {
            ++reports;
            // Read over another connection while the store is under way, so it sees what is
            // committed at that moment: a folder half moved would show as too many rows, too few,
            // or lost ratings.
            seen.emplace_back (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files"),
                               sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE rating = 3"));
        }
        read = read || text.contains (juce::String (count) + "/" + juce::String (count) + " files");
    };
    ASSERT_TRUE (maintenance.quickScan ({folder}, handlers));
    ASSERT_TRUE (recorder.waitForEnd (2));

    // At least two reports, so the dialog changes during the store and does not stand still until
    // the end.
    EXPECT_GE (reports, 2);
    for (const auto& [rows, ratedRows] : seen)
    {
        EXPECT_EQ (rows, count);
        EXPECT_EQ (ratedRows, rated);
    }
    EXPECT_EQ (recorder.last().movedFiles.size(), count) << recorder.last().message;
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE file_path LIKE '%/New/%'"), count);
    EXPECT_EQ (sqlInt (dbFile, "SELECT COUNT(*) FROM midi_files WHERE rating = 3 AND file_path LIKE '%/New/%'"), rated);
}
